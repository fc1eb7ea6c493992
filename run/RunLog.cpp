/*
 * Holds the session's run log as a bounded queue of rows that drops the oldest first. It also
 * formats rows for display and writes the filtered rows to a CSV file. Rows go in through append;
 * the appended signal tells listeners how many old rows were dropped to make room. The filter test
 * and runLogCells are shared by the CSV writer and the workbook writer.
 */
#include "run/RunLog.h"

#include "core/CsvText.h"
#include "core/Error.h"

#include <QSaveFile>

namespace yorsabat::run {

QString RunLogEntry::resultText() const
{
    switch (outcome) {
    case Outcome::Done:
        return QStringLiteral("Tamam");
    case Outcome::Failed:
        return QStringLiteral("Hata: ") + error;
    case Outcome::Cancelled:
        return QStringLiteral("İptal");
    }
    return {};
}

// The capacity is raised to at least 1, so the loop in append always ends.
RunLog::RunLog(qsizetype capacity, QObject *parent) : QObject(parent), m_capacity(std::max<qsizetype>(capacity, 1)) {}

void RunLog::append(RunLogEntry entry)
{
    qsizetype dropped = 0;
    // For example, with capacity 3 and 3 rows held, one row is dropped and appended(1) is emitted.
    // Normally at most one row goes.
    while (size() >= m_capacity) {
        m_entries.pop_front();
        ++dropped;
    }
    m_entries.push_back(std::move(entry));
    emit appended(dropped);
}

void RunLog::clear()
{
    m_entries.clear();
    emit cleared();
}

bool RunLog::passes(const RunLogEntry &entry, RunLogFilter filter)
{
    switch (filter) {
    case RunLogFilter::All:
        return true;
    case RunLogFilter::Done:
        return entry.outcome == RunLogEntry::Outcome::Done;
    case RunLogFilter::Failed:
        return entry.outcome == RunLogEntry::Outcome::Failed;
    case RunLogFilter::Cancelled:
        return entry.outcome == RunLogEntry::Outcome::Cancelled;
    }
    return true;
}

QString RunLog::firstLine(const QString &text)
{
    // Splitting at LF alone is enough, because trimming also strips a trailing CR. For example,
    // "\n  SELECT 1\r\nGO" gives "SELECT 1". A blank or empty text gives an empty string.
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.toString();
    }
    return {};
}

QStringList runLogTitles()
{
    return {QStringLiteral("Başlangıç"), QStringLiteral("Veritabanı"),      QStringLiteral("Çalışan"),
            QStringLiteral("Süre (ms)"), QStringLiteral("Etkilenen satır"), QStringLiteral("İletiler"),
            QStringLiteral("Sonuç")};
}

// The date is written day first. A negative rowsAffected gives an empty cell rather than "-1".
QStringList runLogCells(const RunLogEntry &entry)
{
    return {entry.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            entry.database,
            entry.what,
            QString::number(entry.durationMs),
            entry.rowsAffected < 0 ? QString() : QString::number(entry.rowsAffected),
            entry.messages,
            entry.resultText()};
}

void saveRunLogCsv(const RunLog &log, RunLogFilter filter, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("\"%1\" dosyası oluşturulamadı. %2").arg(path, file.errorString()));
    // The byte-order mark the header promises comes first, before the title line.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += csv::line(runLogTitles());
    // The duration and the rows affected are numbers; the rest is text.
    using enum csv::Kind;
    const QList<csv::Kind> kinds{Text, Text, Text, Number, Number, Text, Text};
    for (qsizetype i = 0; i < log.size(); ++i)
        if (RunLog::passes(log.at(i), filter))
            bytes += csv::line(runLogCells(log.at(i)), kinds);
    // A short write or a failed commit raises. An uncommitted QSaveFile leaves any existing file
    // at the path unchanged.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("\"%1\" dosyası yazılamadı. %2").arg(path, file.errorString()));
}

} // namespace yorsabat::run
