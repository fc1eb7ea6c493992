// The command line's arguments: what each option sets, and the mistakes
// refused before anything is touched.
#include "cli/Arguments.h"

#include <QtTest>

using namespace yorsabat::cli;

// Data-driven Qt test: each _data slot fills a table of rows, and the slot of the same name runs
// once per row.
class ArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void helpShowsAnExampleForEveryOption();
};

namespace {
// The smallest argument list that parseArguments accepts for a run; rows append to it or cut from
// it.
const QStringList kMinimal = {
    QStringLiteral("--server"),    QStringLiteral("127.0.0.1,1433"), QStringLiteral("--user"), QStringLiteral("sa"),
    QStringLiteral("--databases"), QStringLiteral("VEZ_%_2024"),     QStringLiteral("--file"), QStringLiteral("x.sql")};

// The fields that tell one parse from another, as a text.
QString summary(const Arguments &a)
{
    // Fields join with '/' in a fixed order, flags and numbers as digits and empty texts as
    // nothing; in the defaults row the four empty file options show as the run of five slashes
    // before the prefix.
    return QStringList{a.servers.join(QLatin1Char('|')),
                       a.user,
                       a.databases,
                       a.scriptFile,
                       QString::number(a.parallel),
                       QString::number(a.continueOnError),
                       QString::number(a.transaction),
                       QString::number(a.noGo),
                       a.logFile,
                       a.resultFile,
                       a.ledgerFile,
                       a.iniFile,
                       a.connectionPrefix,
                       QString::number(a.yes),
                       QString::number(a.dryRun),
                       QString::number(a.help)}
        .join(QLatin1Char('/'));
}
} // namespace

void ArgumentsTest::accepted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString prefix = Arguments::kDefaultConnectionPrefix;
    // Extra arguments come after kMinimal, so a repeated option there overrides its earlier value,
    // as the row replacing sa shows.
    const auto row = [&](const char *name, const QStringList &extra, const QString &expected) {
        QTest::newRow(name) << kMinimal + extra << expected;
    };
    row("defaults", {}, "127.0.0.1,1433/sa/VEZ_%_2024/x.sql/1/0/0/0/////" + prefix + "/0/0/0");
    row("every option",
        {"--parallel", "8", "--continue-on-error", "--transaction", "--no-go", "--log", "run.xlsx", "--result",
         "rows.CSV", "--resume", "ledger.csv", "--yes", "--dry-run"},
        "127.0.0.1,1433/sa/VEZ_%_2024/x.sql/8/1/1/1/run.xlsx/rows.CSV/ledger.csv//" + prefix + "/1/1/0");
    // Servers accumulate in the given order and print joined by '|', whether given in the spaced
    // or the = form.
    row("servers repeat, in order", {"--server", ".\\VEZ", "--server=db2\\YIL"},
        "127.0.0.1,1433|.\\VEZ|db2\\YIL/sa/VEZ_%_2024/x.sql/1/0/0/0/////" + prefix + "/0/0/0");
    // An empty value is accepted for --connection-prefix, unlike --user= among the refused rows.
    row("option=value and an empty prefix", {"--parallel=3", "--connection-prefix="},
        "127.0.0.1,1433/sa/VEZ_%_2024/x.sql/3/0/0/0//////0/0/0");
    row("a later value wins", {"--user", "yonetici"},
        "127.0.0.1,1433/yonetici/VEZ_%_2024/x.sql/1/0/0/0/////" + prefix + "/0/0/0");
    // With --ini and without --server and --user, both of those fields stay empty; --databases may
    // name a list file with a leading @.
    QTest::newRow("--ini stands for server and user")
        << QStringList{"--ini", "Yorsabat.INI", "--databases", "@liste.txt", "--file", "x.sql"}
        << "//@liste.txt/x.sql/1/0/0/0////Yorsabat.INI/" + prefix + "/0/0/0";
    // The script file is optional under --dry-run.
    QTest::newRow("--dry-run needs no script")
        << QStringList{"--server", "s", "--user", "u", "--databases", "VEZ%", "--dry-run"}
        << "s/u/VEZ%//1/0/0/0/////" + prefix + "/0/1/0";
    // --help is accepted with none of the otherwise required options.
    QTest::newRow("--help alone") << QStringList{"--help"} << "////1/0/0/0/////" + prefix + "/0/0/1";
}

void ArgumentsTest::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const ParsedArguments parsed = parseArguments(arguments);
    // On failure the parser's error text is shown.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(summary(parsed.arguments), expected);
}

void ArgumentsTest::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errorHolds");
    // Drops the named option and the value after it from kMinimal; each name passed here occurs in
    // that list.
    const auto without = [](const QString &option) {
        QStringList a = kMinimal;
        const qsizetype at = a.indexOf(option);
        a.remove(at, 2);
        return a;
    };
    QTest::newRow("no server") << without("--server") << "--server";
    QTest::newRow("no user") << without("--user") << "--user";
    QTest::newRow("no databases") << without("--databases") << "--databases";
    QTest::newRow("no script") << without("--file") << "--file";
    // Passwords are refused in every spelling given here, and the error must mention
    // YORSABAT_PASSWORD.
    QTest::newRow("a password option") << kMinimal + QStringList{"--password", "vqx"} << "YORSABAT_PASSWORD";
    QTest::newRow("-p") << kMinimal + QStringList{"-p", "vqx"} << "YORSABAT_PASSWORD";
    QTest::newRow("--password=") << kMinimal + QStringList{"--password=vqx"} << "YORSABAT_PASSWORD";
    QTest::newRow("unknown option") << kMinimal + QStringList{"--paralel", "2"} << "bilinmeyen seçenek: --paralel";
    QTest::newRow("stray word") << kMinimal + QStringList{"extra.sql"} << "beklenmeyen argüman: extra.sql";
    QTest::newRow("value missing at the end") << kMinimal + QStringList{"--log"} << "--log bir değer ister";
    QTest::newRow("empty value") << kMinimal + QStringList{"--user="} << "--user boş olamaz";
    QTest::newRow("parallel 0") << kMinimal + QStringList{"--parallel", "0"} << "--parallel 1 ile 8";
    QTest::newRow("parallel 9") << kMinimal + QStringList{"--parallel", "9"} << "--parallel 1 ile 8";
    QTest::newRow("parallel not a number") << kMinimal + QStringList{"--parallel", "dört"} << "--parallel 1 ile 8";
    // The file kind is checked: run.txt is refused for --log while run.xlsx is accepted above, and
    // rows.CSV is accepted for --result in capitals.
    QTest::newRow("log of another kind") << kMinimal + QStringList{"--log", "run.txt"} << "--log dosyası";
    QTest::newRow("result of another kind") << kMinimal + QStringList{"--result", "rows.xls"} << "--result dosyası";
    QTest::newRow("a flag given a value") << kMinimal + QStringList{"--yes=no"} << "--yes değer almaz";
    // Servers are compared without regard to case; the error quotes the second spelling.
    QTest::newRow("a server twice, in other letters")
        << kMinimal + QStringList{"--server", "DB1\\VEZ", "--server", "db1\\vez"}
        << "aynı sunucu iki kez verildi: db1\\vez";
    QTest::newRow("@ without a file") << kMinimal + QStringList{"--databases", "@"} << "dosya adı";
}

void ArgumentsTest::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorHolds);
    const ParsedArguments parsed = parseArguments(arguments);
    QVERIFY(!parsed.ok());
    // Only a fragment must occur in the error, so the full message may carry more.
    QVERIFY2(parsed.error.contains(errorHolds), qPrintable(parsed.error));
}

void ArgumentsTest::helpShowsAnExampleForEveryOption()
{
    const QString help = helpText();
    const QStringList lines = help.split(QLatin1Char('\n'));
    for (const char *option :
         {"--server", "--user", "--databases", "--file", "--parallel", "--continue-on-error", "--transaction",
          "--no-go", "--log", "--result", "--resume", "--ini", "--connection-prefix", "--yes", "--dry-run"}) {
        // Each option needs a line where the example marker is followed directly by that option's
        // name.
        const bool exampled = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains(QStringLiteral("Örnek: ") + QLatin1String(option));
        });
        QVERIFY2(exampled, option);
    }
    QVERIFY(help.contains(QLatin1String("YORSABAT_PASSWORD")));
    QVERIFY(help.contains(QLatin1String("130")));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ArgumentsTest)
#include "tst_arguments.moc"
