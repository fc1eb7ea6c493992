/*
 * Tests how run options are loaded from and saved to the settings file, and the start confirmation
 * text. A missing file gives default options, and loading does not create it. Saving leaves an
 * existing login section byte for byte at the front of the file. Out-of-range or unreadable values
 * load as defaults, except a count above the limit, which is capped. Each file test works inside
 * its own QTemporaryDir.
 */
#include "core/SettingsFile.h"
#include "run/RunOptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;

// Needed so RunOptions can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(RunOptions)

class RunOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithoutFile();
    void roundTripKeepsTheLoginSection();
    void unreadableValuesGiveDefaults_data();
    void unreadableValuesGiveDefaults();
    void confirmationNamesTheFirstThree();
};

void RunOptionsTest::defaultsWithoutFile()
{
    QTemporaryDir dir;
    const SettingsFile file(dir.filePath(QStringLiteral("Yorsabat.INI")));
    const RunOptions options = loadRunOptions(file);
    // The defaults that matter elsewhere are spelled out: splitting at GO is on and one connection
    // is used.
    QCOMPARE(options, RunOptions{});
    QVERIFY(options.splitAtGo);
    QCOMPARE(options.parallelConnections, 1);
    // Loading only reads; it must not create the file as a side effect.
    QVERIFY(!QFile::exists(file.path()));
}

void RunOptionsTest::roundTripKeepsTheLoginSection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Yorsabat.INI"));
    // CR LF endings and a backslash are kept on purpose: the saved file must still begin with
    // exactly these bytes.
    const QByteArray login("[MSSQL]\r\nSunucu=.\\VEZ\r\nKullanici=sa\r\nNO=2024\r\n");
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(login);
    }
    const SettingsFile file(path);
    RunOptions options;
    options.continueOnError = true;
    options.transactionPerDatabase = true;
    options.splitAtGo = false;
    options.confirmBeforeStart = true;
    options.parallelConnections = 4;
    saveRunOptions(file, options);

    QCOMPARE(loadRunOptions(file), options);
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The saved options may only follow the login section; its bytes, endings included, must be
    // unchanged.
    QVERIFY(in.readAll().startsWith(login));
    QCOMPARE(file.read(u"MSSQL", u"NO", QString()), QStringLiteral("2024"));
}

void RunOptionsTest::unreadableValuesGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<RunOptions>("expected");

    RunOptions eight;
    eight.parallelConnections = 8;
    RunOptions one;
    // 32 comes back as 8, so an over-large count is capped rather than reset, while 0 falls back
    // to the default of one.
    QTest::newRow("count above the limit") << QByteArray("ParalelBaglanti=32\r\n") << eight;
    QTest::newRow("count below one") << QByteArray("ParalelBaglanti=0\r\n") << one;
    // A count that is not a number, a flag that is not a number and an empty value all load as
    // defaults.
    QTest::newRow("not numbers") << QByteArray("ParalelBaglanti=dört\r\nGoSatirindaBol=evet\r\nHatadaDevam=\r\n")
                                 << one;
}

void RunOptionsTest::unreadableValuesGiveDefaults()
{
    QFETCH(QByteArray, section);
    QFETCH(RunOptions, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Yorsabat.INI"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The section header is written first so that each row's lines are read from that section.
        out.write("[Calistir]\r\n" + section);
    }
    QCOMPARE(loadRunOptions(SettingsFile(path)), expected);
}

void RunOptionsTest::confirmationNamesTheFirstThree()
{
    // With five names only the first three are listed, with the total of 5; with two names every
    // name is listed and there is no "ilk üçü" prefix.
    QCOMPARE(confirmationQuestion({"VEZ_001_2024", "VEZ_002_2024", "VEZ_003_2024", "VEZ_004_2024", "VEZ_005_2024"}),
             QStringLiteral("Düzenleyicideki SQL 5 veritabanında çalıştırılacak "
                            "(ilk üçü: VEZ_001_2024, VEZ_002_2024, VEZ_003_2024). Devam edilsin mi?"));
    QCOMPARE(confirmationQuestion({"VEZ_001_2024", "VEZ ARŞİV"}),
             QStringLiteral("Düzenleyicideki SQL 2 veritabanında çalıştırılacak (VEZ_001_2024, VEZ ARŞİV). "
                            "Devam edilsin mi?"));
}

// No QApplication is needed, since nothing here uses widgets or an event loop.
QTEST_APPLESS_MAIN(RunOptionsTest)
#include "tst_runOptions.moc"
