/*
 * ServerSharedQuery passes the shared-query calls to one data::Query and its data::Connection,
 * where each text call sets the SQL and then runs it. Transaction counts go through a second
 * query, created on first use on the same connection and under the same name, so the main query's
 * open result stays as it is. setDatabase sets the database on both queries.
 */
#include "run/SharedQuery.h"

#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"

namespace yorsabat::run {

namespace {
constexpr int kCountTimeoutSeconds = 30;
}

ServerSharedQuery::ServerSharedQuery(data::Query &query, data::Connection &connection)
    : m_query(query), m_connection(connection)
{
}

ServerSharedQuery::~ServerSharedQuery() = default;

void ServerSharedQuery::execSql(const QString &sql)
{
    m_query.setSql(sql);
    m_query.execSql();
}

void ServerSharedQuery::open(const QString &sql)
{
    m_query.setSql(sql);
    m_query.open();
}

QString ServerSharedQuery::currentDatabase() const { return m_connection.defaultDatabase(); }

QString ServerSharedQuery::connectionString() const { return m_connection.connectionString(); }

bool ServerSharedQuery::lastRanToEnd() const { return m_query.lastBatch().ranToEnd; }

void ServerSharedQuery::setDatabase(const QString &database)
{
    m_query.setDatabase(database);
    if (m_counter)
        m_counter->setDatabase(database);
}

quint64 ServerSharedQuery::sessions() const { return m_connection.sessions(); }

std::unique_ptr<data::ResultSet> ServerSharedQuery::takeRows() { return m_query.takeResult(); }

int ServerSharedQuery::openTransactions() { return countThen(QString()); }

int ServerSharedQuery::openTransactionsThenUse(const QString &use) { return countThen(use); }

int ServerSharedQuery::countThen(const QString &more)
{
    if (!m_counter) {
        m_counter = std::make_unique<data::Query>(m_connection, m_query.name());
        // The count answers at once; a driver left waiting by a Cancel that
        // crossed the answer must not hold the run for ever.
        m_counter->setTimeout(kCountTimeoutSeconds);
    }
    // Set on every call, because a setDatabase made before the counter existed reached only the
    // main query.
    m_counter->setDatabase(m_query.database());
    QString sql = QStringLiteral("SELECT @@TRANCOUNT");
    // A non-empty `more`, such as a USE, follows the count after a line break so that it runs in
    // the same batch.
    if (!more.isEmpty())
        sql += QLatin1Char('\n') + more;
    m_counter->setSql(sql);
    m_counter->open();
    const data::ResultSet *result = m_counter->result();
    // With no result or no row the count is 0; otherwise it is the first row's first column.
    const int count = result && result->rowCount() > 0 ? int(result->asInteger(0, 0)) : 0;
    // Closing here leaves the counter with no result held between calls.
    m_counter->close();
    return count;
}

} // namespace yorsabat::run
