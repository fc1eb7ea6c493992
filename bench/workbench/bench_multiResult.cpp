// "Seçili veritabanlarında aç" over many databases: the whole combined run
// beside the sum of one plain "Open" per database (the same text, the
// database already current), in the same run against the same stand-in.
// Usage: bench_workbench_multiResult [databases] [rows] [rounds]  (default 50 x 2,000, 3)
#include "core/Error.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "run/CombinedResult.h"
#include "core/FileDialogs.h"
#include "run/MultiResultRunner.h"
#include "run/ui/MultiResultWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace yorsabat;

namespace {

// Both dialogs answer as if cancelled, so nothing in the window can stop the run to wait on a file
// prompt.
class NoDialogs : public FileDialogs
{
public:
    std::optional<QString> openFileName(const QString &) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString &) override { return std::nullopt; }
};

// ORDER BY fixes the row order, so every database returns its rows in the same sequence on each
// path.
const QString kText = QStringLiteral("SELECT KOD, AD, TUTAR, TARIH FROM T ORDER BY KOD");

void exec(data::Query &query, const QString &sql)
{
    query.setSql(sql);
    query.execSql();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // There is no empty check here; rounds is at least 1, so each sample vector holds at least one
    // value.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int databases = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    testing::StandinServer standin;
    if (!standin.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standin.errorText()));
        return 1;
    }
    try {
        data::Connection connection;
        connection.setConnectionString(standin.oleDbConnectionString());
        connection.open();
        data::Query query(connection, QStringLiteral("ADOQuery1"));

        plain::CheckList list;
        QElapsedTimer seeding;
        seeding.start();
        for (int d = 1; d <= databases; ++d) {
            // Pads to three digits, so d = 7 gives VEZ_007_2024.
            const QString name = QStringLiteral("VEZ_%1_2024").arg(d, 3, 10, QLatin1Char('0'));
            exec(query, QStringLiteral("CREATE DATABASE %1").arg(name));
            exec(query, QStringLiteral("USE %1").arg(name));
            exec(query,
                 QStringLiteral("CREATE TABLE T (KOD int, AD nvarchar(40), TUTAR decimal(18,2), TARIH datetime)"));
            // The recursive CTE counts from 1 to rows and inserts one row per number. For example,
            // i = 4 gives KOD 4 and TUTAR 5.00.
            exec(query, QStringLiteral("WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                       "INSERT INTO T SELECT i, 'Kalem ' || i, i * 1.25, '2024-06-30' FROM n")
                            .arg(rows));
            list.addChecked(name);
        }
        // Returns the session to master, so the first round starts from the same database as the
        // later rounds do.
        exec(query, QStringLiteral("USE master"));
        std::printf("%d databases x %d rows written in %.1f s\n", databases, rows, seeding.elapsed() / 1000.0);

        run::CombinedResult combined;
        NoDialogs dialogs;
        QWidget mainWindow;
        run::MultiResultWindow window(connection, dialogs, &mainWindow);

        std::vector<double> singles, runs, windows, clears, useSums;
        for (int round = 0; round < rounds; ++round) {
            // The peer: one "Open" per database, its USE sent before the clock starts.
            double sum = 0, uses = 0;
            for (int d = 0; d < list.count(); ++d) {
                QElapsedTimer clock;
                clock.start();
                // The USE runs inside its own timing. The clock restarts before open, so the
                // peer's sum covers only the Opens and the USE time is kept apart in uses.
                exec(query, QStringLiteral("USE %1").arg(list.itemText(d)));
                uses += clock.nsecsElapsed() / 1e6;
                query.setSql(kText);
                clock.start();
                query.open();
                sum += clock.nsecsElapsed() / 1e6;
                // Each database must return exactly rows rows, or the run stops with an error.
                if (query.result()->rowCount() != rows)
                    throw Error(QStringLiteral("wrong row count"));
                query.close();
            }
            singles.push_back(sum);
            useSums.push_back(uses);
            // Puts the session back on master, so the combined run starts from the database the
            // peer started from.
            exec(query, QStringLiteral("USE master"));

            // The previous round's rows go before the clock starts, as the
            // peer's results went after each of its clocks stopped.
            QElapsedTimer clock;
            clock.start();
            // Clearing the previous round's rows is timed on its own and left out of the run's
            // time.
            combined.clear();
            clears.push_back(clock.nsecsElapsed() / 1e6);
            clock.start();
            // The runner is built inside the timed span, so its construction counts toward the
            // combined run.
            run::MultiResultRunner runner(connection, combined);
            const auto summary = runner.run(list, kText);
            runs.push_back(clock.nsecsElapsed() / 1e6);
            // qint64 keeps the product from overflowing int; 50 databases of 2,000 rows must total
            // 100,000.
            if (summary.done != databases || combined.totalRows() != qint64(databases) * rows)
                throw Error(QStringLiteral("combined run incomplete"));

            clock.start();
            // The window repeats the same run with its progress display and keeps its own result,
            // which is checked the same way.
            window.runOver(list, kText);
            windows.push_back(clock.nsecsElapsed() / 1e6);
            if (window.result().totalRows() != qint64(databases) * rows)
                throw Error(QStringLiteral("window run incomplete"));
        }
        const double single = median(singles), run = median(runs), shown = median(windows);
        std::printf(
            "(freeing a previous combined result: %.1f ms; the peer's USE statements, untimed in it: %.1f ms)\n",
            median(clears), median(useSums));
        QFile load(QStringLiteral("/proc/loadavg"));
        // Keeps the first 14 bytes, which hold the load averages, and prints "?" when the file
        // cannot be read, as off Linux.
        const QByteArray loadAverage = load.open(QIODevice::ReadOnly) ? load.readAll().left(14).trimmed() : "?";
        std::printf("median of %d rounds, %d databases x %d rows (load average %s):\n", rounds, databases, rows,
                    loadAverage.constData());
        std::printf("  sum of the single Opens          %8.1f ms\n", single);
        std::printf("  combined run (runner)            %8.1f ms  = %.2f x the sum\n", run, run / single);
        std::printf("  combined run (window, progress)  %8.1f ms  = %.2f x the sum  (target: within 1.3)\n", shown,
                    shown / single);
        // A combined run cannot leave out the USE the peer sends untimed.
        const double withUse = single + median(useSums);
        // With Opens summing to 400 ms and USEs to 100 ms, a runner time of 550 ms prints as 1.10
        // x.
        std::printf("  sum of the single Opens and USEs %8.1f ms; runner %.2f x, window %.2f x that\n", withUse,
                    run / withUse, shown / withUse);
    } catch (const Error &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
