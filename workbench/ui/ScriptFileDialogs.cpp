/*
 * Asks for a script file name through one QFileDialog setup shared by open and save, which differ
 * only in accept mode; a cancelled dialog or an empty selection yields no name.
 */
#include "workbench/ui/ScriptFileDialogs.h"

#include <QFileDialog>

namespace yorsabat::workbench {

ScriptFileDialogs::ScriptFileDialogs(QWidget *parent) : m_parent(parent) {}

std::optional<QString> ScriptFileDialogs::openFileName(const QString &proposed) { return ask(false, proposed); }

std::optional<QString> ScriptFileDialogs::saveFileName(const QString &proposed) { return ask(true, proposed); }

std::optional<QString> ScriptFileDialogs::ask(bool save, const QString &proposed)
{
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the open dialog accept a name that does not exist, so existence is left for the
    // reader to find out.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("SQL"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // An empty proposal leaves the dialog at its own starting folder and name.
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace yorsabat::workbench
