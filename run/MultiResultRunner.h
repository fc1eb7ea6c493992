#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace yorsabat {
class CheckList;
}

namespace yorsabat::data {
class Connection;
}

namespace yorsabat::run {

class BatchProgress;
class CombinedResult;
class RunLog;

// "Seçili veritabanlarında aç": the editor's text opened in every checked
// database of the list, in list order, each database's rows moved into one
// combined result. It is a read: the check marks stay as they are. A database
// that fails (its USE, its text, or a result whose columns differ from the
// first one's) is recorded and left out; the run goes on with the next one.
// Cancel ends the run; the rows already taken stay. Afterwards the connection
// is back in the database that was current before the run.
//
// The statements go through a query of the runner's own on the shared
// connection, so the result window's query keeps its rows.
class MultiResultRunner
{
public:
    struct Summary
    {
        int done = 0;   // databases whose rows were taken
        int failed = 0; // databases left out
        bool cancelled = false;
        QStringList errors; // "<database>: <message>", in run order
    };

    MultiResultRunner(data::Connection &connection, CombinedResult &result);

    // Optional: the progress window (its İptal stops the run), the session's
    // run log (one row per database), and a call after every database.
    void setProgress(BatchProgress *progress) { m_progress = progress; }
    void setRunLog(RunLog *log) { m_log = log; }
    void setDatabaseDone(std::function<void(const Summary &)> step) { m_databaseDone = std::move(step); }

    // Clears the combined result, then runs. Raises yorsabat::Error only for
    // an empty text or when the connection cannot be opened at the start;
    // every later failure is in the summary.
    Summary run(const CheckList &list, const QString &sqlText);

private:
    data::Connection &m_connection;
    CombinedResult &m_result;
    BatchProgress *m_progress = nullptr;
    RunLog *m_log = nullptr;
    std::function<void(const Summary &)> m_databaseDone;
};

} // namespace yorsabat::run
