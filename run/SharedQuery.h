#pragma once

#include "data/ResultSet.h"

#include <QString>

#include <memory>

namespace yorsabat::data {
class Connection;
class Query;
} // namespace yorsabat::data

namespace yorsabat::run {

// The shared query ADOQuery1 as the workbench uses it: each call sets its
// text (closing any open result) and runs it.
class SharedQuery
{
public:
    virtual ~SharedQuery() = default;
    virtual void execSql(const QString &sql) = 0; // rows are discarded
    virtual void open(const QString &sql) = 0;    // keeps the first rowset
    virtual QString currentDatabase() const = 0;
    // SELECT @@TRANCOUNT in the current session: the transactions still open.
    // Leaves the open result (what the result window shows) alone.
    virtual int openTransactions() = 0;
    // The same count, and then `use` (a USE statement) in the same batch:
    // one round trip where there would be two.
    virtual int openTransactionsThenUse(const QString &use)
    {
        const int open = openTransactions();
        execSql(use);
        return open;
    }
    // The login of the connection beneath, for more connections of the same
    // login working beside it; empty when there is none to open.
    virtual QString connectionString() const { return {}; }
    // Whether the server ran the last text sent to its end, even if a Cancel
    // that came as it ended raised.
    virtual bool lastRanToEnd() const { return false; }
    // The database every later text must run in (empty: anywhere): a
    // connection found elsewhere refuses the text before sending it.
    virtual void setDatabase(const QString &database) { (void)database; }
    // The logins made so far on the connection beneath (see
    // data::Connection::sessions()); 0 when unknown.
    virtual quint64 sessions() const { return 0; }
    // The rows the last open() kept, handed over; null when none.
    virtual std::unique_ptr<data::ResultSet> takeRows() { return nullptr; }
};

// Over the data layer's query and its connection.
class ServerSharedQuery : public SharedQuery
{
public:
    ServerSharedQuery(data::Query &query, data::Connection &connection);
    ~ServerSharedQuery() override;

    void execSql(const QString &sql) override;
    void open(const QString &sql) override;
    QString currentDatabase() const override;
    int openTransactions() override;
    int openTransactionsThenUse(const QString &use) override;
    QString connectionString() const override;
    bool lastRanToEnd() const override;
    void setDatabase(const QString &database) override;
    quint64 sessions() const override;
    std::unique_ptr<data::ResultSet> takeRows() override;

private:
    data::Query &m_query;
    data::Connection &m_connection;
    // SELECT @@TRANCOUNT, then `more` in the same batch when it is not empty.
    int countThen(const QString &more);

    std::unique_ptr<data::Query> m_counter; // same name, own result
};

} // namespace yorsabat::run
