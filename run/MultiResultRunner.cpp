#include "run/MultiResultRunner.h"

#include "core/Error.h"
#include "core/Ports.h"
#include "core/TSql.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "run/BatchProgress.h"
#include "run/CombinedResult.h"
#include "run/RunLog.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>

namespace yorsabat::run {

namespace {

QString messagesText(const data::BatchRecord &record)
{
    QStringList lines;
    for (const data::ServerMessage &m : record.messages)
        if (!m.text.isEmpty())
            lines.append(m.text);
    return lines.join(u'\n');
}

} // namespace

MultiResultRunner::MultiResultRunner(data::Connection &connection, CombinedResult &result)
    : m_connection(connection)
    , m_result(result)
{
}

MultiResultRunner::Summary MultiResultRunner::run(const CheckList &list, const QString &sqlText)
{
    Summary summary;
    m_result.clear();
    // Refused before anything is sent, as "Open" refuses it.
    if (sqlText.trimmed().isEmpty())
        throw Error(QStringLiteral("MultiResult: CommandText is empty"));
    m_connection.open();
    const QString before = m_connection.defaultDatabase();
    data::Query query(m_connection, QStringLiteral("MultiResult"));

    int total = 0;
    for (int i = 0; i < list.count(); ++i)
        total += list.isChecked(i) ? 1 : 0;
    if (m_progress && total > 0)
        m_progress->begin(total);

    int number = 0;
    for (int i = 0; i < list.count(); ++i) {
        if (!list.isChecked(i))
            continue;
        if (m_progress && m_progress->cancelRequested()) {
            summary.cancelled = true;
            break;
        }
        ++number;
        const QString name = list.itemText(i);
        if (m_progress)
            m_progress->databaseStarting(number, std::max(number, total), name);

        RunLogEntry entry;
        entry.started = QDateTime::currentDateTime();
        entry.database = name;
        entry.what = RunLog::firstLine(sqlText);
        QElapsedTimer clock;
        clock.start();
        QString failure;
        try {
            query.setDatabase({});
            query.setSql(tsql::useStatement(name));
            query.execSql();
            // Its rows are this database's or none: a connection that came up again elsewhere refuses.
            query.setDatabase(name);
            query.setSql(sqlText);
            query.open();
            failure = m_result.add(name, query.takeResult());
        } catch (const Error &e) {
            failure = e.message();
            if (query.lastBatch().outcome == data::BatchRecord::Outcome::Cancelled)
                summary.cancelled = true;
        }
        query.close();
        entry.durationMs = clock.elapsed();
        entry.rowsAffected = query.lastBatch().rowsAffected();
        entry.messages = messagesText(query.lastBatch());

        if (summary.cancelled) {
            entry.outcome = RunLogEntry::Outcome::Cancelled;
            entry.error = failure;
        } else if (!failure.isEmpty()) {
            entry.outcome = RunLogEntry::Outcome::Failed;
            entry.error = failure;
            ++summary.failed;
            summary.errors.append(QStringLiteral("%1: %2").arg(name, failure));
        } else {
            ++summary.done;
        }
        if (m_log)
            m_log->append(entry);
        if (m_databaseDone)
            m_databaseDone(summary);
        if (summary.cancelled)
            break;
    }
    if (m_progress && total > 0)
        m_progress->end();

    // Back where the user was: a later "Open" or "ExecSQL" runs in the same
    // database as before this read.
    query.setDatabase({});
    if (!before.isEmpty() && m_connection.defaultDatabase().compare(before, Qt::CaseInsensitive) != 0) {
        try {
            query.setSql(tsql::useStatement(before));
            query.execSql();
        } catch (const Error &e) {
            summary.errors.append(QStringLiteral("%1: %2").arg(before, e.message()));
        }
    }
    return summary;
}

} // namespace yorsabat::run
