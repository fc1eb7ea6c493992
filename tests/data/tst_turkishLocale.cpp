// Connecting on a Turkish desktop: CTest runs this under LC_ALL=tr_TR.UTF-8,
// as the tool runs for its users.
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ResultSet.h"
#include "core/ProcessLocale.h"
#include "tests/support/StandinServer.h"

#include <QtTest>

#include <clocale>

using namespace yorsabat;

class TurkishLocaleTest : public QObject
{
    Q_OBJECT
private slots:
    void connectsAndKeepsTurkishText();
};

void TurkishLocaleTest::connectsAndKeepsTurkishText()
{
    // The application object has taken the environment's locale, as the
    // program's own does before it neutralises the C library's.
#ifdef _WIN32
    // Windows' C runtime does not take the user's locale by itself: as a
    // library that did.
    QVERIFY(std::setlocale(LC_ALL, "Turkish_Turkey.1254"));
#else
    QVERIFY2(QByteArray(std::setlocale(LC_CTYPE, nullptr)).startsWith("tr_TR"),
             "the tr_TR.UTF-8 locale is missing (scripts/install-packages.sh generates it)");
#endif
    useNeutralCLibraryLocale();
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(",")); // the windows still read Turkish

    testing::StandinServer::Options options;
    options.seedDemo = true;
    testing::StandinServer server(options);
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    data::Connection connection;
    connection.setConnectionString(server.oleDbConnectionString());
    connection.open();
    QVERIFY(connection.isOpen());

    const QString letters = QStringLiteral("ğüşıöç ĞÜŞİÖÇ");
    data::Query query(connection, QStringLiteral("ADOQuery1"));
    query.setSql(QStringLiteral("SELECT N'%1' AS T, 1.5 AS D").arg(letters));
    query.open();
    QCOMPARE(query.result()->asText(0, 0), letters);
    QCOMPARE(query.result()->asText(0, 1), QStringLiteral("1.5"));
}

QTEST_GUILESS_MAIN(TurkishLocaleTest)
#include "tst_turkishLocale.moc"
