/*
 * Loads and saves the editor's script through the file dialogs. It keeps the encoding the script
 * was read in, so a save writes the script back the same way. readScript and writeScript do the
 * file work and raise errors.
 */
#include "workbench/ScriptFiles.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "core/FileDialogs.h"

#include <QFile>
#include <QSaveFile>

namespace yorsabat::workbench {

ScriptFiles::ScriptFiles(Editor &editor, FileDialogs &dialogs)
    : m_editor(editor)
    , m_dialogs(dialogs)
{
}

void ScriptFiles::newScript()
{
    m_editor.clear();
    // A new script is saved as UTF-8 without a byte order mark unless a later open changes that.
    m_encoding = ScriptEncoding::Utf8;
}

void ScriptFiles::open()
{
    const std::optional<QString> name = m_dialogs.openFileName(m_openName);
    if (!name)
        return;
    // The dialog keeps the confirmed name even when reading then fails.
    m_openName = *name;
    DecodedScript script = readScript(*name);
    // Reached only when reading succeeded, so after an error the editor and the encoding keep
    // their old state.
    m_editor.setText(script.text);
    m_encoding = script.encoding;
}

void ScriptFiles::save()
{
    // save never changes m_openName, so after an open that file's name keeps being proposed.
    const QString proposed = m_openName.isEmpty() ? m_saveName : m_openName;
    const std::optional<QString> name = m_dialogs.saveFileName(proposed);
    if (!name)
        return;
    m_saveName = *name;
    // writeScript returns the encoding it actually used. A Windows-1254 script that gained a
    // character outside the code page is therefore saved as UTF-8 and stays UTF-8 from then on.
    m_encoding = writeScript(*name, m_editor.text(), m_encoding);
}

DecodedScript ScriptFiles::readScript(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    return decodeScript(bytes);
}

ScriptEncoding ScriptFiles::writeScript(const QString &fileName, const QString &text, ScriptEncoding encoding)
{
    ScriptEncoding written = encoding;
    const QByteArray bytes = encodeScript(text, encoding, &written);
    QSaveFile file(fileName);
    // A folder may forbid new files yet hold a writable script: then the file
    // is rewritten in place rather than not at all.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
    return written;
}

} // namespace yorsabat::workbench
