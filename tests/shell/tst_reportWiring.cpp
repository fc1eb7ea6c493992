// The report commands as the main window runs them: its buttons' handlers,
// its batch, its error wrapper and the asset view created beside it.
#include "tests/reports/WorkbookReader.h"

#include "reports/ui/Forms3.h"
#include "reports/ReportCommands.h"
#include "reports/ReportQueries.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "shell/Unit1.h"
#include "run/RunLog.h"
#include "run/ui/RunLogWindow.h"
#include "workbench/ui/WorkbenchCommands.h"
#include "tests/support/StandinServer.h"

#include <QCheckBox>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace yorsabat;

namespace {

struct RecordedErrors : ErrorReporter
{
    QStringList messages;
    void showError(const QString &message) override { messages << message; }
};

} // namespace

class ReportWiringTest : public QObject
{
    Q_OBJECT

private slots:
    void summaryPerCompanyThenDetailedWithView();
    void errorInTheBatchEndsTheCommand();
    void runLogNamesReportsAndShowsItselfOnFailures();

private:
    struct Window;
};

// The main window with Form3 beside it, connected to a demo instance, in a
// fresh working directory.
struct ReportWiringTest::Window
{
    QTemporaryDir dir;
    QString previousDir = QDir::currentPath();
    testing::StandinServer server{[] {
        testing::StandinServer::Options options;
        options.seedDemo = true;
        return options;
    }()};
    std::unique_ptr<TRuZovi1> main;
    std::unique_ptr<TForm3> form3;
    RecordedErrors errors;

    bool start()
    {
        QDir::setCurrent(dir.path());
        if (!server.start())
            return false;
        main = std::make_unique<TRuZovi1>();
        form3 = std::make_unique<TForm3>(main->ADOQuery11());
        main->reports().setAssetView(form3.get());
        main->setErrorReporter(&errors);
        main->ADOConnection1().setConnectionString(server.oleDbConnectionString());
        main->ADOConnection1().open();
        main->yearBox().setText(u"2024"_qs);
        return true;
    }
    ~Window()
    {
        form3.reset();
        main.reset();
        QDir::setCurrent(previousDir);
    }
    void check(const char *box, bool on) { main->findChild<QCheckBox *>(QLatin1String(box))->setChecked(on); }
    QStringList files() const { return QDir(dir.path()).entryList({u"*.xlsx"_qs}, QDir::Files, QDir::Name); }
};

void ReportWiringTest::summaryPerCompanyThenDetailedWithView()
{
    Window w;
    QVERIFY2(w.start(), qPrintable(w.server.errorText()));
    w.main->databaseList().clear();
    w.main->databaseList().addChecked(u"VEZ_001_2024"_qs);
    w.main->databaseList().addChecked(u"VEZ_002_2024"_qs);
    w.main->editor().setText(u"SELECT 1"_qs);
    w.check("CheckBox3", true);

    w.main->BitBtn1Click(); // "Başlat"
    QCOMPARE(w.errors.messages, QStringList());
    QCOMPARE(w.files(), (QStringList{u"VEZ_001_2024_Ozet.xlsx"_qs, u"VEZ_002_2024_Ozet.xlsx"_qs}));
    QVERIFY(!w.form3->isVisible());
    // The run log's last row says how many workbooks were written, and where.
    const run::RunLog &log = w.main->workbench().runLog();
    QVERIFY(log.size() > 0);
    QCOMPARE(log.at(log.size() - 1).what, u"Başlat"_qs);
    QCOMPARE(log.at(log.size() - 1).messages,
             u"2 çalışma kitabı yazıldı: "_qs + QDir::toNativeSeparators(QDir(w.dir.path()).canonicalPath()));
    const WorkbookContents summary = readWorkbook(w.dir.filePath(u"VEZ_001_2024_Ozet.xlsx"_qs));
    QVERIFY2(summary.error.isEmpty(), qPrintable(summary.error));
    QCOMPARE(summary.rows.size(), 41);

    // "Demirbaş Detaylı" with its box unchecked: nothing left checked, so the
    // report runs in the current database and the asset view shows it.
    w.check("CheckBox3", false);
    w.main->DEMDetayli();
    QCOMPARE(w.errors.messages, QStringList());
    QCOMPARE(w.files(),
             (QStringList{u"VEZ_001_2024_Ozet.xlsx"_qs, u"VEZ_002_2024_Detay.xlsx"_qs, u"VEZ_002_2024_Ozet.xlsx"_qs}));
    QVERIFY(w.form3->isVisible());
    const int rows = int(w.main->ADOQuery11().result()->rowCount());
    QVERIFY(rows > 0);
    QCOMPARE(w.form3->cxGrid1()->model()->rowCount(), rows);
    QCOMPARE(w.main->editor().text(), reports::detailedReportQuery(u"2024"_qs));
    const WorkbookContents detailed = readWorkbook(w.dir.filePath(u"VEZ_002_2024_Detay.xlsx"_qs));
    QCOMPARE(int(detailed.rows.size()) - 1, rows);
}

void ReportWiringTest::errorInTheBatchEndsTheCommand()
{
    Window w;
    QVERIFY2(w.start(), qPrintable(w.server.errorText()));
    w.main->databaseList().clear();
    w.main->databaseList().addChecked(u"VEZ_003_2024"_qs);
    w.main->databaseList().addChecked(u"PERSONEL_TAKIP"_qs); // no fixed-asset tables
    w.check("CheckBox3", true);

    // The batch runs the detailed query (now in the editor) and the summary
    // report in each; the second database fails, and the command ends there.
    w.main->DEMDetayli();
    QCOMPARE(w.errors.messages.size(), 1);
    QCOMPARE(w.files(), QStringList{u"VEZ_003_2024_Ozet.xlsx"_qs});
    QVERIFY(!w.form3->isVisible());
    QVERIFY(!w.main->databaseList().isChecked(0));
    QVERIFY(w.main->databaseList().isChecked(1));
}

void ReportWiringTest::runLogNamesReportsAndShowsItselfOnFailures()
{
    Window w;
    QVERIFY2(w.start(), qPrintable(w.server.errorText()));
    run::RunOptions options;
    options.continueOnError = true;
    w.main->workbench().batch.setOptions(options);
    w.main->databaseList().clear();
    w.main->databaseList().addChecked(u"VEZ_003_2024"_qs);
    w.main->databaseList().addChecked(u"PERSONEL_TAKIP"_qs); // no fixed-asset tables
    w.main->databaseList().addChecked(u"VEZ_004_2024"_qs);
    w.main->editor().setText(u"SELECT 1"_qs);
    w.check("CheckBox3", true);

    w.main->BitBtn1Click();
    QCOMPARE(w.errors.messages,
             QStringList{u"2 veritabanı tamamlandı, 1 veritabanında hata.\nAyrıntılar: Çalıştır > Çalışma günlüğü"_qs});
    QVERIFY(w.main->workbench().runLogWindow().isVisible());
    QCOMPARE(w.files(), (QStringList{u"VEZ_003_2024_Ozet.xlsx"_qs, u"VEZ_004_2024_Ozet.xlsx"_qs}));

    // The editor's text under its first line, each report under its name;
    // from the second database on the editor holds the summary query.
    const run::RunLog &log = w.main->workbench().runLog();
    QStringList rows;
    for (qsizetype i = 0; i < log.size(); ++i)
        rows << log.at(i).database + u' ' + log.at(i).what.left(15) + u' ' + log.at(i).resultText().left(5);
    QCOMPARE(rows, (QStringList{u"VEZ_003_2024 SELECT 1 Tamam"_qs, u"VEZ_003_2024 Demirbaş Özet Tamam"_qs,
                                u"PERSONEL_TAKIP SELECT D.DMKKOD Hata:"_qs, u"VEZ_004_2024 SELECT D.DMKKOD Tamam"_qs,
                                u"VEZ_004_2024 Demirbaş Özet Tamam"_qs, u"VEZ_004_2024 Başlat Tamam"_qs}));
    QCOMPARE(log.at(log.size() - 1).messages.left(24), u"2 çalışma kitabı yazıldı"_qs);
    QVERIFY(w.main->databaseList().isChecked(1));
    QVERIFY(!w.main->databaseList().isChecked(0) && !w.main->databaseList().isChecked(2));
}

QTEST_MAIN(ReportWiringTest)
#include "tst_reportWiring.moc"
