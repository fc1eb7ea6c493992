#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace yorsabat::data {

// One thing the server said while a batch ran, in the order it said it.
struct ServerMessage
{
    enum class Kind {
        Info,     // PRINT, RAISERROR below severity 11, "Changed database context ..." and the like
        RowCount, // a statement's count of rows affected (or returned)
        Error,    // an error the server or the driver reported
    };
    Kind kind = Kind::Info;
    QString database;      // the current database when it was read
    QString text;          // the message; empty for a row count
    QString state;         // SQLSTATE ("01000" for PRINT)
    int native = 0;        // the server's message number (0 for PRINT, 50000 for RAISERROR)
    qint64 rows = -1;      // RowCount only
    bool returned = false; // RowCount: rows a SELECT returned rather than changed

    bool operator==(const ServerMessage &) const = default;
};

// What one batch sent to the server did: the record the data layer keeps
// for every statement text it sends.
struct BatchRecord
{
    enum class Outcome { Succeeded, Failed, Cancelled };

    QString source;   // the query object that sent it ("ADOQuery1", ...)
    QString sql;      // the text as sent
    QString database; // the current database when it started
    QDateTime started;
    qint64 milliseconds = 0;
    QList<ServerMessage> messages;
    Outcome outcome = Outcome::Succeeded;
    QString error;     // the message raised when it failed or was cancelled
    int errorLine = 0; // the server's line of the failure within this batch; 0: none
    // The server answered the whole batch: also true when a Cancel that came
    // as it ended still ends the command.
    bool ranToEnd = false;

    // The sum of the rows the statements changed; -1 when none reported a count.
    qint64 rowsAffected() const
    {
        qint64 sum = -1;
        for (const ServerMessage &m : messages)
            if (m.kind == ServerMessage::Kind::RowCount && !m.returned)
                sum = (sum < 0 ? 0 : sum) + m.rows;
        return sum;
    }
};

} // namespace yorsabat::data
