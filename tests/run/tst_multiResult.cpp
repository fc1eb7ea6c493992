// "Seçili veritabanlarında aç" against the stand-in: the rows of several
// databases in one grid, the databases left out and why, Cancel, the
// connection's database afterwards, and the grid saved and read back.
#include "core/Error.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "tests/reports/WorkbookReader.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/StandinServer.h"
#include "run/BatchProgress.h"
#include "run/CombinedResult.h"
#include "run/CombinedResultFiles.h"
#include "core/FileDialogs.h"
#include "run/MultiResultRunner.h"
#include "run/ui/MultiResultWindow.h"
#include "run/RunLog.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QScrollBar>
#include <QHeaderView>
#include <QTableView>

using namespace yorsabat;
using namespace yorsabat::data;
using namespace yorsabat::run;
using data::FieldInfo;
using data::FieldType;
using data::ResultSet;

namespace {

// Every row of the combined grid as its shown texts.
QList<QStringList> gridRows(const CombinedResult &combined)
{
    // Each row as its shown texts, the database column first.
    QList<QStringList> rows;
    for (int r = 0; r < combined.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < combined.columnCount(); ++c)
            cells.append(combined.index(r, c).data().toString());
        rows.append(cells);
    }
    return rows;
}

// Presses Cancel while database `number` runs: the statement is stopped at
// the server, as the progress window's "İptal" does.
class CancelDuring : public BatchProgress
{
public:
    // Keeps a reference to the connection, which must outlive this object.
    CancelDuring(data::Connection &connection, int number) : m_connection(connection), m_number(number) {}
    void begin(int) override {}
    // Never asks for a Cancel itself; the stop comes only from the connection's cancel().
    bool cancelRequested() override { return false; }
    void databaseStarting(int number, int, const QString &) override
    {
        // When the chosen database starts, cancel() is queued 300 ms later. It fires only while
        // the event loop runs during the statement, which the test's one-second WAITFOR allows.
        if (number == m_number)
            QTimer::singleShot(300, [this] { m_connection.cancel(); });
    }
    void end() override {}

private:
    data::Connection &m_connection;
    int m_number;
};

class AnswerSave : public FileDialogs
{
public:
    QString answer;
    // Opening always answers "no file"; saving answers whatever the test put in answer.
    std::optional<QString> openFileName(const QString &) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString &) override { return answer; }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Gives empty bytes when the file cannot be opened, so the checks that follow fail instead of
    // reading nothing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class MultiResultTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void databasesCombinedOthersLeftOut();
    void cancelKeepsWhatCameAndGoesBack();
    void emptyTextRefusedBeforeAnything();
    void savedGridReadsBack();
    void csvKeepsFormulasTextAndNumbersAsThey();
    void decimalsStayExact_data();
    void decimalsStayExact();
    void numbersTooLongForASheetGoAsText();
    void windowShowsRowsAndErrors();
    void gridReachesRowsOutOfSight_data();
    void gridReachesRowsOutOfSight();

private:
    // Started once for all tests.
    testing::StandinServer m_standin;
    // The user's connection that every test runs over; init resets its database to VTX each time.
    std::unique_ptr<data::Connection> m_connection;
    // The checked databases, in the order the runner visits them.
    plain::CheckList m_list;
    // Holds the saved workbooks and CSV files for this test object.
    QTemporaryDir m_dir;
};

// Three databases with the same table (one with its columns in another
// order), one whose table has other columns, one without the table, and one
// that is not checked.
void MultiResultTest::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorText()));
    m_connection = std::make_unique<data::Connection>();
    m_connection->setConnectionString(m_standin.oleDbConnectionString());
    data::Query setup(*m_connection, QStringLiteral("setup"));
    // One query is reused for every setup statement, so each USE stays in force for the statements
    // after it.
    const auto exec = [&](const QString &sql) {
        setup.setSql(sql);
        setup.execSql();
    };
    const QString table =
        QStringLiteral("CREATE TABLE T (KOD int, AD nvarchar(30), TUTAR decimal(18,2), TARIH datetime)");
    // VTC is created with no table, so SELECT on T fails there.
    for (const char *name : {"VTA1", "VTA2", "VTA3", "VTB", "VTC", "VTX"})
        exec(QStringLiteral("CREATE DATABASE %1").arg(QLatin1String(name)));
    exec(QStringLiteral("USE VTA1"));
    exec(table);
    exec(QStringLiteral("INSERT INTO T VALUES (1, N'Çay; \"demli\"', 12.50, '2024-03-31')"));
    exec(QStringLiteral("INSERT INTO T VALUES (2, N'Şeker', -1234567.89, '2024-12-31 13:45:00')"));
    exec(QStringLiteral("USE VTA2"));
    exec(table);
    exec(QStringLiteral("INSERT INTO T VALUES (3, N'Un', 0.10, NULL)"));
    exec(QStringLiteral("USE VTA3"));
    // Same columns as T elsewhere, in reverse order.
    exec(QStringLiteral("CREATE TABLE T (TARIH datetime, TUTAR decimal(18,2), AD nvarchar(30), KOD int)"));
    exec(QStringLiteral("INSERT INTO T VALUES ('2025-01-02', 5, N'Tuz', 4)"));
    exec(QStringLiteral("INSERT INTO T VALUES ('2025-01-03', 6, N'Su', 5)"));
    exec(QStringLiteral("USE VTB"));
    // Other columns, so its result cannot join the first one's.
    exec(QStringLiteral("CREATE TABLE T (KOD int, ADET int)"));
    exec(QStringLiteral("INSERT INTO T VALUES (9, 9)"));
    exec(QStringLiteral("USE VTX"));
    exec(table);
    // Unchecked, so this row must never appear in any grid.
    exec(QStringLiteral("INSERT INTO T VALUES (99, N'Görünmemeli', 1, NULL)"));

    // List order is run order: VTA1, VTB, VTA2, VTC, VTA3. VTX is skipped as unchecked.
    m_list.items = {{"VTA1", true}, {"VTB", true}, {"VTA2", true}, {"VTC", true}, {"VTX", false}, {"VTA3", true}};
}

void MultiResultTest::init()
{
    // The user's database before each run.
    data::Query use(*m_connection, QStringLiteral("use"));
    // Makes VTX the current database, so tests can check that the runner leaves the connection
    // there.
    use.setSql(QStringLiteral("USE VTX"));
    use.execSql();
}

void MultiResultTest::databasesCombinedOthersLeftOut()
{
    CombinedResult combined;
    RunLog log;
    const auto marksBefore = m_list.items;
    MultiResultRunner runner(*m_connection, combined);
    runner.setRunLog(&log);
    QList<int> rowsAfterEach;
    // Called after every database, failed ones included: 2 after VTA1, still 2 after the refused
    // VTB, 3 after VTA2, 3 after the failing VTC, and 5 after VTA3.
    runner.setDatabaseDone(
        [&](const MultiResultRunner::Summary &) { rowsAfterEach.append(int(combined.totalRows())); });

    const MultiResultRunner::Summary summary = runner.run(m_list, QStringLiteral("SELECT * FROM T ORDER BY KOD"));

    // Done are VTA1, VTA2 and VTA3; failed are VTB and VTC.
    QCOMPARE(summary.done, 3);
    QCOMPARE(summary.failed, 2);
    QVERIFY(!summary.cancelled);
    // Rows came in as each database completed.
    QCOMPARE(rowsAfterEach, (QList<int>{2, 2, 3, 3, 5}));

    QCOMPARE(combined.headerData(0, Qt::Horizontal).toString(), QStringLiteral("VERITABANI"));
    // VTA3's rows follow the first result's column order. Decimals lose trailing zeros (12.50
    // shows as 12.5). A time is shown only when it is not midnight, and NULL shows empty.
    const QList<QStringList> expected{
        {"VTA1", "1", "Çay; \"demli\"", "12.5", "31.03.2024"},
        {"VTA1", "2", "Şeker", "-1234567.89", "31.12.2024 13:45:00"},
        {"VTA2", "3", "Un", "0.1", ""},
        {"VTA3", "4", "Tuz", "5", "02.01.2025"},
        {"VTA3", "5", "Su", "6", "03.01.2025"},
    };
    QCOMPARE(gridRows(combined), expected);

    QCOMPARE(summary.errors.size(), 2);
    // Each error starts with its database's name; VTB's says its columns differ from the first
    // result's.
    QVERIFY2(summary.errors[0].startsWith(QStringLiteral("VTB: Sütunlar ilk sonucunkinden farklı")),
             qPrintable(summary.errors[0]));
    QVERIFY2(summary.errors[1].startsWith(QStringLiteral("VTC: "))
                 && summary.errors[1].contains(QStringLiteral("Invalid object name")),
             qPrintable(summary.errors[1]));

    // A read: the check marks are as they were, and the user's database is current again.
    QCOMPARE(m_list.items, marksBefore);
    // The runner switched databases and then went back to the user's one.
    QCOMPARE(m_connection->defaultDatabase(), QStringLiteral("VTX"));

    // One log row per database, in run order.
    QCOMPARE(log.size(), 5);
    const QStringList databases{"VTA1", "VTB", "VTA2", "VTC", "VTA3"};
    const QList<RunLogEntry::Outcome> outcomes{RunLogEntry::Outcome::Done, RunLogEntry::Outcome::Failed,
                                               RunLogEntry::Outcome::Done, RunLogEntry::Outcome::Failed,
                                               RunLogEntry::Outcome::Done};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(log.at(i).database, databases[i]);
        QCOMPARE(log.at(i).outcome, outcomes[i]);
        QCOMPARE(log.at(i).what, QStringLiteral("SELECT * FROM T ORDER BY KOD"));
    }
    // A failed row's result text begins with "Hata: ".
    QVERIFY(log.at(3).resultText().startsWith(QStringLiteral("Hata: ")));

    // A second run starts afresh.
    runner.run(m_list, QStringLiteral("SELECT KOD FROM T"));
    QCOMPARE(combined.columnCount(), 2);
    // 2 rows from VTA1 + 1 from VTB + 1 from VTA2 + 2 from VTA3; VTC still fails. Two columns:
    // VERITABANI and KOD.
    QCOMPARE(combined.totalRows(), 6); // VTB's KOD alone now matches
}

void MultiResultTest::cancelKeepsWhatCameAndGoesBack()
{
    CombinedResult combined;
    RunLog log;
    // Cancels while the second database in run order, VTA2, is running.
    CancelDuring progress(*m_connection, 2);
    MultiResultRunner runner(*m_connection, combined);
    runner.setRunLog(&log);
    runner.setProgress(&progress);
    plain::CheckList list;
    list.items = {{"VTA1", true}, {"VTA2", true}, {"VTA3", true}};

    // The one-second WAITFOR outlasts the 300 ms timer, so the Cancel lands mid-statement.
    const MultiResultRunner::Summary summary =
        runner.run(list, QStringLiteral("WAITFOR DELAY '00:00:01'; SELECT KOD FROM T ORDER BY KOD"));

    QVERIFY(summary.cancelled);
    QCOMPARE(summary.done, 1);
    QCOMPARE(summary.failed, 0);
    // Only VTA1's rows, which came before the Cancel.
    QCOMPARE(gridRows(combined), (QList<QStringList>{{"VTA1", "1"}, {"VTA1", "2"}}));
    QCOMPARE(log.size(), 2); // VTA3 was not started
    QCOMPARE(log.at(1).outcome, RunLogEntry::Outcome::Cancelled);
    QCOMPARE(m_connection->defaultDatabase(), QStringLiteral("VTX"));
    // A Cancel leaves the check marks as they were.
    QVERIFY(list.isChecked(0) && list.isChecked(1) && list.isChecked(2));
}

void MultiResultTest::emptyTextRefusedBeforeAnything()
{
    CombinedResult combined;
    RunLog log;
    MultiResultRunner runner(*m_connection, combined);
    runner.setRunLog(&log);
    // Text of only whitespace is refused with an Error before any database is touched.
    QVERIFY_THROWS_EXCEPTION(Error, runner.run(m_list, QStringLiteral(" \n\t")));
    QCOMPARE(log.size(), 0); // not one database was switched to
    QCOMPARE(m_connection->defaultDatabase(), QStringLiteral("VTX"));
}

void MultiResultTest::savedGridReadsBack()
{
    CombinedResult combined;
    MultiResultRunner runner(*m_connection, combined);
    runner.run(m_list, QStringLiteral("SELECT KOD, AD, TUTAR, TARIH FROM T ORDER BY KOD"));
    // VTB's SELECT of AD fails and VTC has no T, so three databases give 5 rows.
    QCOMPARE(combined.totalRows(), 5); // VTB has no AD

    const QString xlsx = m_dir.filePath(QStringLiteral("birlesik.xlsx"));
    saveCombinedXlsx(combined, xlsx);
    const WorkbookContents book = readWorkbook(xlsx);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    // A title row plus five data rows.
    QCOMPARE(book.rows.size(), 6);
    const QStringList titles{"VERITABANI", "KOD", "AD", "TUTAR", "TARIH"};
    for (int c = 0; c < titles.size(); ++c)
        QCOMPARE(book.text(0, c), titles[c]);
    QCOMPARE(book.text(1, 0), QStringLiteral("VTA1"));
    // Whole numbers are written as integer cells and datetimes as date cells, read back in ISO
    // form.
    QCOMPARE(book.kind(1, 1), QStringLiteral("int"));
    QCOMPARE(book.integer(1, 1), 1);
    QCOMPARE(book.text(1, 2), QStringLiteral("Çay; \"demli\""));
    QCOMPARE(book.number(1, 3), 12.5);
    QCOMPARE(book.kind(1, 4), QStringLiteral("date"));
    QCOMPARE(book.text(1, 4), QStringLiteral("2024-03-31T00:00:00"));
    QCOMPARE(book.number(2, 3), -1234567.89);
    QCOMPARE(book.text(2, 4), QStringLiteral("2024-12-31T13:45:00"));
    QCOMPARE(book.text(3, 0), QStringLiteral("VTA2"));
    // A NULL date gives an empty cell, not a zero date.
    QCOMPARE(book.kind(3, 4), QStringLiteral("empty")); // NULL date
    QCOMPARE(book.text(5, 0), QStringLiteral("VTA3"));
    QCOMPARE(book.number(5, 3), 6.0);

    const QString csv = m_dir.filePath(QStringLiteral("birlesik.csv"));
    saveCombinedCsv(combined, csv);
    const QByteArray bytes = fileBytes(csv);
    // The CSV starts with the UTF-8 byte order mark, skipped below by mid(3).
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    // Lines end in CR LF, so splitting on \n leaves \r on each line and one empty piece after the
    // last line.
    QCOMPARE(lines.size(), 7); // titles, five rows, the empty rest after the last CR LF
    QCOMPARE(lines[0], QByteArray("VERITABANI;KOD;AD;TUTAR;TARIH\r"));
    // Fields are separated by semicolons. A field with a ; or a quote is quoted, with its inner
    // quotes doubled. Datetimes are written as yyyy-MM-dd HH:mm:ss.
    QCOMPARE(QString::fromUtf8(lines[1]), QStringLiteral("VTA1;1;\"Çay; \"\"demli\"\"\";12.5;2024-03-31 00:00:00\r"));
    // A NULL date is an empty field at the line's end.
    QCOMPARE(QString::fromUtf8(lines[3]), QStringLiteral("VTA2;3;Un;0.1;\r"));
}

void MultiResultTest::csvKeepsFormulasTextAndNumbersAsThey()
{
    CombinedResult combined;
    MultiResultRunner runner(*m_connection, combined);
    plain::CheckList list;
    list.items = {{QStringLiteral("VTA1"), true}};
    // ORDER BY KOD uses the alias -KOD, so DESC gives -1 before -2.
    runner.run(list, QStringLiteral("SELECT -KOD AS KOD, TUTAR, N'-2+3' AS AD, N'=1+2' AS F, N'@SUM(1)' AS S,"
                                    " N'+1' AS P, N'1-2' AS N FROM T ORDER BY KOD DESC"));
    QCOMPARE(combined.totalRows(), 2);
    const QString csv = m_dir.filePath(QStringLiteral("formul.csv"));
    saveCombinedCsv(combined, csv);
    const QList<QByteArray> lines = fileBytes(csv).mid(3).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("VERITABANI;KOD;TUTAR;AD;F;S;P;N\r"));
    // Texts that start with -, =, @ or + get a leading apostrophe, while 1-2 does not start with
    // one and stays. The numeric -1 keeps its minus sign unprefixed.
    QCOMPARE(lines[1], QByteArray("VTA1;-1;12.5;'-2+3;'=1+2;'@SUM(1);'+1;1-2\r"));
    QCOMPARE(lines[2], QByteArray("VTA1;-2;-1234567.89;'-2+3;'=1+2;'@SUM(1);'+1;1-2\r"));
}

void MultiResultTest::decimalsStayExact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    // decimalFitsNumber is expected true when a double holds the text's value exactly, as for 1500
    // or the exact 100000000000000000000, and false for the seventeen-digit and nineteen-digit
    // rows.
    QTest::newRow("amount") << "-1234567.89" << true;
    QTest::newRow("tenth") << "0.1" << true;
    QTest::newRow("whole") << "1500" << true;
    QTest::newRow("fifteen digits") << "123456789012.345" << true;
    QTest::newRow("large but exact") << "100000000000000000000" << true;
    QTest::newRow("nineteen digits") << "12345678901234567.89" << false;
    QTest::newRow("seventeen nines") << "99999999999999999" << false;
    QTest::newRow("beyond a double's digits") << "0.30000000000000001" << false;
}

void MultiResultTest::decimalsStayExact()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(decimalFitsNumber(text), number);
}

// Values no spreadsheet number holds exactly are kept as their exact text;
// the rest are numbers.
void MultiResultTest::numbersTooLongForASheetGoAsText()
{
    // A Decimal column of precision 38 and an Integer column. Values are appended column by
    // column, giving three rows, the last all NULL.
    auto rows = std::make_unique<ResultSet>(
        std::vector<FieldInfo>{{"TUTAR", FieldType::Decimal, 38, 2, 0}, {"SAYI", FieldType::Integer, 0, 0, 0}});
    rows->appendDecimal(0, QStringView(u"12345678901234567.89"));
    // 2^53 + 1 = 9007199254740993, which a double cannot hold exactly, so it must be saved as
    // text.
    rows->appendInteger(1, (std::int64_t(1) << 53) + 1);
    rows->appendDecimal(0, QStringView(u"123456789012.34"));
    rows->appendInteger(1, -42);
    rows->appendNull(0);
    rows->appendNull(1);
    CombinedResult combined;
    QVERIFY(combined.add(QStringLiteral("VEZ_001_2024"), std::move(rows)).isEmpty());

    const QString xlsx = m_dir.filePath(QStringLiteral("uzun.xlsx"));
    saveCombinedXlsx(combined, xlsx);
    const WorkbookContents book = readWorkbook(xlsx);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    // Row 1 is the first data row; column 0 is the database name, so the values start at column 1.
    QCOMPARE(book.kind(1, 1), QStringLiteral("text"));
    QCOMPARE(book.text(1, 1), QStringLiteral("12345678901234567.89"));
    QCOMPARE(book.kind(1, 2), QStringLiteral("text"));
    QCOMPARE(book.text(1, 2), QStringLiteral("9007199254740993"));
    QCOMPARE(book.kind(2, 1), QStringLiteral("float"));
    QCOMPARE(book.text(2, 1), QStringLiteral("123456789012.34"));
    QCOMPARE(book.kind(2, 2), QStringLiteral("int"));
    QCOMPARE(book.integer(2, 2), -42);
    // The database name of the all-NULL row is still written as text.
    QCOMPARE(book.kind(3, 0), QStringLiteral("text"));
    QCOMPARE(book.kind(3, 1), QStringLiteral("empty"));
    QCOMPARE(book.kind(3, 2), QStringLiteral("empty"));
}

void MultiResultTest::windowShowsRowsAndErrors()
{
    QWidget mainWindow;
    mainWindow.show();
    AnswerSave dialogs;
    RunLog log;
    // The window is a child of mainWindow and stays hidden until runOver shows it.
    MultiResultWindow window(*m_connection, dialogs, &mainWindow);
    window.setRunLog(&log);
    QCOMPARE(window.objectName(), QStringLiteral("MultiResult"));
    QVERIFY(!window.isVisible());

    const auto marksBefore = m_list.items;
    // Runs the same query as databasesCombinedOthersLeftOut, so the counts match it.
    window.runOver(m_list, QStringLiteral("SELECT * FROM T ORDER BY KOD"));

    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());
    // Databases done, rows gathered and errors, counted over the whole run.
    QCOMPARE(window.statusText(), QStringLiteral("3 veritabanı tamamlandı, 5 satır, 2 hata."));
    auto *errors = window.findChild<QPlainTextEdit *>(QStringLiteral("errorList"));
    QVERIFY(errors && errors->isVisible());
    QVERIFY(errors->toPlainText().contains(QStringLiteral("VTB: ")));
    QCOMPARE(m_list.items, marksBefore);
    QCOMPARE(log.size(), 5);

    // "Kaydet" with a name without a suffix writes a workbook.
    dialogs.answer = m_dir.filePath(QStringLiteral("penceren"));
    window.save();
    const WorkbookContents book = readWorkbook(dialogs.answer + QStringLiteral(".xlsx"));
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.rows.size(), 6);
    QCOMPARE(book.text(5, 0), QStringLiteral("VTA3"));
}

// Blocks that come below the rows in sight only grow the scroll bar; rows
// that come into sight are shown. Either way every row can be reached.
void MultiResultTest::gridReachesRowsOutOfSight_data()
{
    QTest::addColumn<int>("rowsInSight");
    QTest::newRow("the first block fills the grid") << 1;
    QTest::newRow("every row in sight") << 20;
}

void MultiResultTest::gridReachesRowsOutOfSight()
{
    QFETCH(int, rowsInSight);
    QWidget mainWindow;
    AnswerSave dialogs;
    MultiResultWindow window(*m_connection, dialogs, &mainWindow);
    window.show();
    auto *grid = window.findChild<QTableView *>(QStringLiteral("MultiResultGrid"));
    QVERIFY(grid);
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    // The grid's height fits the header, exactly rowsInSight rows, both frame edges and the
    // horizontal scroll bar.
    grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height() + rowsInSight * rowHeight
                         + 2 * grid->frameWidth() + grid->horizontalScrollBar()->sizeHint().height());
    QCoreApplication::processEvents();

    // Slow enough for the window to show each block as it comes.
    window.runOver(m_list, QStringLiteral("WAITFOR DELAY '00:00:00.060'\nSELECT * FROM T ORDER BY KOD"));
    const int rows = int(grid->model()->rowCount());
    QCOMPARE(rows, 5);
    QCoreApplication::processEvents();
    const int reach = grid->verticalScrollBar()->maximum();
    // The scroll range is positive exactly when fewer rows fit than the 5 gathered.
    QCOMPARE(reach > 0, rowsInSight < rows);
    // What the view makes of all the rows at once.
    QMetaObject::invokeMethod(grid, "updateGeometries");
    QCOMPARE(reach, grid->verticalScrollBar()->maximum());
    // The row numbers are as wide as the header measures them.
    QHeaderView *numbers = grid->verticalHeader();
    QVERIFY(numbers->isVisible());
    // The vertical header's size hint must equal what QHeaderView itself computes.
    QCOMPARE(numbers->sizeHint(), numbers->QHeaderView::sizeHint());
    QCOMPARE(numbers->width(), numbers->QHeaderView::sizeHint().width());
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    // After scrolling to the bottom, the last row must lie in the visible viewport.
    const QRect last = grid->visualRect(grid->model()->index(rows - 1, 0));
    QVERIFY(last.isValid());
    QVERIFY(grid->viewport()->rect().intersects(last));
    QCOMPARE(grid->model()->index(rows - 1, 0).data().toString(), QStringLiteral("VTA3"));
}

QTEST_MAIN(MultiResultTest)
#include "tst_multiResult.moc"
