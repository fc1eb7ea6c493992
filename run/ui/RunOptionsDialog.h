#pragma once

#include "run/RunOptions.h"

#include <QDialog>

#include <memory>

namespace Ui {
class RunOptions;
}

namespace yorsabat::run {

// "Seçenekler...": the run options as check boxes and a count, window-modal
// over the main window. The buttons read "Tamam" and "İptal".
class RunOptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RunOptionsDialog(QWidget *parent = nullptr);
    ~RunOptionsDialog() override;

    void setOptions(const RunOptions &options);
    RunOptions options() const;

private:
    std::unique_ptr<Ui::RunOptions> m_ui;
};

} // namespace yorsabat::run
