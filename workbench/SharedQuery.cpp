/*
 * Adapts a server query and its connection to the shared-query interface: each command first sets
 * the query's SQL text and then runs it, and the current database is read from the connection's
 * default database.
 */
#include "workbench/SharedQuery.h"

#include "data/Connection.h"
#include "data/Query.h"

namespace yorsabat::workbench {

ServerSharedQuery::ServerSharedQuery(server::Query &query, server::Connection &connection)
    : m_query(query)
    , m_connection(connection)
{
}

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

QString ServerSharedQuery::currentDatabase() const
{
    return m_connection.defaultDatabase();
}

} // namespace yorsabat::workbench
