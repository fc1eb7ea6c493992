// The batch run over many databases: the tool's time per database against
// the protocol's floor, one session sending "USE" and the statement for each
// database as separate batches (FreeTDS's tsql reading the same lines from
// standard input). Both are measured against the same stand-in in this run.
// Usage: bench_workbench_batch [databases] [rounds]   (default 200, 3)
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/PlainPorts.h"
#include "shell/Unit1.h"
#include "tests/support/StandinServer.h"
#include "tests/support/BatchProgressDoubles.h"
#include "run/ui/BatchRunner.h"
#include "run/SharedQuery.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Pads the number to three digits: 7 gives BENCH_007 and 200 gives BENCH_200. Every name matches
// the window's BENCH_% filter.
QString databaseName(int i)
{
    return QStringLiteral("BENCH_%1").arg(i, 3, 10, QLatin1Char('0'));
}

// The vector is taken by value, so sorting leaves the caller's samples in their order. With an
// even count it returns the upper middle value (four samples give index 2), and it returns 0 for
// none.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Seconds tsql takes for a script of `databases` USE + SELECT 1 pairs, login included.
double tsqlSeconds(const QString &tsql, quint16 port, int databases)
{
    // Each database adds two batches, a USE and a SELECT 1, each ended by a "go" line. The final
    // "exit" ends the session, so the process finishes on its own.
    QByteArray script;
    for (int i = 1; i <= databases; ++i)
        script += "USE [" + databaseName(i).toUtf8() + "]\ngo\nSELECT 1\ngo\n";
    script += "exit\n";
    QProcess process;
    // The output is discarded so that tsql's printed results never fill an unread pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // The clock starts before the process does, so the time includes process start-up and login.
    // The floor later cancels these by subtracting an empty run.
    clock.start();
    process.start(tsql, {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                         QStringLiteral("-U"), QStringLiteral("sa"), QStringLiteral("-P"), QStringLiteral("vqx"),
                         QStringLiteral("-v"), QStringLiteral("7.4")});
    process.waitForStarted();
    process.write(script);
    process.closeWriteChannel();
    // Waits for up to ten minutes. The elapsed time is returned whether or not the process
    // finished within that wait.
    process.waitForFinished(600000);
    return clock.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display, the offscreen platform lets the main window be built and painted
    // headless.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Counts below 1 are raised to 1; that includes text that atoi reads as 0.
    const int databases = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    yorsabat::testing::StandinServer standin;
    if (!standin.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standin.errorText()));
        return 1;
    }
    const QString tsql = QStandardPaths::findExecutable(QStringLiteral("tsql"));
    if (tsql.isEmpty()) {
        std::fprintf(stderr, "tsql (freetds-bin) is not installed\n");
        return 1;
    }
    {
        // This connection lives in its own scope, so it is gone before any timing starts.
        yorsabat::data::Connection setup;
        setup.setConnectionString(standin.oleDbConnectionString());
        yorsabat::data::Query query(setup, QStringLiteral("setup"));
        for (int i = 1; i <= databases; ++i) {
            query.setSql(QStringLiteral("CREATE DATABASE %1").arg(databaseName(i)));
            query.execSql();
        }
    }

    QTemporaryDir workDir; // the main window keeps its settings file there
    QDir::setCurrent(workDir.path());
    TRuZovi1 window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("127.0.0.1,%1").arg(standin.port()));
    window.findChild<QLineEdit *>(QStringLiteral("Edit8"))->setText(QStringLiteral("BENCH_%"));
    window.Button5Click();
    // Any other count means the filter matched more or fewer databases than were created, so the
    // per-database times would be divided wrongly.
    if (window.databaseList().count() != databases) {
        std::fprintf(stderr, "the list holds %d databases, not %d\n", window.databaseList().count(), databases);
        return 1;
    }
    window.editor().setText(QStringLiteral("SELECT 1"));
    // The bridge comes up once the accessibility bus has answered.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
        // This waits only when the always-on variable is set. It pumps events in 50 ms slices for
        // up to 5 s, so the rounds run with the bridge in the state that is printed.
        QElapsedTimer waiting;
        waiting.start();
        while (!QAccessible::isActive() && waiting.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::printf("platform %s, accessibility bridge %s\n", qPrintable(QGuiApplication::platformName()),
                QAccessible::isActive() ? "on" : "off");

    // The batch runner alone, over the same connection kind, with no window.
    yorsabat::data::Connection bareConnection;
    bareConnection.setConnectionString(standin.oleDbConnectionString());
    yorsabat::data::Query bareQuery(bareConnection, QStringLiteral("ADOQuery1"));
    yorsabat::run::ServerSharedQuery shared(bareQuery, bareConnection);
    yorsabat::plain::CheckList list;
    yorsabat::plain::Toggle off;
    yorsabat::plain::Editor editor;
    yorsabat::plain::StatusLine status;
    yorsabat::plain::BusyCursor busy;
    yorsabat::run::NoBatchProgress silent;
    // The plain ports take the place of the window's widgets, and the one Toggle fills both toggle
    // slots.
    yorsabat::run::BatchRunner bare(shared, {list, off, off, editor, status, busy, silent});
    editor.setText(QStringLiteral("SELECT 1"));
    // The connection is opened once, outside the rounds, so the runner's times leave out login
    // just as the window's do.
    bareConnection.open();

    std::vector<double> floorMs, windowMs, bareMs;
    for (int round = 0; round < rounds; ++round) {
        const double empty = tsqlSeconds(tsql, standin.port(), 0);
        const double full = tsqlSeconds(tsql, standin.port(), databases);
        // Subtracting the exit-only run leaves the cost of the statements alone. For example, a
        // full run of 1.30 s, an empty run of 0.10 s and 200 databases give 6.0 ms per database.
        floorMs.push_back((full - empty) * 1000.0 / databases);

        // Every row is checked again before each round, because the window's batch unchecks them
        // as it goes, as the test after the loop expects.
        for (int i = 0; i < window.databaseList().count(); ++i)
            window.databaseList().setChecked(i, true);
        QElapsedTimer clock;
        clock.start();
        window.BitBtn1Click();
        // nsecsElapsed keeps sub-millisecond resolution, since a per-database time can fall well
        // under 1 ms.
        windowMs.push_back(double(clock.nsecsElapsed()) / 1e6 / databases);

        // The list is refilled each round because the runner unchecks what it has run.
        list.clear();
        for (int i = 1; i <= databases; ++i)
            list.addChecked(databaseName(i));
        clock.restart();
        bare.run();
        bareMs.push_back(double(clock.nsecsElapsed()) / 1e6 / databases);
    }
    // Only the last round's state is checked here. Any row still checked means the window's batch
    // skipped or failed that database.
    for (int i = 0; i < window.databaseList().count(); ++i)
        if (window.databaseList().isChecked(i)) {
            std::fprintf(stderr, "the window's batch left %s checked\n", qPrintable(window.databaseList().itemText(i)));
            return 1;
        }

    const double floor = median(floorMs), viaWindow = median(windowMs), viaRunner = median(bareMs);
    std::printf("%d databases, USE + \"SELECT 1\" each, median of %d rounds (ms per database)\n", databases, rounds);
    std::printf("  floor: tsql, one session, statements from stdin   %.3f ms\n", floor);
    // A floor of zero or less prints 0 as the ratio rather than dividing by it.
    std::printf("  tool: batch through the main window (Başlat)      %.3f ms  (%.2f x floor)\n", viaWindow,
                floor > 0 ? viaWindow / floor : 0.0);
    std::printf("  tool: batch runner alone, no window               %.3f ms  (%.2f x floor)\n", viaRunner,
                floor > 0 ? viaRunner / floor : 0.0);
    return 0;
}
