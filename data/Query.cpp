/*
 * Implements the query object. Its text, parameters, target database and time limit are kept in a
 * private struct and handed to the connection's runBatch, which returns the kept result. Every
 * call that sends or adopts a result closes the open one first. Closing runs the beforeClose step
 * once before the result is dropped. Row edits go to the open result and are wrapped in signals so
 * views stay in step.
 */
#include "data/Query.h"

#include "data/Connection.h"
#include "core/Error.h"

#include <algorithm>

namespace yorsabat::data {

struct Query::Private
{
    Connection &connection;
    QString name;
    QString sql;
    QString database;
    Parameters parameters;
    std::unique_ptr<ResultSet> result;
    int timeoutSeconds = 0;
    BatchRecord last;
    std::function<void()> beforeClose;
    // Set while beforeClose runs, so a close reached again from inside that step drops the result
    // without calling the step a second time.
    bool closing = false;
};

Query::Query(Connection &connection, QString name, QObject *parent)
    : QObject(parent),
      d(std::make_unique<Private>(Private{connection, std::move(name), {}, {}, {}, {}, 0, {}, {}, false}))
{
}

Query::~Query() = default;

QString Query::name() const { return d->name; }

void Query::setSql(const QString &text)
{
    // Closing comes first, so if beforeClose throws, the old text and parameters stay as they
    // were.
    close();
    d->sql = text;
    d->parameters.clear();
}

void Query::setParameters(Parameters parameters) { d->parameters = std::move(parameters); }

void Query::setBeforeClose(std::function<void()> step) { d->beforeClose = std::move(step); }

QString Query::sql() const { return d->sql; }

std::unique_ptr<ResultSet> Query::run(bool keepRows, std::vector<std::unique_ptr<ResultSet>> *everyResult,
                                      const RowsRead &rowsRead)
{
    // Nothing to send: refused here rather than by the server.
    if (d->sql.trimmed().isEmpty())
        throw Error(QStringLiteral("%1: CommandText is empty").arg(d->name));
    // The connection records the batch into d->last, which lastBatch reports, also when the batch
    // fails and this call throws.
    return d->connection.runBatch(d->name, d->sql, keepRows, d->timeoutSeconds, d->last, d->parameters, d->database,
                                  everyResult, rowsRead);
}

std::vector<std::unique_ptr<ResultSet>> Query::readResults()
{
    close();
    std::vector<std::unique_ptr<ResultSet>> results;
    // With keepRows false and a vector given, every result that has columns is collected there,
    // and this query's own result stays closed.
    run(false, &results);
    return results;
}

void Query::setDatabase(const QString &database) { d->database = database; }

QString Query::database() const { return d->database; }

// A negative value becomes 0, meaning no limit: setTimeout(-5) stores 0.
void Query::setTimeout(int seconds) { d->timeoutSeconds = std::max(0, seconds); }

int Query::timeout() const { return d->timeoutSeconds; }

const BatchRecord &Query::lastBatch() const { return d->last; }

void Query::execSql()
{
    close();
    run(false);
}

void Query::open() { open(RowsRead{}); }

void Query::open(const RowsRead &rowsRead)
{
    close();
    std::unique_ptr<ResultSet> result = run(true, nullptr, rowsRead);
    // Null means no result had columns; the batch has still run by this point.
    if (!result)
        throw Error(QStringLiteral("%1: CommandText does not return a result set").arg(d->name));
    d->result = std::move(result);
    emit resultChanged();
}

void Query::adoptResult(std::unique_ptr<ResultSet> result)
{
    close();
    if (!result)
        return;
    d->result = std::move(result);
    emit resultChanged();
}

void Query::close()
{
    if (!d->result)
        return;
    if (d->beforeClose && !d->closing) {
        d->closing = true;
        // The guard clears the flag whether beforeClose returns or throws. On a throw, the result
        // stays open and the calling operation stops.
        struct Reset
        {
            bool &flag;
            ~Reset() { flag = false; }
        } reset{d->closing};
        d->beforeClose();
    }
    d->result.reset();
    emit resultChanged();
}

void Query::replaceRow(int row, const QList<QVariant> &values)
{
    if (!d->result)
        throw Error(QStringLiteral("%1: Operation is not allowed when the object is closed.").arg(d->name));
    d->result->replaceRow(row, values);
    emit rowChanged(row);
}

void Query::insertRow(int row, const QList<QVariant> &values)
{
    if (!d->result)
        throw Error(QStringLiteral("%1: Operation is not allowed when the object is closed.").arg(d->name));
    // A row equal to rowCount appends: with 3 rows, 0 to 3 are accepted here, while removeRow
    // accepts only 0 to 2.
    if (row < 0 || row > d->result->rowCount())
        throw Error(QStringLiteral("%1: Row %2 is outside the result").arg(d->name).arg(row));
    emit rowAboutToBeInserted(row);
    d->result->insertRow(row, values);
    emit rowInserted(row);
}

void Query::removeRow(int row)
{
    if (!d->result)
        throw Error(QStringLiteral("%1: Operation is not allowed when the object is closed.").arg(d->name));
    if (row < 0 || row >= d->result->rowCount())
        throw Error(QStringLiteral("%1: Row %2 is outside the result").arg(d->name).arg(row));
    emit rowAboutToBeRemoved(row);
    d->result->removeRow(row);
    emit rowRemoved(row);
}

bool Query::isOpen() const { return d->result != nullptr; }

const ResultSet *Query::result() const { return d->result.get(); }

std::unique_ptr<ResultSet> Query::takeResult()
{
    std::unique_ptr<ResultSet> taken = std::move(d->result);
    // The signal is emitted only when a result was actually open.
    if (taken)
        emit resultChanged();
    return taken;
}

int Query::requireField(QStringView field) const
{
    // A missing field and a closed query both end at a negative index and raise the same error.
    const int index = d->result ? d->result->fieldIndex(field) : -1;
    if (index < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found.").arg(d->name, field));
    return index;
}

} // namespace yorsabat::data
