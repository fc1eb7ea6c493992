#pragma once

#include "data/BatchRecord.h"
#include "data/Parameter.h"
#include "data/ResultSet.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace yorsabat::data {

// Told, on the waiting thread, when the connection starts and stops waiting
// for the server: the window that shows what runs and offers Cancel.
class StatementMonitor
{
public:
    virtual ~StatementMonitor() = default;
    // database: the current one (empty for a login); text: the statement
    // text, or the server's name for a login.
    virtual void statementStarted(const QString &database, const QString &text, bool login) = 0;
    virtual void statementFinished() = 0;
};

// The shared connection ADOConnection1 to the SQL Server instance. It holds
// the connection string in the data-access layer's OLE DB form
// ("Provider=SQLOLEDB.1;...;User ID=..;Password=..;Data Source=..") and
// translates it to an ODBC connection string when it opens.
//
// The ODBC connection lives on a worker thread of its own: the login and
// every statement run there while the calling thread waits, painting its
// windows when it is the user-interface thread. Each call still returns only
// when the server has answered, so callers stay sequential. Cancel stops the
// statement at the server (or stops waiting for a login) and the call then
// raises "İşlem iptal edildi."; the connection stays usable.
//
// One thread at a time calls a connection (the user-interface thread, or a
// thread of its own when several connections work side by side); cancel()
// and isBusy() may come from any thread.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Only while closed; while open it raises yorsabat::Error.
    void setConnectionString(const QString &connectionString);
    QString connectionString() const;

    // Connected := true. Does nothing when already open. One-second login
    // timeout, no prompt; on success runs the after-connect step.
    void open();
    // How many times this connection has logged in: a change between two
    // statements means the server's session, and what it held (an open
    // transaction, SET options), is gone.
    quint64 sessions() const;
    // For a connection that one thread, not the event loop's, uses alone (the
    // run's own connections): the driver is called on that thread, which
    // spares two thread switches per statement. A login then cannot be given
    // up before its time limit; a running statement is cancelled as ever.
    void callOnUsingThread();
    // Connected := false.
    void close();
    bool isOpen() const;

    // The current database as the driver knows it (follows every USE).
    QString defaultDatabase() const;

    // Runs each time the connection opens, by open() or by a statement's
    // automatic open. An error it raises leaves the connection open.
    void setAfterConnect(std::function<void()> step);

    // Sends one text as a batch (opening the connection first when closed)
    // and reads through all its results; with keepFirstRows the first result
    // that has columns is returned, else null. timeoutSeconds 0: no limit.
    // `record` receives what the batch did (also when it raises): the server's
    // messages and row counts in order, with their databases. When the driver
    // reports the link lost, the connection is closed, so the next statement
    // opens it again. Parameters are bound to the text's "?" markers in order.
    // With requiredDatabase, the text is sent only when the connection is in
    // that database once open (a reconnect lands in the login's default one):
    // otherwise it raises wrongDatabaseMessage() and sends nothing. With
    // everyResult, every result that has columns goes there, in order.
    // rowsRead is told, on the connection's thread, of each block of the kept
    // result as it arrives.
    std::unique_ptr<ResultSet> runBatch(const QString &source, const QString &sql, bool keepFirstRows,
                                        int timeoutSeconds, BatchRecord &record, const Parameters &parameters = {},
                                        const QString &requiredDatabase = {},
                                        std::vector<std::unique_ptr<ResultSet>> *everyResult = nullptr,
                                        const RowsRead &rowsRead = {});

    // "<required> veritabanı için olan komut gönderilmedi: bağlantı şimdi <current> veritabanında."
    static QString wrongDatabaseMessage(const QString &required, const QString &current);

    // Any thread (a Cancel click, the main window closing): stops
    // the running statement at the server, or stops waiting for a login. The
    // call that waits then raises "İşlem iptal edildi.". Does nothing while
    // nothing runs.
    void cancel();
    // Whether a login or a statement is being waited for.
    bool isBusy() const;

    // The window that shows the running statement; null for none. Not owned.
    void setStatementMonitor(StatementMonitor *monitor);
    StatementMonitor *statementMonitor() const;
    // Called on the waiting thread after every batch, whatever its outcome.
    void setBatchObserver(std::function<void(const BatchRecord &)> observer);
    // The record of the last batch sent over this connection.
    const BatchRecord &lastBatch() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace yorsabat::data
