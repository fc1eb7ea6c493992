#include "xlsx/ReplacingFile.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace yorsabat::xlsx {
namespace {

std::filesystem::path nativePath(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

ReplacingFile::ReplacingFile(const QString &finalPath) : m_finalPath(finalPath)
{
    const QFileInfo info(finalPath);
    QTemporaryFile temporary(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName()
                             + QLatin1String(".XXXXXX"));
    if (!temporary.open())
        throw Error(
            QStringLiteral("Cannot write '%1': %2").arg(QDir::toNativeSeparators(finalPath), temporary.errorString()));
    // Temporary files are private to their owner; the report is not.
    const QFile::Permissions permissions =
        info.exists() ? QFile::permissions(finalPath)
                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    temporary.setPermissions(permissions);
    // Only the name is kept; the writer opens the file itself. QTemporaryFile
    // would hold its handle until it goes, and Windows renames no open file.
    m_temporaryPath = temporary.fileName();
    temporary.setAutoRemove(false);
}

ReplacingFile::~ReplacingFile()
{
    if (!m_committed)
        QFile::remove(m_temporaryPath);
}

void ReplacingFile::commit()
{
    std::error_code error;
    std::filesystem::rename(nativePath(m_temporaryPath), nativePath(m_finalPath), error);
    if (error)
        throw Error(QStringLiteral("Cannot write '%1': %2")
                        .arg(QDir::toNativeSeparators(m_finalPath), QString::fromLocal8Bit(error.message())));
    m_committed = true;
}

} // namespace yorsabat::xlsx
