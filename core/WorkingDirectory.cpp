/*
 * Checks that the working directory still exists, and when it is gone builds the error text,
 * naming the folder from the Linux cwd link where that can be read; on other systems the message
 * carries no name.
 */
#include "core/WorkingDirectory.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace yorsabat {
namespace {

// The name of a working directory that is gone: Linux still shows it, marked
// as deleted, behind the process's cwd link.
QString missingFolderName()
{
#ifdef Q_OS_LINUX
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/cwd", buffer, sizeof buffer);
    // A failed or empty read gives no name, and so does one that fills the buffer and may be cut
    // short.
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return QString();
    QString target = QFile::decodeName(QByteArray(buffer, qsizetype(length)));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
#else
    return QString();
#endif
}

} // namespace

QString missingWorkingDirectoryMessage()
{
    const QString name = missingFolderName();
    if (name.isEmpty())
        return QStringLiteral("Çalışma klasörü bulunamadı (silinmiş ya da taşınmış olabilir).");
    return QStringLiteral("Çalışma klasörü bulunamadı (silinmiş ya da taşınmış olabilir): %1")
        .arg(QDir::toNativeSeparators(name));
}

QString workingDirectory()
{
    const QString path = QDir::currentPath();
    // An empty path, or one that is no longer a directory, counts as a removed folder.
    if (!path.isEmpty() && QFileInfo(path).isDir())
        return path;
    throw Error(missingWorkingDirectoryMessage());
}

} // namespace yorsabat
