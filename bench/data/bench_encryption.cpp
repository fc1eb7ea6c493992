// What encryption costs: connect and a 200,000-row fetch through the data
// layer (Connection, Query::open) against the stand-in, in clear beside the
// login encrypted and everything encrypted with the certificate checked.
//
//   bench_server_encryption [--rows N] [--runs N]

#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "core/Error.h"
#include "tests/support/StandinServer.h"
#include "tests/support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace yorsabat;
using namespace yorsabat::data;
using namespace yorsabat::data;
using testing::StandinServer;
using testing::TestCertificates;

namespace {

// Sorts a copy and returns its middle element; with an even count it returns the upper of the two
// middle values. For example, {4,1,3,2} sorts to {1,2,3,4} and gives values[2] = 3. An empty
// vector gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Medians for one case, in the units the table prints: connect in milliseconds, fetch in seconds.
struct Figures
{
    double connectMs = 0;
    double fetchSeconds = 0;
};

Figures measure(const QString &prefix, quint16 port, int rows, int runs)
{
    // A recursive CTE yields x = 1..rows, so rows = 3 gives three rows with x = 1, 2, 3. Each row
    // has three columns: x itself, a text made by concatenation, and x * 1.25.
    const QString query =
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                       "SELECT x AS no, char(199, 97, 287, 114, 305) || x AS ad, x * 1.25 AS tutar FROM c")
            .arg(rows);
    std::vector<double> connects, fetches;
    for (int run = 0; run < runs; ++run) {
        Connection connection;
        connection.setConnectionString(prefix
                                       + QStringLiteral("User ID=sa;Password=vqx;Data Source=127.0.0.1,%1").arg(port));
        QElapsedTimer timer;
        timer.start();
        connection.open();
        // nsecsElapsed() / 1e6 turns nanoseconds into milliseconds.
        connects.push_back(timer.nsecsElapsed() / 1e6);
        Query q(connection, QStringLiteral("ADOQuery1"));
        q.setSql(query);
        timer.restart();
        q.open();
        fetches.push_back(timer.nsecsElapsed() / 1e9);
        // Checking the row count keeps a short or empty fetch from passing as a fast one. The
        // Error thrown here aborts the case and is caught in main.
        if (q.result()->rowCount() != rows)
            throw Error(QStringLiteral("%1 rows instead of %2").arg(q.result()->rowCount()).arg(rows));
    }
    return {median(connects), median(fetches)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rows = 200000, runs = 3;
    const QStringList args = app.arguments();
    // The loop stops one short of the end, so args[i + 1] always exists and a trailing flag
    // without a value is ignored. A non-numeric value reads as 0; --runs is raised to at least 1
    // so median() has a value, but --rows is taken as given.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1StringView("--rows"))
            rows = args[i + 1].toInt();
        else if (args[i] == QLatin1StringView("--runs"))
            runs = std::max(1, args[i + 1].toInt());
    }
    TestCertificates certificates;
    if (!certificates.make()) {
        std::fprintf(stderr, "%s\n", qPrintable(certificates.errorText()));
        return 1;
    }
    qputenv("SSL_CERT_FILE", QFile::encodeName(certificates.authority()));

    const QString prefix = QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;");
    struct Case
    {
        const char *label;
        QString mode;
        QString prefix;
    };
    // The first two cases share a connection string and differ only in the server's mode. The
    // third adds "Use Encryption for Data=True" against the same offering server.
    const Case cases[] = {
        {"in clear (server without encryption)", QStringLiteral("off"), prefix},
        {"login encrypted (the default)", QStringLiteral("offered"), prefix},
        {"all encrypted, certificate checked", QStringLiteral("offered"),
         prefix + QStringLiteral("Use Encryption for Data=True;")},
    };
    std::printf("%d rows x 3 columns, median of %d runs\n", rows, runs);
    std::printf("%-40s %12s %12s %14s\n", "connection", "connect ms", "fetch s", "rows/s");
    for (const Case &c : cases) {
        StandinServer server(
            StandinServer::Options{false, 0, certificates.standinArguments(c.mode, c.mode == "off" ? "" : "trusted")});
        if (!server.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(server.errorText()));
            return 1;
        }
        // An Error in any run names the case on stderr and ends the program with status 1, so
        // later cases are not measured.
        try {
            const Figures f = measure(c.prefix, server.port(), rows, runs);
            std::printf("%-40s %12.1f %12.2f %14.0f\n", c.label, f.connectMs, f.fetchSeconds, rows / f.fetchSeconds);
        } catch (const Error &e) {
            std::fprintf(stderr, "%s: %s\n", c.label, qPrintable(e.message()));
            return 1;
        }
    }
    return 0;
}
