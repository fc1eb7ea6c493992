// The whole detailed report on a large demo database, from the query to the
// renamed workbook, beside its two halves measured apart in the same run:
// fetching its rows (the query opened alone) and writing its workbook (the
// same rows written again). Repetitions alternate the three, the whole report
// first (the first repetition's peak is a fresh process's), medians are
// printed, with the process's peak memory during each; then the asset view
// showing those rows (only the visible rows are measured and fitted).
//
//   bench_reports_run [DEMHAR rows] [repetitions]   default 100000, 3

#include "reports/AssetWorkbook.h"
#include "reports/ui/Forms3.h"
#include "reports/ReportQueries.h"
#include "reports/ReportRun.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace yorsabat;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void resetPeak()
{
#ifdef __GLIBC__
    malloc_trim(0); // what the last measurement freed leaves the resident set
#endif
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

double mib(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

struct NoView : reports::AssetView
{
    void showView() override {}
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const long rows = app.arguments().size() > 1 ? app.arguments()[1].toLong() : 100000;

    testing::StandinServer::Options options;
    options.seedDemo = true;
    options.demoRows = int(rows);
    testing::StandinServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    data::Connection connection;
    connection.setConnectionString(server.oleDbConnectionString());
    data::Query adoQuery1(connection, QStringLiteral("ADOQuery1"));
    data::Query adoQuery11(connection, QStringLiteral("ADOQuery11"));
    adoQuery1.setSql(QStringLiteral("USE VEZ_001_2024"));
    adoQuery1.execSql();

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    plain::Editor editor;
    plain::TextBox year(QStringLiteral("2024"));
    plain::Toggle detailedBox, summaryBox;
    detailedBox.checked = true; // the current database only, no window
    NoView view;
    reports::ReportControls controls{editor,     year,       detailedBox,         summaryBox,
                                     adoQuery11, connection, [] { return true; }, view};

    const int repetitions = app.arguments().size() > 2 ? std::max(1, app.arguments()[2].toInt()) : 3;
    const QString path = dir.filePath(QStringLiteral("VEZ_001_2024_Detay.xlsx"));
    std::vector<double> whole, wholePeak, wholeGrowth, fetch, fetchPeak, write, writePeak, firstRow;
    double firstBefore = 0, firstPeak = 0;
    long long reportRows = 0;
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        // The whole report, from the query to the renamed file; first, so
        // that the first repetition's peak is a fresh process's, as a user's
        // first report.
        adoQuery11.close();
        resetPeak();
        const double before = mib("VmRSS:");
        timer.start();
        reports::runReport(reports::ReportKind::Detailed, controls);
        whole.push_back(double(timer.nsecsElapsed()) / 1e9);
        wholePeak.push_back(mib("VmHWM:"));
        wholeGrowth.push_back(wholePeak.back() - before);
        if (r == 0) {
            firstBefore = before;
            firstPeak = wholePeak.back();
        }
        reportRows = static_cast<long long>(adoQuery11.result()->rowCount());

        // The fetch alone: the report's query opened in the same database.
        adoQuery11.close();
        resetPeak();
        adoQuery11.setSql(reports::detailedReportQuery(year.text()));
        timer.start();
        double firstRowSeconds = -1;
        adoQuery11.open([&](const data::ResultSet &) {
            if (firstRowSeconds < 0)
                firstRowSeconds = double(timer.nsecsElapsed()) / 1e9;
        });
        fetch.push_back(double(timer.nsecsElapsed()) / 1e9);
        firstRow.push_back(firstRowSeconds);
        fetchPeak.push_back(mib("VmHWM:"));

        // The write alone: the rows just fetched, written again.
        resetPeak();
        timer.start();
        reports::writeAssetWorkbook(*adoQuery11.result(), dir.filePath(QStringLiteral("again.xlsx")));
        write.push_back(double(timer.nsecsElapsed()) / 1e9);
        writePeak.push_back(mib("VmHWM:"));
    }
    const double slower = std::max(median(fetch), median(write));
    std::printf("detailed report, %ld DEMHAR rows in VEZ_001_2024: %lld report rows, %.1f MiB workbook\n", rows,
                reportRows, double(QFileInfo(path).size()) / (1024.0 * 1024.0));
    std::printf("medians of %d repetitions, each alternating the three (load average %s)\n", repetitions,
                [] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readAll().left(14).trimmed() : QByteArray("?");
                }()
                    .constData());
    std::printf("  fetch alone (query opened)   %7.2f s   peak %6.1f MiB; the first rows came after %.2f s\n",
                median(fetch), median(fetchPeak), median(firstRow));
    std::printf("  write alone (same rows)      %7.2f s   peak %6.1f MiB\n", median(write), median(writePeak));
    std::printf("  whole report, query to file  %7.2f s   peak %6.1f MiB, %.1f MiB above where it started"
                " (rows held %.1f MiB)\n",
                median(whole), median(wholePeak), median(wholeGrowth),
                double(adoQuery11.result()->storageBytes()) / (1024.0 * 1024.0));
    std::printf("    in a fresh process (the first repetition): peak %.1f MiB, %.1f MiB before\n", firstPeak,
                firstBefore);
    std::printf("  whole / slower half          %7.2f x\n", slower > 0 ? median(whole) / slower : 0.0);
    // No row can be written before the query gives its first one.
    const double bound = std::max(median(fetch), median(firstRow) + median(write));
    std::printf("  whole / (first rows + write) %7.2f x   (%.2f s: no row is written before it is read)\n",
                bound > 0 ? median(whole) / bound : 0.0, bound);

    // The asset view over the same rows.
    TForm3 form(adoQuery11);
    form.resize(1280, 700);
    timer.restart();
    form.showView();
    (void)QTest::qWaitForWindowExposed(&form);
    QApplication::processEvents();
    const double showSeconds = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    QScrollBar *bar = form.cxGrid1()->verticalScrollBar();
    for (int step = 0; step < 50; ++step) {
        bar->setValue(bar->maximum() * step / 49);
        QApplication::processEvents();
    }
    const double scrollSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("  asset view: shown in %.3f s; 50 jumps from top to bottom in %.3f s\n", showSeconds, scrollSeconds);
    return 0;
}
