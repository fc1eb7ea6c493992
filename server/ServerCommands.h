#pragma once

#include "server/DatabaseList.h"
#include "server/ServerConnection.h"
#include "server/TableBrowser.h"

namespace yorsabat::data {
class Connection;
class Query;
}

namespace yorsabat::server {


// The server's commands as the main window holds them: the connect button,
// the database list and the table browser, over the window's controls, its
// connection and its query objects ADOQuery1 (USE statements), ADOQuery2
// (database list) and ADOQuery3 (table list).
class ServerCommands
{
public:
    struct Controls
    {
        Caption &button;         // Button5
        TextBox &authentication; // ComboBox1
        TextBox &server;         // Edit1
        TextBox &user;           // Edit2
        TextBox &password;       // Edit3
        TextBox &prefix;         // Edit4
        TextBox &pattern;        // Edit8
        TextBox &filter;         // Edit9
        Toggle &showMaster;      // CheckBox1
        CheckList &list;         // CheckListBox1
        Editor &editor;          // Memo1
        GridCursor &grid;        // DBGrid2
        BusyCursor &busy;
        StatusLine &status;      // StatusBar1
    };

    // The connection must outlive this object (the connect button's logic
    // registers its after-connect step with it); so must the login store.
    ServerCommands(data::Connection &connection, data::Query &adoQuery1, data::Query &adoQuery2, data::Query &adoQuery3,
                   LoginSettings &login, const Controls &controls);

    DatabaseList databases;      // fill
    ServerConnection connection; // connectOrDisconnect, showCurrentDatabase
    TableBrowser browser;        // useChecked, listTables, addTableQuery
};

} // namespace yorsabat::server
