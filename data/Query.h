#pragma once

#include "data/BatchRecord.h"
#include "data/Parameter.h"
#include "data/ResultSet.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace yorsabat::data {

class Connection;

// A query object on the shared connection (ADOQuery1, ADOQuery2, ADOQuery3,
// ADOQuery11). It holds one SQL text and at most one open result, which it
// keeps wholly in memory: the connection carries one active statement at a
// time, so the result is read to its end before open() returns.
class Query : public QObject
{
    Q_OBJECT
public:
    Query(Connection &connection, QString name, QObject *parent = nullptr);
    ~Query() override;

    QString name() const;

    // Stores the text; closes the open result first (also for the same text).
    // The parameters are cleared with it.
    void setSql(const QString &text);
    QString sql() const;

    // Values for the text's "?" markers, sent with it by execSql / open.
    void setParameters(Parameters parameters);

    // Sends the whole text as one batch and reads through all its results,
    // discarding rows. An error of any statement is raised after the batch
    // has been drained. An empty text is refused before anything is sent.
    void execSql();

    // Sends the whole text as one batch and keeps the first result that has
    // columns, passing over those without. None: the batch runs, then
    // "<name>: CommandText does not return a result set" is raised.
    void open();
    // The same, telling rowsRead of each block of rows as it arrives (on the
    // connection's thread, while this call waits).
    void open(const RowsRead &rowsRead);

    // Sends the whole text as one batch and returns every result that has
    // columns, in order (this query's own result stays closed).
    std::vector<std::unique_ptr<ResultSet>> readResults();

    // The database every text of this query must run in: when the connection
    // is elsewhere (a reconnect puts it in the login's default database), the
    // text is refused before it is sent, naming both. Empty (the default):
    // wherever the connection is.
    void setDatabase(const QString &database);
    QString database() const;

    void close();
    bool isOpen() const;

    // A time limit for each text this query sends, in seconds; 0 (the
    // default) waits for as long as the server takes, since Cancel exists.
    void setTimeout(int seconds);
    int timeout() const;

    // What the last text sent through this query did: the server's messages
    // and row counts, in order, with their databases; kept also when it failed.
    const BatchRecord &lastBatch() const;

    // The open result, or null when none is open. Valid until the next
    // setSql / execSql / open / close of this query.
    const ResultSet *result() const;
    // Hands the open result over to the caller (the query is then closed):
    // a result kept elsewhere is moved, never copied.
    std::unique_ptr<ResultSet> takeResult();

    // Holds a result built elsewhere (tests, demos) as the open result,
    // closing the one open before.
    void adoptResult(std::unique_ptr<ResultSet> result);

    // Runs before the open result is closed by setSql, execSql, open, close
    // or adoptResult, so that what is pending on it can be finished; an
    // error it raises stops that call before anything is sent.
    void setBeforeClose(std::function<void()> step);

    // Row edits of the open result, as written back to the row's table (see
    // ResultSet); each tells the views.
    void replaceRow(int row, const QList<QVariant> &values);
    void insertRow(int row, const QList<QVariant> &values);
    void removeRow(int row);

    // Column index of a field of the open result, or the error
    // "<name>: Field '<field>' not found." (also when nothing is open).
    int requireField(QStringView field) const;

signals:
    // Emitted after a result was opened or closed; views reset themselves.
    void resultChanged();
    void rowChanged(int row);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);

private:
    std::unique_ptr<ResultSet> run(bool keepRows, std::vector<std::unique_ptr<ResultSet>> *everyResult = nullptr,
                                   const RowsRead &rowsRead = {});

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace yorsabat::data
