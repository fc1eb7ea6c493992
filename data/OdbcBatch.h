#pragma once

#include "data/BatchRecord.h"
#include "data/Parameter.h"
#include "data/ResultSet.h"
#include "core/Error.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>

#include <QString>

#include <memory>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace yorsabat::data {

class OdbcConnection;

// The message a cancelled statement ends with.
inline const QString kCancelledMessage = QStringLiteral("İşlem iptal edildi.");
// The error it raises, with ODBC's SQLSTATE for a cancelled operation.
inline Error cancelledError()
{
    Error cancelled(kCancelledMessage, QStringLiteral("HY008"), 0);
    cancelled.setCancellation();
    return cancelled;
}

// Whether a statement ended because a Cancel reached it (ours, or one the
// driver reports for it).
inline bool isCancelled(const Error &error)
{
    return error.isCancellation() || error.sqlState() == u"HY008";
}

// Cancels the statement of one batch from another thread: ODBC allows
// SQLCancel on a handle that another thread is executing on, and the driver
// then sends the protocol's attention to the server.
class OdbcCanceller
{
public:
    // The batch's statement handle, for as long as it lives. False when a
    // cancel came before it: the batch then sends nothing.
    bool attach(SQLHSTMT statement);
    void detach();
    // Any thread. Sticks until reset(), so a cancel that comes between two
    // calls of the batch still ends it. The driver's cancel is sent only
    // while the batch waits in one of its calls: sent between two calls it
    // would close the statement under the feet of the next one, which the
    // driver does not guard against.
    void cancel();
    bool requested() const;
    void reset();

    // Runs one of the batch's waiting calls (execute, next result, fetch)
    // on the batch's thread; raises the cancelled error instead when a
    // cancel came since the last one.
    // `sends`: the call writes the request first (execute).
    template <typename Call> SQLRETURN during(Call &&call, bool sends)
    {
        enterCall(sends);
        const SQLRETURN rc = call();
        leaveCall();
        return rc;
    }

private:
    void enterCall(bool sends);
    void leaveCall();

    mutable std::mutex m_mutex;
    SQLHSTMT m_statement = nullptr;
    bool m_requested = false;
    bool m_inCall = false;
    // When the current call began writing its request; a cancel waits for
    // the request to be out, since the driver writes both into one buffer.
    std::optional<std::chrono::steady_clock::time_point> m_sendStarted;
};

struct OdbcBatchOptions
{
    int timeoutSeconds = 0;              // 0: no time limit
    OdbcCanceller *canceller = nullptr;  // null: cannot be cancelled
    QList<ServerMessage> *messages = nullptr; // receives the server's messages and row counts, in order
    Parameters parameters;               // bound to the text's "?" markers in order
    // Set when every result was read to the end without an error: the server
    // completed the batch, even if a Cancel that came after it still raises.
    bool *completed = nullptr;
    // Not null: every result that has columns is read into it, in order, and
    // nothing is returned (keepFirstRows is then not looked at).
    std::vector<std::unique_ptr<ResultSet>> *everyResult = nullptr;
    RowsRead rowsRead;                   // after each block of the kept result
};

// Sends one SQL text as a single batch and reads through every result it
// returns. With keepFirstRows the first result that has columns is read into
// a ResultSet and returned; every other result is drained and dropped.
// The first error of any statement is raised after the whole batch has been
// drained, so the connection is free for the next statement either way.
// A cancelled batch raises kCancelledMessage; a time limit that runs out
// raises the driver's timeout error.
//
// Messages: every diagnostic record of every call, in order. FreeTDS drops a
// message that comes right after the last rows of a result read in row blocks
// (the kept result of keepFirstRows); results that are drained lose nothing.
std::unique_ptr<ResultSet> odbcRunBatch(OdbcConnection &connection, const QString &sql, bool keepFirstRows,
                                        const OdbcBatchOptions &options = {});

} // namespace yorsabat::data
