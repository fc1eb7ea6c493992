/*
 * Turns a path into the narrow bytes a C library opens files by. On Windows it tries the ANSI code
 * page, then the file's short name in that code page, and last the local 8-bit form; elsewhere
 * QFile::encodeName is used as it is.
 */
#include "xlsx/NarrowFileName.h"

#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>

#include <string>
#endif

namespace yorsabat::xlsx {

#ifdef _WIN32

namespace {

// The path in the ANSI code page, or nothing when a letter has no place there.
QByteArray ansiName(const QString &nativePath)
{
    const std::wstring wide = nativePath.toStdWString();
    // An empty result is what narrowFileName reads as failure, so an empty path goes straight to
    // the fallbacks.
    if (wide.empty())
        return {};
    BOOL lost = FALSE;
    // The call without a buffer only measures; WC_NO_BEST_FIT_CHARS together with the lost flag
    // turns an unrepresentable letter into failure instead of a lookalike.
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost)
        return {};
    QByteArray name(size, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), name.data(), size, nullptr, &lost);
    // Checked again because the writing pass reports its own loss.
    return lost ? QByteArray() : name;
}

} // namespace

QByteArray narrowFileName(const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    if (const QByteArray name = ansiName(nativePath); !name.isEmpty())
        return name;
    const std::wstring wide = nativePath.toStdWString();
    // With no buffer the call returns the size needed including the terminating null; a path that
    // does not exist gives 0 and falls through to the last resort.
    const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring shortName(size, L'\0');
        const DWORD written = GetShortPathNameW(wide.c_str(), shortName.data(), size);
        // A success counts characters without the null, so it must be below size; a larger value
        // means the buffer was too small.
        if (written > 0 && written < size) {
            shortName.resize(written);
            if (const QByteArray name = ansiName(QString::fromStdWString(shortName)); !name.isEmpty())
                return name;
        }
    }
    return nativePath.toLocal8Bit(); // fails to open, and the writer says so
}

#else

QByteArray narrowFileName(const QString &path) { return QFile::encodeName(path); }

#endif

} // namespace yorsabat::xlsx
