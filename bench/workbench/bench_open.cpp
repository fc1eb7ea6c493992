// "Open" of a large result into the result window: seconds until the grids
// show rows, rows per second, and the process's peak memory against the
// result's raw size. Usage: bench_workbench_open [rows]  (default 1,000,000)
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "run/SharedQuery.h"
#include "workbench/Statements.h"
#include "results/ui/Unit2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <QTextStream>

#include <cstdio>

namespace {

// Kilobytes of a "VmRSS:" / "VmHWM:" line of /proc/self/status; 0 elsewhere.
long long procStatusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix(key);
    // A status line reads like "VmHWM:   123456 kB". The first word after the key is parsed, and
    // text that fails to parse gives 0.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The values' own size: 8 bytes per number or date, the UTF-8 bytes of texts.
long long rawBytes(const yorsabat::data::ResultSet &result)
{
    // Null values are skipped, and every field that is not text counts 8 bytes whatever its actual
    // type.
    long long bytes = 0;
    for (int c = 0; c < result.fieldCount(); ++c) {
        const bool text = result.field(c).type == yorsabat::data::FieldType::Text;
        for (std::int64_t r = 0; r < result.rowCount(); ++r) {
            if (result.isNull(r, c))
                continue;
            // Counts UTF-8 bytes, not characters, so a Turkish letter such as 'ş' adds 2.
            bytes += text ? result.asText(r, c).toUtf8().size() : 8;
        }
    }
    return bytes;
}

double mib(long long bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000L;

    yorsabat::testing::StandinServer::Options options;
    options.seedDemo = true;
    options.demoRows = int(rows);
    yorsabat::testing::StandinServer standin(options);
    QElapsedTimer seeding;
    seeding.start();
    if (!standin.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(standin.errorText()));
        return 1;
    }
    std::printf("stand-in seeded with %ld DEMHAR rows in %.1f s\n", rows, seeding.elapsed() / 1000.0);

    yorsabat::data::Connection connection;
    connection.setConnectionString(standin.oleDbConnectionString());
    connection.open();
    yorsabat::data::Query query(connection, QStringLiteral("ADOQuery1"));
    yorsabat::run::ServerSharedQuery shared(query, connection);
    // The SELECT names DEMHAR without a database, so the session's current database must be set
    // first.
    shared.execSql(QStringLiteral("USE VEZ_001_2024"));

    // The form is built on the same Query, so query.result() after the open is the result the
    // grids show.
    TForm2 form(query);
    yorsabat::plain::Editor editor;
    yorsabat::plain::StatusLine status;
    yorsabat::plain::BusyCursor busy;
    // open() reads the statement from the editor port, so its text must be set before the timed
    // call.
    yorsabat::workbench::Statements statements(shared, {editor, status, busy, form});
    editor.setText(QStringLiteral("SELECT DMHDEMKOD, DMHYIL, DMHKKEGFLAG, DMHDUZONCAKTIF1, DMHDUZONCAKTIF4, "
                                  "DMHDUZSONAKTIF4, DMHDUZONCBIRIK1, DMHDUZONCBIRIK4, DMHDUZSONBIRIK4, DMHAKTIFFARK1 "
                                  "FROM DEMHAR"));

    // Pending events are handled first, so the memory baseline is not taken with work still
    // queued.
    app.processEvents();
    const long long rssBefore = procStatusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    statements.open();
    // openMs stops when the result is stored. shownMs also includes handling events and painting
    // the form.
    const qint64 openMs = clock.elapsed();
    app.processEvents();
    form.grab(); // paints both grids with their first rows
    const qint64 shownMs = clock.elapsed();

    const yorsabat::data::ResultSet *result = query.result();
    const std::int64_t count = result ? result->rowCount() : 0;
    const long long peakKb = procStatusKb("VmHWM:");

    // Responsiveness: jump to the end and paint again.
    clock.restart();
    // Moving both scrollbars to their maximum and painting again measures how fast the grids reach
    // the last rows.
    form.cxGrid1DBTableView1()->verticalScrollBar()->setValue(form.cxGrid1DBTableView1()->verticalScrollBar()->maximum());
    form.DBGrid1()->verticalScrollBar()->setValue(form.DBGrid1()->verticalScrollBar()->maximum());
    app.processEvents();
    form.grab();
    const qint64 scrollMs = clock.elapsed();

    const long long raw = result ? rawBytes(*result) : 0;
    const long long stored = result ? (long long)result->storageBytes() : 0;
    // Growth is the peak minus the baseline. For example, a baseline of 80 MiB and a peak of 480
    // MiB give 400 MiB, which against 200 MiB of raw data prints 2.00 x raw.
    const long long grownKb = peakKb - rssBefore;
    std::printf("rows %lld, columns %d\n", (long long)count, result ? result->fieldCount() : 0);
    std::printf("open (query to stored result): %.2f s, %.0f rows/s\n", openMs / 1000.0,
                openMs > 0 ? count * 1000.0 / openMs : 0.0);
    std::printf("grid shows rows after:         %.2f s\n", shownMs / 1000.0);
    std::printf("scroll to the last row:        %.3f s\n", scrollMs / 1000.0);
    std::printf("raw size %.1f MiB, stored %.1f MiB, peak growth %.1f MiB (%.2f x raw), peak RSS %.1f MiB\n",
                mib(raw), mib(stored), grownKb / 1024.0, raw > 0 ? grownKb * 1024.0 / raw : 0.0, peakKb / 1024.0);
    return 0;
}
