#pragma once

#include <QDialog>

#include <functional>

namespace yorsabat {

// A window that shows work under way with a Cancel button. "İptal", Escape
// and the frame's close button ask the work to stop and leave the window up:
// the work may go on for a while (a server that does not answer the cancel),
// and the window that owns it hides it once the work has ended.
class CancellingDialog : public QDialog
{
public:
    CancellingDialog(QWidget *parent, std::function<void()> cancel);

    void reject() override;

private:
    std::function<void()> m_cancel;
};

} // namespace yorsabat
