#pragma once

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

namespace yorsabat::cli {

// The record of the targets a run completed, one line each
// ("server;database;time", UTF-8, CR LF), so that a rerun with the same file
// does exactly what is left. Each line is on disk before the next target's
// outcome is told: a kill loses nothing that completed.
class Ledger
{
public:
    // Reads the file (a missing one is empty) and opens it for appending,
    // creating it. Raises yorsabat::Error naming the file when it cannot.
    explicit Ledger(const QString &path);

    const QString &path() const { return m_path; }

    // Whether the target is recorded: names compared without regard to case.
    bool contains(const QString &server, const QString &database) const;
    qsizetype size() const { return m_keys.size(); }

    // Appends one line and forces it to disk. Raises yorsabat::Error naming
    // the file when it cannot.
    void record(const QString &server, const QString &database, const QDateTime &when);

    // The fields of one line; a line with fewer than three is no record (a
    // line cut short by a crash).
    static QStringList fields(const QByteArray &line);
    static QByteArray line(const QString &server, const QString &database, const QDateTime &when);

private:
    static QString key(const QString &server, const QString &database);
    [[noreturn]] void fail(const QString &what) const;

    QString m_path;
    QFile m_file;
    QSet<QString> m_keys;
};

} // namespace yorsabat::cli
