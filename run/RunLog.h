#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>

namespace yorsabat::run {

// One statement batch sent in one database: a row of the run log.
struct RunLogEntry
{
    enum class Outcome { Done, Failed, Cancelled };

    QDateTime started;
    QString database;
    QString server; // the instance's name as the run was given it; empty: the window's connection
    QString what;   // the first line of the text, or the report's name
    qint64 durationMs = 0;
    qint64 rowsAffected = -1; // -1: the server gave no count
    QString messages;         // the server's messages, one a line
    Outcome outcome = Outcome::Done;
    QString error; // the message of a failure
    // Where a failure's statement begins in the editor's script that was
    // run (scriptKey: RunRecorder::scriptKey of that script); 0: unknown.
    int scriptLine = 0;
    std::size_t scriptKey = 0;

    // "Tamam", "Hata: " and the message, or "İptal".
    QString resultText() const;
};

// What the run log filter shows.
enum class RunLogFilter { All, Done, Failed, Cancelled };

// The session's record of every run of SQL, newest rows kept: past the
// capacity the oldest rows go.
class RunLog : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultCapacity = 100'000;

    explicit RunLog(qsizetype capacity = kDefaultCapacity, QObject *parent = nullptr);

    void append(RunLogEntry entry);
    void clear();

    qsizetype size() const { return qsizetype(m_entries.size()); }
    const RunLogEntry &at(qsizetype index) const { return m_entries[size_t(index)]; }
    qsizetype capacity() const { return m_capacity; }

    static bool passes(const RunLogEntry &entry, RunLogFilter filter);

    // The first line of a text, trimmed: what a row says ran.
    static QString firstLine(const QString &text);

signals:
    // A row was added; `dropped` of the oldest went to keep the capacity.
    void appended(qsizetype dropped);
    void cleared();

private:
    std::deque<RunLogEntry> m_entries;
    qsizetype m_capacity;
};

// The column titles of the log, as the window and the saved files show them.
QStringList runLogTitles();
// One row's cells as texts, in the titles' order (the start as day first).
QStringList runLogCells(const RunLogEntry &entry);

// Writes the rows that pass the filter as CSV: UTF-8 with a byte-order mark
// (so spreadsheet programs read the Turkish letters), ";" between fields (the
// list separator of a Turkish system), CR LF, fields quoted where needed; a
// text that would read as a formula (a server's message, a name) stays text.
// Written to a temporary name and renamed into place; raises yorsabat::Error
// naming the file when that fails.
void saveRunLogCsv(const RunLog &log, RunLogFilter filter, const QString &path);

} // namespace yorsabat::run
