/*
 * Keeps a bounded, oldest-first list of run records and turns them into table cells and a
 * semicolon-separated file. An append beyond capacity drops entries from the front and reports how
 * many through appended, so a view can shift its row indexes instead of rebuilding; clear signals
 * a full reset. The table model and the CSV export both use passes, runLogTitles and runLogCells,
 * so they show the same seven columns in the same order.
 */
#include "workbench/RunLog.h"

#include "core/Error.h"

#include <QSaveFile>

namespace yorsabat::workbench {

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

RunLog::RunLog(qsizetype capacity, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(capacity, 1))
{
}

void RunLog::append(RunLogEntry entry)
{
    qsizetype dropped = 0;
    // Example: with capacity 3 and three entries held, one is dropped, the new one brings the
    // count back to three, and appended reports 1.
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
    // Only line feeds split the text; a carriage return left at a line's end is removed by the
    // trim. Text with no non-blank line gives an empty string.
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.toString();
    }
    return {};
}

QStringList runLogTitles()
{
    return {QStringLiteral("Başlangıç"), QStringLiteral("Veritabanı"), QStringLiteral("Çalışan"),
            QStringLiteral("Süre (ms)"), QStringLiteral("Etkilenen satır"), QStringLiteral("İletiler"),
            QStringLiteral("Sonuç")};
}

QStringList runLogCells(const RunLogEntry &entry)
{
    // A negative row count means none was reported, and it shows as an empty cell rather than a
    // number.
    return {entry.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
            entry.database,
            entry.what,
            QString::number(entry.durationMs),
            entry.rowsAffected < 0 ? QString() : QString::number(entry.rowsAffected),
            entry.messages,
            entry.resultText()};
}

QString csvField(const QString &text)
{
    // Quoting is needed only for the separator, a quote or a line break. Example: a"b becomes
    // "a""b" inside added outer quotes.
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QByteArray csvLine(const QStringList &cells)
{
    QStringList fields;
    fields.reserve(cells.size());
    for (const QString &cell : cells)
        fields.append(csvField(cell));
    return fields.join(u';').toUtf8() + "\r\n";
}

void saveRunLogCsv(const RunLog &log, RunLogFilter filter, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("\"%1\" dosyası oluşturulamadı. %2").arg(path, file.errorString()));
    // The file starts with the UTF-8 byte order mark, then the titles, then only the entries that
    // pass the filter, each line ended by CRLF.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += csvLine(runLogTitles());
    for (qsizetype i = 0; i < log.size(); ++i)
        if (RunLog::passes(log.at(i), filter))
            bytes += csvLine(runLogCells(log.at(i)));
    // QSaveFile replaces the target only when commit succeeds, so a failed write leaves any
    // existing file as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("\"%1\" dosyası yazılamadı. %2").arg(path, file.errorString()));
}

} // namespace yorsabat::workbench
