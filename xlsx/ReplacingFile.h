#pragma once

#include <QString>

namespace yorsabat::xlsx {

// A file written under a temporary name beside its final path and renamed
// over it only by commit(): a failure never leaves a truncated file nor
// destroys the previous one. Without commit() the temporary file is removed.
class ReplacingFile
{
public:
    // Reserves the temporary name now, so an unwritable folder fails before
    // any work is done. Raises yorsabat::Error naming the path.
    explicit ReplacingFile(const QString &finalPath);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    QString finalPath() const { return m_finalPath; }
    // Another name for commit() to rename to, in the same folder (a name
    // known only once the content is written).
    void setFinalPath(const QString &finalPath) { m_finalPath = finalPath; }
    QString temporaryPath() const { return m_temporaryPath; }

    // Renames the temporary file over the final path (replacing an existing
    // file in one step). Raises yorsabat::Error naming the path.
    void commit();

private:
    QString m_finalPath;
    QString m_temporaryPath;
    bool m_committed = false;
};

} // namespace yorsabat::xlsx
