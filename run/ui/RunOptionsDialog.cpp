/*
 * Moves the five RunOptions fields to and from the dialog's check boxes and count. setOptions
 * fills the widgets and options() reads them back. The constructor loads the defaults of a fresh
 * RunOptions.
 */
#include "run/ui/RunOptionsDialog.h"

#include "ui_RunOptionsDialog.h"

#include <QPushButton>

namespace yorsabat::run {

RunOptionsDialog::RunOptionsDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::RunOptions>())
{
    m_ui->setupUi(this);
    // The range is set before the defaults are loaded, so the default count is taken within 1 to
    // kMaxParallelConnections.
    m_ui->parallelConnections->setRange(1, RunOptions::kMaxParallelConnections);
    m_ui->buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Tamam"));
    m_ui->buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("İptal"));
    // Window-modal: it blocks only the window it is shown over, not the whole application.
    setWindowModality(Qt::WindowModal);
    setOptions(RunOptions{});
}

RunOptionsDialog::~RunOptionsDialog() = default;

void RunOptionsDialog::setOptions(const RunOptions &options)
{
    m_ui->continueOnError->setChecked(options.continueOnError);
    m_ui->transactionPerDatabase->setChecked(options.transactionPerDatabase);
    m_ui->splitAtGo->setChecked(options.splitAtGo);
    m_ui->confirmBeforeStart->setChecked(options.confirmBeforeStart);
    m_ui->parallelConnections->setValue(options.parallelConnections);
}

RunOptions RunOptionsDialog::options() const
{
    // Starts from the defaults, so any field the dialog does not show keeps its default value.
    RunOptions options;
    options.continueOnError = m_ui->continueOnError->isChecked();
    options.transactionPerDatabase = m_ui->transactionPerDatabase->isChecked();
    options.splitAtGo = m_ui->splitAtGo->isChecked();
    options.confirmBeforeStart = m_ui->confirmBeforeStart->isChecked();
    options.parallelConnections = m_ui->parallelConnections->value();
    return options;
}

} // namespace yorsabat::run
