#include "server/TableBrowser.h"

#include "data/Connection.h"
#include "core/TSql.h"
#include "data/Query.h"

namespace yorsabat::server {

QString tableListSql(const QString &filter)
{
    return QLatin1String("select name, SCHEMA_NAME(schema_id) AS table_schema from sys.tables Where name Like '")
           + tsql::literalText(filter) + QLatin1String("%'");
}

TableBrowser::TableBrowser(data::Connection &connection, data::Query &sharedQuery, data::Query &tableQuery,
                           const Controls &controls)
    : m_connection(connection), m_sharedQuery(sharedQuery), m_tableQuery(tableQuery), m_controls(controls)
{
}

void TableBrowser::useChecked()
{
    CheckList &list = m_controls.list;
    QString switchedTo;
    for (int i = 0; i < list.count(); ++i) {
        if (!list.isChecked(i))
            continue;
        m_sharedQuery.setSql(tsql::useStatement(list.itemText(i)));
        m_sharedQuery.execSql();
        switchedTo = list.itemText(i);
        m_controls.status.setText(m_connection.defaultDatabase());
    }
    // The tables of the database just switched to, or none: a connection that
    // came up again elsewhere meanwhile would list another company's.
    m_tableQuery.setDatabase(switchedTo);
    struct Reset
    {
        data::Query &query;
        ~Reset() { query.setDatabase({}); }
    } reset{m_tableQuery};
    listTables();
}

void TableBrowser::addTableQuery()
{
    const int name = m_tableQuery.requireField(u"name");
    const int schema = m_tableQuery.requireField(u"table_schema");
    const data::ResultSet &tables = *m_tableQuery.result();
    const int row = m_controls.grid.currentRow();
    // The name as a name, whatever it holds: it lands in an editor whose text
    // "Başlat" runs in every checked database.
    QString table;
    if (row >= 0 && row < tables.rowCount())
        table = tsql::quotedIdentifier(tables.asText(row, schema)) + QLatin1Char('.')
                + tsql::quotedIdentifier(tables.asText(row, name));
    m_controls.editor.addLine(QLatin1String("SELECT * FROM ") + table + QLatin1Char(' '));
}

void TableBrowser::listTables()
{
    m_tableQuery.setSql(tableListSql(m_controls.filter.text()));
    m_tableQuery.open();
}

} // namespace yorsabat::server
