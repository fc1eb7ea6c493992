#pragma once

#include "core/Ports.h"

#include <QString>

namespace yorsabat::data {
class Connection;
class Query;
}

namespace yorsabat::server {


// The table list query: tables of the current database whose names begin
// with the filter ("%" and "_" act as wildcards, a quote matches a quote),
// the name and, for the query on a table, its schema ("table_schema").
QString tableListSql(const QString &filter);

// The table grid DBGrid2's current row: the row the data set stands on,
// -1 when it has none.
class GridCursor
{
public:
    virtual ~GridCursor() = default;
    virtual int currentRow() const = 0;
};

// The table browser: the database list's click switches to each checked
// database in turn, the table grid lists the current database's tables
// (ADOQuery3) under the filter box, and a double-click on a table puts a
// query on it into the editor.
class TableBrowser
{
public:
    struct Controls
    {
        CheckList &list;    // CheckListBox1
        TextBox &filter;    // Edit9
        Editor &editor;     // Memo1
        GridCursor &grid;   // DBGrid2
        StatusLine &status; // StatusBar1
    };

    TableBrowser(data::Connection &connection, data::Query &sharedQuery, data::Query &tableQuery, const Controls &controls);

    // "USE" for every checked item in list order through the shared query,
    // the status line showing the current database after each; then the
    // table list. A failing USE ends it before the table list runs.
    void useChecked();
    // The current database's tables under the filter box; run again at
    // every change of the filter.
    void listTables();
    // Appends "SELECT * FROM [schema].[name] " for the grid's current table
    // as the editor's new last line ("SELECT * FROM  " without a current
    // row). Before any table list ran there is no "name" field and this raises.
    void addTableQuery();

private:
    data::Connection &m_connection;
    data::Query &m_sharedQuery;
    data::Query &m_tableQuery;
    Controls m_controls;
};

} // namespace yorsabat::server
