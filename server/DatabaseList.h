#pragma once

#include "core/Ports.h"

#include <QString>

namespace yorsabat::data {
class Query;
}

namespace yorsabat::server {


// The database list query for a name pattern ("%" and "_" are LIKE
// wildcards, a quote matches a quote). Without the master box the
// package's own master databases are left out by their exact names.
QString databaseListSql(const QString &pattern, bool showMasterDatabases);

// The database list CheckListBox1, filled from master.dbo.sysdatabases
// through ADOQuery2 with the names that match the pattern box.
class DatabaseList
{
public:
    struct Controls
    {
        CheckList &list;      // CheckListBox1
        TextBox &pattern;     // Edit8
        Toggle &showMaster;   // CheckBox1
        BusyCursor &busy;
        StatusLine &status;   // StatusBar1
    };

    DatabaseList(data::Query &listQuery, const Controls &controls);

    // Empties the list, adds every matching database checked, in the order
    // the server returns them, and writes the item count to the status line.
    // A failing query leaves the list empty and the status line unchanged.
    void fill();

private:
    data::Query &m_query;
    Controls m_controls;
};

} // namespace yorsabat::server
