// The batch run over several connections at once: the same databases and the
// same "SELECT 1" with one connection and with four, against a stand-in that
// answers every login and batch after 20 ms, as a server across a network
// would. Both are measured in this run, over the same databases.
// Usage: bench_workbench_parallel [databases] [connections] [rounds]   (default 200, 4, 1)
#include "core/Error.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/BatchProgressDoubles.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "run/ui/BatchRunner.h"
#include "run/SharedQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString databaseName(int i)
{
    return QStringLiteral("PAR_%1").arg(i, 3, 10, QLatin1Char('0'));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least two databases are required, and the connection count is clamped to 2..8, so an
    // argument of 16 gives 8 and 1 gives 2.
    const int databases = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    const int connections = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 8) : 4;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    constexpr int kDelayMs = 20;

    using namespace yorsabat;
    // The --fault-delay arguments make every login and batch answer 20 ms late.
    testing::StandinServer standin(
        testing::StandinServer::Options{false, 0, {QStringLiteral("--fault-delay"), QString::number(kDelayMs)}});
    if (!standin.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standin.errorText()));
        return 1;
    }
    data::Connection connection;
    connection.setConnectionString(standin.oleDbConnectionString());
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    try {
        QString create;
        // All the CREATE statements go in one batch, so setup waits on the delayed reply once
        // instead of once per database.
        for (int i = 1; i <= databases; ++i)
            create += QStringLiteral("CREATE DATABASE %1\n").arg(databaseName(i));
        query.setSql(create);
        query.execSql();
    } catch (const Error &e) {
        std::fprintf(stderr, "setup: %s\n", qPrintable(e.message()));
        return 1;
    }

    run::ServerSharedQuery shared(query, connection);
    plain::CheckList list;
    plain::Toggle off;
    plain::Editor editor;
    plain::StatusLine status;
    plain::BusyCursor busy;
    run::NoBatchProgress silent;
    run::BatchRunner runner(shared, {list, off, off, editor, status, busy, silent});
    editor.setText(QStringLiteral("SELECT 1"));

    // Seconds for one run over every database with `count` connections.
    const auto runWith = [&](int count) -> double {
        run::RunOptions options;
        options.parallelConnections = count;
        runner.setOptions(options);
        list.clear();
        for (int i = 1; i <= databases; ++i)
            list.addChecked(databaseName(i));
        QElapsedTimer clock;
        clock.start();
        runner.run();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // A database still checked after the run shows that it was not completed. The run is then
        // thrown out and the program exits with 1.
        for (int i = 0; i < list.count(); ++i)
            if (list.isChecked(i))
                throw Error(QStringLiteral("%1 left checked").arg(list.itemText(i)));
        return seconds;
    };

    std::vector<double> oneSeconds, manySeconds;
    try {
        for (int round = 0; round < rounds; ++round) {
            // The single-connection and many-connection runs take turns within each round, so
            // drift over time affects both.
            oneSeconds.push_back(runWith(1));
            manySeconds.push_back(runWith(connections));
        }
    } catch (const Error &e) {
        std::fprintf(stderr, "run: %s\n", qPrintable(e.message()));
        return 1;
    }
    const double one = median(oneSeconds), many = median(manySeconds);
    std::printf("%d databases, USE + \"SELECT 1\" each, every answer after %d ms, median of %d rounds\n", databases,
                kDelayMs, rounds);
    std::printf("  one connection                %.3f s  (%.2f ms per database)\n", one, one * 1000.0 / databases);
    std::printf("  %d connections                 %.3f s  (%.2f ms per database)\n", connections, many,
                many * 1000.0 / databases);
    // For example, 8.4 s with one connection and 2.2 s with four prints 3.82 x; a zero time prints
    // 0 instead.
    std::printf("  %d connections are %.2f x faster (goal: at least 3.5 x with 4)\n", connections,
                many > 0 ? one / many : 0.0);
    return 0;
}
