#pragma once

#include <QString>

#include <memory>

namespace yorsabat::data {
class Connection;
class Query;
}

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
    // The login of the connection beneath, for more connections of the same
    // login working beside it; empty when there is none to open.
    virtual QString connectionString() const { return {}; }
    // Whether the server ran the last text sent to its end, even if a Cancel
    // that came as it ended raised.
    virtual bool lastRanToEnd() const { return false; }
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
    QString connectionString() const override;
    bool lastRanToEnd() const override;

private:
    data::Query &m_query;
    data::Connection &m_connection;
    std::unique_ptr<data::Query> m_counter; // same name, own result
};

} // namespace yorsabat::run
