// Edits of the result window written back to their table, against the
// stand-in server through the real driver; every write is read back through
// a second connection.
#include "data/Connection.h"
#include "data/Query.h"
#include "core/Error.h"
#include "core/ErrorWrapper.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/PlainPorts.h"
#include "tests/support/BatchProgressDoubles.h"
#include "tests/support/StandinServer.h"
#include "tests/support/Step.h"
#include "run/ui/BatchRunner.h"
#include "results/ResultEditor.h"
#include "run/RunLog.h"
#include "run/RunRecorder.h"
#include "run/SharedQuery.h"
#include "workbench/Statements.h"
#include "results/ui/Unit2.h"

#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace yorsabat;
using namespace yorsabat::workbench;
using namespace yorsabat::data;
using namespace yorsabat::run;
using namespace yorsabat::results;

// The error a step must raise; fails the test when it raises none.
#define REFUSED(expr, message)                                                                                         \
    do {                                                                                                               \
        try {                                                                                                          \
            expr;                                                                                                      \
            QFAIL(#expr " was not refused");                                                                           \
        } catch (const yorsabat::Error &e) {                                                                           \
            message = e.message();                                                                                     \
        }                                                                                                              \
    } while (false)

namespace {

using yorsabat::testing::RecordingReporter;

// The statement exactly as a user would type it, trailing blank included. On the seeded databases
// it returns four rows ordered by SABITKONU: 40, 41, 42 and 120. Field 1 is SABITKONU and field 2
// is SABITDEGER.
const QString kEFatura = QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL='25' AND SABITKONU>='40' ORDER BY SABITKONU ");

// Types text key by key, Turkish letters included.
void typeText(QWidget *widget, const QString &text)
{
    // Each character is sent as the event's text with Qt::Key_unknown, so the widget receives it
    // as typed text whatever key would produce it.
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// "Başlat" over one database with the editor's text, on the shared query.
struct OneDatabaseBatch
{
    // A BatchRunner over plain port objects: one checked database, with the given text in the
    // editor.
    OneDatabaseBatch(data::Query &query, data::Connection &connection, const QString &database, const QString &text)
        : shared(query, connection)
    {
        list.addChecked(database);
        editor.setText(text);
    }
    // Built from the same query and connection the test edits, so the batch and the result editor
    // share them.
    ServerSharedQuery shared;
    plain::CheckList list;
    plain::Toggle detailed, summary;
    plain::Editor editor;
    plain::StatusLine status;
    plain::BusyCursor busy;
    NoBatchProgress progress;
    // Members are built in declaration order, so the batch must stay after every member it takes a
    // reference to.
    BatchRunner batch{shared, {list, detailed, summary, editor, status, busy, progress}};
};

} // namespace

// Each test gets a fresh connection, query and editor from init. The server and the second
// connection m_other live for the whole case. Setup and every read-back go through m_other, never
// through the connection under test.
class ResultEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void turkishTextIsWrittenToExactlyThatRow_data();
    void turkishTextIsWrittenToExactlyThatRow();
    void valuesKeepTheirTypes_data();
    void valuesKeepTheirTypes();
    void nullIntoANullableColumn();
    void rowChangedMeanwhileIsRefusedAndReread();
    void rowDeletedMeanwhileGoesFromTheGrid();
    void constraintViolationKeepsTheUsersValues();
    void escRestoresThePendingRow();
    void insertReadsBackIdentityAndDefaults();
    void deleteThreeRows();
    void deleteFailingHalfWayDeletesNone();
    void resultsThatCannotBeWrittenBack_data();
    void resultsThatCannotBeWrittenBack();
    void columnsNamedByTheResultsMetadata();
    void valueThatDoesNotFitIsRefusedBeforeAnythingIsSent();
    void pendingEditIsWrittenBeforeTheBatch();
    void failingPendingEditStopsTheBatch();
    void gridDelegateEditsWithKeyPresses();
    void leavingARowThatCannotBeWrittenGoesBackToIt();
    void editAfterAReconnectGoesToTheRowsDatabase();
    void writeWhileATransactionIsOpenElsewhereIsRefused();
    void writeInsideTheUsersTransaction_data();
    void writeInsideTheUsersTransaction();
    void triggerRowsDoNotCountAsTheWrite_data();
    void triggerRowsDoNotCountAsTheWrite();
    void insertedRowWithAKeyFromADefaultStays();
    void windowAndRunLogNameTheRowsDatabase();

private:
    // Runs a statement on the second connection; the first result's rows as text.
    QList<QStringList> readBack(const QString &database, const QString &sql);
    // Runs a statement on m_other after a separate USE, because that connection keeps whatever
    // database it was last switched to.
    void exec(const QString &database, const QString &sql);
    // Opens the result under edit on m_query. The USE is a statement of its own, so the result is
    // read in the given database.
    void open(const QString &database, const QString &sql);

    std::unique_ptr<testing::StandinServer> m_server;
    std::unique_ptr<data::Connection> m_connection;
    std::unique_ptr<data::Query> m_query;
    std::unique_ptr<ResultEditor> m_editor;
    // Set up in initTestCase and never reset by cleanup, unlike the three members before it.
    std::unique_ptr<data::Connection> m_other;
};

void ResultEditorTest::initTestCase()
{
    testing::StandinServer::Options options;
    // Seeds the demo databases whose SABITLER, DEMKART and DEMHAR tables the tests read.
    options.seedDemo = true;
    m_server = std::make_unique<testing::StandinServer>(options);
    // A failure here ends the whole run, since every test needs the server.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    // Small tables of their own for what the demo does not have.
    m_other = std::make_unique<data::Connection>();
    m_other->setConnectionString(m_server->oleDbConnectionString());
    STEP(exec(QStringLiteral("master"), QStringLiteral("CREATE DATABASE EDITS")));
    // TUTARLAR has its key KOD in the middle. Row A holds a datetime with milliseconds and row B
    // holds NULLs. NOTLAR has an identity key and a default, and ANAHTARSIZ has no key at all.
    STEP(exec(QStringLiteral("EDITS"),
              QStringLiteral("CREATE TABLE TUTARLAR (ACIKLAMA nvarchar(40), TUTAR decimal(28,9), TARIH datetime,"
                             " KOD varchar(10) NOT NULL, ADET int, AKTIF bit, GUN date,"
                             " CONSTRAINT PK_TUTARLAR PRIMARY KEY (KOD))\n"
                             "INSERT INTO TUTARLAR VALUES (N'ilk', 1.5, '2024-01-02 10:11:12.347', 'A', 1, 1, '2024-01-02')\n"
                             "INSERT INTO TUTARLAR VALUES (N'ikinci', 2, NULL, 'B', 2, 0, NULL)\n"
                             "CREATE TABLE NOTLAR (NOTNO int IDENTITY(1,1) NOT NULL PRIMARY KEY, BASLIK nvarchar(40) NOT NULL,"
                             " DURUM nvarchar(10) DEFAULT 'yeni')\n"
                             "INSERT INTO NOTLAR (BASLIK) VALUES (N'birinci')\n"
                             "CREATE TABLE ANAHTARSIZ (A int, B nvarchar(10))\n"
                             "INSERT INTO ANAHTARSIZ VALUES (1, 'x')")));
    // Two companies with the same table and, as after a copy, the same rows.
    for (const QString &database : {QStringLiteral("SIRKET_A"), QStringLiteral("SIRKET_B")}) {
        // Both databases get identical rows, so a write that lands in the wrong one shows up when
        // both are read back.
        STEP(exec(QStringLiteral("master"), QStringLiteral("CREATE DATABASE ") + database));
        STEP(exec(database, QStringLiteral("CREATE TABLE CARI (KOD int NOT NULL PRIMARY KEY, AD nvarchar(20))\n"
                                           "INSERT INTO CARI VALUES (1, N'bir'), (2, N'iki')")));
    }
}

void ResultEditorTest::init()
{
    // A new connection for each test, so a killed session, an open transaction or a changed
    // current database does not carry over.
    m_connection = std::make_unique<data::Connection>();
    m_connection->setConnectionString(m_server->oleDbConnectionString());
    STEP(m_connection->open());
    m_query = std::make_unique<data::Query>(*m_connection, QStringLiteral("ADOQuery1"));
    m_editor = std::make_unique<ResultEditor>(*m_connection, *m_query);
    // The Turkish locale makes parse read a comma as the decimal mark.
    m_editor->setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void ResultEditorTest::cleanup()
{
    // The editor holds the query and the connection, and the query holds the connection, so they
    // are released in that order.
    m_editor.reset();
    m_query.reset();
    m_connection.reset();
}

// Each value is returned as text, with NULL cells as the word NULL. Tests that must tell NULL from
// stored text wrap the column in ISNULL with another marker.
QList<QStringList> ResultEditorTest::readBack(const QString &database, const QString &sql)
{
    data::Query q(*m_other, QStringLiteral("other"));
    q.setSql(QStringLiteral("USE [%1]").arg(database));
    q.execSql();
    q.setSql(sql);
    q.open();
    QList<QStringList> rows;
    const data::ResultSet &rs = *q.result();
    for (std::int64_t r = 0; r < rs.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < rs.fieldCount(); ++c)
            row << (rs.isNull(r, c) ? QStringLiteral("NULL") : rs.asText(r, c));
        rows << row;
    }
    return rows;
}

void ResultEditorTest::exec(const QString &database, const QString &sql)
{
    data::Query q(*m_other, QStringLiteral("other"));
    q.setSql(QStringLiteral("USE [%1]").arg(database));
    q.execSql();
    q.setSql(sql);
    q.execSql();
}

void ResultEditorTest::open(const QString &database, const QString &sql)
{
    m_query->setSql(QStringLiteral("USE [%1]").arg(database));
    m_query->execSql();
    m_query->setSql(sql);
    m_query->open();
}

void ResultEditorTest::turkishTextIsWrittenToExactlyThatRow_data()
{
    // The statement as the user typed it; the row of subject 41 and where its value is.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("field");
    // Row 1 is subject 41, since rows are ordered 40, 41, …. Field 2 is SABITDEGER.
    QTest::newRow("EFatura şifre") << kEFatura << 1 << 2;
    // Lower-case names, an alias, brackets and key columns that come last must still find the
    // table and its key. SABITDEGER is field 0 here.
    QTest::newRow("key not in the first columns, names in another case")
        << QStringLiteral("select sabitdeger AS Deger, SabitAciklama, sabitkonu, [sabitmodul] from dbo.sabitler"
                          " where sabitmodul = 25 and sabitkonu >= 40 order by sabitkonu")
        << 1 << 0;
}

void ResultEditorTest::turkishTextIsWrittenToExactlyThatRow()
{
    QFETCH(QString, sql);
    QFETCH(int, row);
    QFETCH(int, field);
    // The data tag picks the database, so each data row writes into a database of its own.
    const QString database = QString::fromLatin1(QTest::currentDataTag()).startsWith(u'E') ? QStringLiteral("VEZ_002_2024")
                                                                                          : QStringLiteral("VEZ_003_2024");
    // The whole table before the write, so the comparison below can show that only one row
    // changed.
    const QList<QStringList> before = readBack(database, QStringLiteral("SELECT SABITMODUL, SABITKONU, SABITDEGER FROM SABITLER"
                                                                        " ORDER BY SABITMODUL, SABITKONU"));
    STEP(open(database, sql));
    const QString value = QStringLiteral("Çığ öğüş İĞ ıi — yeni şifre");
    // parse turns the text into a typed value, and setValue makes the row pending.
    STEP(m_editor->setValue(row, field, m_editor->parse(field, value)));
    // pendingRow is the row holding unwritten changes, or -1 when there is none.
    QCOMPARE(m_editor->pendingRow(), row);
    STEP(m_editor->post());
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(m_query->result()->asText(row, field), value);

    // Exactly that row changed, nothing else.
    const QList<QStringList> after = readBack(database, QStringLiteral("SELECT SABITMODUL, SABITKONU, SABITDEGER FROM SABITLER"
                                                                       " ORDER BY SABITMODUL, SABITKONU"));
    QCOMPARE(after.size(), before.size());
    // Sizes are equal and both reads use the same order, so rows pair up by index. Only module 25,
    // subject 41 may differ.
    for (qsizetype i = 0; i < after.size(); ++i) {
        if (after[i][0] == QLatin1String("25") && after[i][1] == QLatin1String("41"))
            QCOMPARE(after[i][2], value);
        else
            QCOMPARE(after[i], before[i]);
    }
}

void ResultEditorTest::valuesKeepTheirTypes_data()
{
    QTest::addColumn<QString>("column");
    // typed is read under the Turkish locale; stored is as m_other's asText shows it.
    QTest::addColumn<QString>("typed");    // under a Turkish locale
    QTest::addColumn<QString>("stored");   // as the second connection reads it
    QTest::addColumn<QString>("editText"); // as the cell shows it for editing afterwards
    QTest::newRow("decimal with a comma") << "TUTAR" << "12345678,91" << "12345678.91" << "12345678,91";
    // A point is accepted on input, but the edit text always shows the Turkish comma.
    QTest::newRow("decimal with a point") << "TUTAR" << "12345678.91" << "12345678.91" << "12345678,91";
    QTest::newRow("decimal with groups") << "TUTAR" << "-1.234.567,5" << "-1234567.5" << "-1234567,5";
    // TARIH held a time with milliseconds. Typing only a date stores midnight, and the edit text
    // then shows the date alone.
    QTest::newRow("date day first, over a time with milliseconds") << "TARIH" << "15.06.2023" << "2023-06-15 00:00:00" << "15.06.2023";
    // "1.2.2024" is 1 February. The edit text pads day and month and adds seconds.
    QTest::newRow("date and time") << "TARIH" << "1.2.2024 13:45" << "2024-02-01 13:45:00" << "01.02.2024 13:45:00";
    // GUN is a date column, but m_other reads it back as a datetime at midnight.
    QTest::newRow("date") << "GUN" << "29.02.2024" << "2024-02-29 00:00:00" << "29.02.2024";
    QTest::newRow("date again") << "GUN" << "1.3.2024" << "2024-03-01 00:00:00" << "01.03.2024";
    QTest::newRow("integer") << "ADET" << "-42" << "-42" << "-42";
    QTest::newRow("bit") << "AKTIF" << "0" << "0" << "0";
    // Emptying a text column stores empty text, while emptying a number column stores NULL. Both
    // edit as "".
    QTest::newRow("text emptied") << "ACIKLAMA" << "" << "" << "";
    QTest::newRow("number emptied") << "ADET" << "" << "NULL" << "";
}

void ResultEditorTest::valuesKeepTheirTypes()
{
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, editText);
    STEP(open(QStringLiteral("EDITS"), QStringLiteral("SELECT * FROM TUTARLAR WHERE KOD = 'A'")));
    // Looked up by name, so the column's position in `SELECT *` does not matter.
    const int field = m_query->result()->fieldIndex(column);
    // Every data row edits the same row, KOD 'A', one column at a time.
    STEP(m_editor->setValue(0, field, m_editor->parse(field, typed)));
    STEP(m_editor->post());
    QCOMPARE(m_editor->editText(0, field), editText);
    const QList<QStringList> rows = readBack(QStringLiteral("EDITS"), QStringLiteral("SELECT %1 FROM TUTARLAR WHERE KOD = 'A'").arg(column));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0], stored);
}

void ResultEditorTest::nullIntoANullableColumn()
{
    STEP(open(QStringLiteral("VEZ_004_2024"), kEFatura));
    // Row 0 is subject 40. A null QVariant writes NULL.
    STEP(m_editor->setValue(0, 2, QVariant())); // Ctrl+0 on SABITDEGER
    STEP(m_editor->post());
    QVERIFY(m_query->result()->isNull(0, 2));
    QCOMPARE(readBack(QStringLiteral("VEZ_004_2024"),
                      QStringLiteral("SELECT ISNULL(SABITDEGER, 'NULL!') FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 40")),
             (QList<QStringList>{{QStringLiteral("NULL!")}}));
    // SABITKONU is part of the key and NOT NULL.
    QString message;
    // A NULL for a NOT NULL key column is refused by setValue itself, before any post.
    REFUSED(m_editor->setValue(0, 1, QVariant()), message);
    QCOMPARE(message, QStringLiteral("\"SABITKONU\" sütunu boş bırakılamaz"));
}

void ResultEditorTest::rowChangedMeanwhileIsRefusedAndReread()
{
    STEP(open(QStringLiteral("VEZ_005_2024"), kEFatura));
    // m_other changes subject 41 after m_query has read it.
    STEP(exec(QStringLiteral("VEZ_005_2024"),
              QStringLiteral("UPDATE SABITLER SET SABITDEGER = N'başkası' WHERE SABITMODUL = 25 AND SABITKONU = 41")));
    STEP(m_editor->setValue(1, 2, QStringLiteral("benim")));
    QString message;
    // The write no longer finds the row as it was read. It is refused, the pending edit is dropped
    // and the row is read again from the table.
    REFUSED(m_editor->post(), message);
    QCOMPARE(message, QStringLiteral("Satır bulunamadı ya da başka biri değiştirmiş; satır yeniden okundu."));
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(m_query->result()->asText(1, 2), QStringLiteral("başkası"));
    QCOMPARE(readBack(QStringLiteral("VEZ_005_2024"),
                      QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 41")),
             (QList<QStringList>{{QStringLiteral("başkası")}}));
    // The row as re-read is written normally.
    STEP(m_editor->setValue(1, 2, QStringLiteral("benim")));
    // The re-read row is current, so the same edit now goes through.
    STEP(m_editor->post());
    QCOMPARE(readBack(QStringLiteral("VEZ_005_2024"),
                      QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 41")),
             (QList<QStringList>{{QStringLiteral("benim")}}));
}

void ResultEditorTest::rowDeletedMeanwhileGoesFromTheGrid()
{
    STEP(open(QStringLiteral("VEZ_001_2023"), kEFatura));
    const std::int64_t rows = m_query->result()->rowCount();
    // Subject 42 is row 2 of the result.
    STEP(exec(QStringLiteral("VEZ_001_2023"), QStringLiteral("DELETE FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 42")));
    STEP(m_editor->setValue(2, 2, QStringLiteral("x")));
    QString message;
    REFUSED(m_editor->post(), message);
    QCOMPARE(message, ResultEditor::rowChangedMessage());
    // The deleted row leaves the result, so the old row 3, subject 120, becomes row 2.
    QCOMPARE(m_query->result()->rowCount(), rows - 1);
    QCOMPARE(m_query->result()->asText(2, 1), QStringLiteral("120"));
}

void ResultEditorTest::constraintViolationKeepsTheUsersValues()
{
    // The database name contains blanks, which the bracketed USE in open handles.
    STEP(open(QStringLiteral("VEZ ARSIV 2022"), kEFatura));
    // Changes the key of row 0 from 40 to 41, which another row already holds.
    STEP(m_editor->setValue(0, 1, 41)); // subject 41 exists: a duplicate key
    STEP(m_editor->setValue(0, 2, QStringLiteral("kalsın")));
    QString message;
    REFUSED(m_editor->post(), message);
    // The server's duplicate-key error is passed through. The row stays pending with the user's
    // values, and the table is unchanged.
    QVERIFY2(message.contains(QLatin1String("duplicate key")), qPrintable(message));
    QCOMPARE(m_editor->pendingRow(), 0);
    QCOMPARE(m_query->result()->asText(0, 1), QStringLiteral("41"));
    QCOMPARE(m_query->result()->asText(0, 2), QStringLiteral("kalsın"));
    QCOMPARE(readBack(QStringLiteral("VEZ ARSIV 2022"),
                      QStringLiteral("SELECT SABITKONU, SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU IN (40, 41)"
                                     " ORDER BY SABITKONU")),
             (QList<QStringList>{{"40", "vezefatura001"}, {"41", "Ğüş.Fatura#7"}}));
    // Fixed by the user, it goes through.
    STEP(m_editor->setValue(0, 1, 43));
    // With the key changed to 43, the row is still found by the key it was read with, 40, and both
    // values are written.
    STEP(m_editor->post());
    QCOMPARE(readBack(QStringLiteral("VEZ ARSIV 2022"),
                      QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 43")),
             (QList<QStringList>{{QStringLiteral("kalsın")}}));
}

void ResultEditorTest::escRestoresThePendingRow()
{
    STEP(open(QStringLiteral("VEZ_001_2024"), kEFatura));
    const QString before = m_query->result()->asText(0, 2);
    STEP(m_editor->setValue(0, 2, QStringLiteral("vazgeçilecek")));
    // revert drops the pending change and shows the row as it was read.
    m_editor->revert();
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(m_query->result()->asText(0, 2), before);
    STEP(m_editor->insertRow(1));
    QCOMPARE(m_query->result()->rowCount(), 5);
    // An inserted row that was never written is removed by revert, and the rows below it move
    // back: row 1 is subject 41 again.
    m_editor->revert();
    QCOMPARE(m_query->result()->rowCount(), 4);
    QCOMPARE(m_query->result()->asText(1, 1), QStringLiteral("41"));
}

void ResultEditorTest::insertReadsBackIdentityAndDefaults()
{
    STEP(open(QStringLiteral("EDITS"), QStringLiteral("SELECT * FROM NOTLAR")));
    QString message;
    // NOTNO is an identity column, so editing it is refused with its name in the reason.
    REFUSED(m_editor->requireEditableField(0), message);
    QCOMPARE(message, QStringLiteral("Bu sonuç düzenlenemez: \"NOTNO\" sütununu sunucu dolduruyor"));
    for (const QString &title : {QStringLiteral("ikinci not"), QStringLiteral("üçüncü not")}) {
        const int row = int(m_query->result()->rowCount());
        // Appends at the end, since row is the current row count.
        STEP(m_editor->insertRow(row));
        STEP(m_editor->setValue(row, 1, title));
        STEP(m_editor->post());
        // After the insert, the row is read back, so the server's default appears in the result.
        QCOMPARE(m_query->result()->asText(row, 2), QStringLiteral("yeni")); // the default, read back
    }
    // The identity values the server assigned appear in the result too.
    QCOMPARE(m_query->result()->asText(1, 0), QStringLiteral("2"));
    QCOMPARE(m_query->result()->asText(2, 0), QStringLiteral("3"));
    QCOMPARE(readBack(QStringLiteral("EDITS"), QStringLiteral("SELECT NOTNO, BASLIK, DURUM FROM NOTLAR ORDER BY NOTNO")),
             (QList<QStringList>{{"1", "birinci", "yeni"}, {"2", "ikinci not", "yeni"}, {"3", "üçüncü not", "yeni"}}));
}

void ResultEditorTest::deleteThreeRows()
{
    STEP(open(QStringLiteral("VEZ_002_2024"), QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL = 22 ORDER BY SABITKONU")));
    const std::int64_t rows = m_query->result()->rowCount();
    // Module 22 holds subjects 4, 5, 38, 39, 40, 41 and 105. Deleting rows 0, 2 and 3 removes 4,
    // 38 and 39.
    STEP(m_editor->deleteRows({0, 2, 3}));
    QCOMPARE(m_query->result()->rowCount(), rows - 3);
    QCOMPARE(readBack(QStringLiteral("VEZ_002_2024"),
                      QStringLiteral("SELECT SABITKONU FROM SABITLER WHERE SABITMODUL = 22 ORDER BY SABITKONU")),
             (QList<QStringList>{{"5"}, {"40"}, {"41"}, {"105"}}));
}

void ResultEditorTest::deleteFailingHalfWayDeletesNone()
{
    STEP(open(QStringLiteral("VEZ_003_2024"), QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL = 22 ORDER BY SABITKONU")));
    // The second of the three went meanwhile.
    STEP(exec(QStringLiteral("VEZ_003_2024"), QStringLiteral("DELETE FROM SABITLER WHERE SABITMODUL = 22 AND SABITKONU = 38")));
    QString message;
    // Rows 1, 2 and 3 are subjects 5, 38 and 39, and 38 is already gone. The whole delete is
    // refused, and the read-back shows 5 and 39 still in place.
    REFUSED(m_editor->deleteRows({1, 2, 3}), message);
    QCOMPARE(message, ResultEditor::rowChangedMessage());
    QCOMPARE(readBack(QStringLiteral("VEZ_003_2024"),
                      QStringLiteral("SELECT SABITKONU FROM SABITLER WHERE SABITMODUL = 22 ORDER BY SABITKONU")),
             (QList<QStringList>{{"4"}, {"5"}, {"39"}, {"40"}, {"41"}, {"105"}}));
}

void ResultEditorTest::resultsThatCannotBeWrittenBack_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("reason");
    QTest::newRow("join") << "VEZ_001_2024"
                          << "SELECT K.DMKKOD, H.DMHYIL FROM DEMKART K JOIN DEMHAR H ON H.DMHDEMKOD = K.DMKKOD"
                          << "birden çok tablo birleştiriliyor (JOIN)";
    // The keyless table and the table whose key is absent from the result share one reason.
    QTest::newRow("keyless table") << "EDITS" << "SELECT * FROM ANAHTARSIZ"
                                   << "tablonun sonuçta bulunan bir birincil anahtarı ya da tekil dizini yok";
    QTest::newRow("key not in the result") << "VEZ_001_2024" << "SELECT SABITDEGER FROM SABITLER"
                                           << "tablonun sonuçta bulunan bir birincil anahtarı ya da tekil dizini yok";
    // The result is opened in EDITS while its table lies in another database, and the reason names
    // that database.
    QTest::newRow("another database's table") << "EDITS" << "SELECT * FROM VEZ_001_2024.dbo.SABITLER"
                                              << "tablo başka bir veritabanında (VEZ_001_2024)";
    // The statement has both COUNT and GROUP BY, and the expected reason names the aggregate.
    QTest::newRow("grouped") << "VEZ_001_2024" << "SELECT SABITMODUL, COUNT(*) AS N FROM SABITLER GROUP BY SABITMODUL"
                             << "toplama işlevi var (COUNT)";
}

void ResultEditorTest::resultsThatCannotBeWrittenBack()
{
    QFETCH(QString, database);
    QFETCH(QString, sql);
    QFETCH(QString, reason);
    STEP(open(database, sql));
    QString message;
    // requireEditable and setValue refuse with the same message, and the query stays open for
    // reading.
    REFUSED(m_editor->requireEditable(), message);
    QCOMPARE(message, QStringLiteral("Bu sonuç düzenlenemez: ") + reason);
    REFUSED(m_editor->setValue(0, 0, 1), message);
    QCOMPARE(message, QStringLiteral("Bu sonuç düzenlenemez: ") + reason);
    QVERIFY(m_query->isOpen()); // still readable
}

// Replaces the result with a hand-built one whose fields carry baseTable and baseColumn. Field
// names and order differ from the table's.
void ResultEditorTest::columnsNamedByTheResultsMetadata()
{
    // A server that names each value's table column: that holds over the
    // statement's "*", which here would not match the fields.
    STEP(open(QStringLiteral("VEZ_001_2023"), QStringLiteral("SELECT * FROM sabitler WHERE SABITMODUL = 25")));
    auto field = [](const char *name, data::FieldType type, const char *column) {
        data::FieldInfo f;
        f.name = QString::fromLatin1(name);
        f.type = type;
        f.baseTable = QStringLiteral("SABITLER");
        // "sabitkonu" is lower case, so matching it to the table column must ignore case.
        f.baseColumn = QString::fromLatin1(column);
        return f;
    };
    auto rs = std::make_unique<data::ResultSet>(std::vector<data::FieldInfo>{
        field("Deger", data::FieldType::Text, "SABITDEGER"), field("Konu", data::FieldType::Integer, "sabitkonu"),
        field("Modul", data::FieldType::Integer, "SABITMODUL")});
    // Builds a single row by field index: subject 40 of module 25, which is the key the write
    // uses.
    rs->appendText(0, QStringLiteral("vezefatura001"));
    rs->appendInteger(1, 40);
    rs->appendInteger(2, 25);
    // adoptResult swaps in the built result while the query's statement stays `SELECT *`.
    m_query->adoptResult(std::move(rs));
    STEP(m_editor->setValue(0, 0, QStringLiteral("üst veriden")));
    STEP(m_editor->post());
    QCOMPARE(readBack(QStringLiteral("VEZ_001_2023"),
                      QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 40")),
             (QList<QStringList>{{QStringLiteral("üst veriden")}}));
}

void ResultEditorTest::valueThatDoesNotFitIsRefusedBeforeAnythingIsSent()
{
    STEP(open(QStringLiteral("EDITS"), QStringLiteral("SELECT * FROM TUTARLAR WHERE KOD = 'B'")));
    const data::ResultSet &rs = *m_query->result();
    struct Case { const char *column; QString text; const char *why; };
    // TUTARLAR is decimal(28,9) and nvarchar(40). 10 decimals, 22 whole digits, 31 February and 41
    // characters each exceed a limit; the length is counted in characters, so each ş counts once.
    // ADET gets letters and AKTIF gets a bit value of 2.
    const Case cases[] = {
        {"ADET", QStringLiteral("12a"), "tam sayı değil: 12a"},
        {"AKTIF", QStringLiteral("2"), "0 ile 1 arasında bir tam sayı olmalı"},
        {"TUTAR", QStringLiteral("1,0000000001"), "virgülden sonra en çok 9 basamak alır"},
        {"TUTAR", QStringLiteral("1234567890123456789012"), "virgülden önce en çok 19 basamak alır"},
        {"TARIH", QStringLiteral("31.02.2024"), "gün.ay.yıl biçiminde bir tarih değil: 31.02.2024"},
        {"ACIKLAMA", QString(41, u'ş'), "en çok 40 karakter alır, 41 karakter yazıldı"},
    };
    for (const Case &c : cases) {
        const int field = rs.fieldIndex(QString::fromLatin1(c.column));
        QString message;
        REFUSED(m_editor->parse(field, c.text), message);
        // The reason is UTF-8 source text, so it is decoded with fromUtf8.
        QCOMPARE(message, QStringLiteral("\"%1\" sütununa bu değer yazılamaz: %2").arg(QLatin1StringView(c.column), QString::fromUtf8(c.why)));
    }
    // parse only checks the text, so nothing becomes pending.
    QCOMPARE(m_editor->pendingRow(), -1);
}

void ResultEditorTest::pendingEditIsWrittenBeforeTheBatch()
{
    OneDatabaseBatch run(*m_query, *m_connection, QStringLiteral("VEZ_001_2024"), QStringLiteral("SELECT 1"));
    STEP(open(QStringLiteral("VEZ_001_2024"), kEFatura));
    // Row 3 is subject 120. The edit stays pending when the batch starts.
    STEP(m_editor->setValue(3, 2, QStringLiteral("urn:mail:yeni@ornek.com.tr")));
    // The batch runs on the same query, and the pending edit is written before its statement.
    STEP(run.batch.run());
    QCOMPARE(run.status.value, QStringLiteral("VEZ_001_2024"));
    QCOMPARE(readBack(QStringLiteral("VEZ_001_2024"),
                      QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 120")),
             (QList<QStringList>{{QStringLiteral("urn:mail:yeni@ornek.com.tr")}}));
}

void ResultEditorTest::failingPendingEditStopsTheBatch()
{
    OneDatabaseBatch run(*m_query, *m_connection, QStringLiteral("VEZ_002_2024"),
                         QStringLiteral("UPDATE SABITLER SET SABITDEGER = N'toplu' WHERE SABITMODUL = 1"));

    STEP(open(QStringLiteral("VEZ_002_2024"), kEFatura));
    // A duplicate key that the batch's write of the pending edit will trip over.
    STEP(m_editor->setValue(0, 1, 41)); // a duplicate key
    QVERIFY_THROWS_EXCEPTION(Error, run.batch.run());
    // The database is still checked, so the failed batch did not count it as done.
    QVERIFY(run.list.isChecked(0));
    QVERIFY(m_query->isOpen()); // nothing was sent: the result and the user's values stay
    QCOMPARE(m_query->result()->asText(0, 1), QStringLiteral("41"));
    // The batch's UPDATE never ran: no row holds its value.
    QCOMPARE(readBack(QStringLiteral("VEZ_002_2024"), QStringLiteral("SELECT COUNT(*) FROM SABITLER WHERE SABITDEGER = 'toplu'")),
             (QList<QStringList>{{"0"}}));
}

void ResultEditorTest::gridDelegateEditsWithKeyPresses()
{
    RecordingReporter errors;
    // Errors go to the recording reporter's message list.
    TForm2 form(*m_query);
    form.setEditor(m_editor.get(), &errors);
    STEP(open(QStringLiteral("VEZ_004_2024"), kEFatura));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *grid = form.DBGrid1();
    grid->setFocus();
    // Row 1, column 2 is subject 41's SABITDEGER.
    grid->setCurrentIndex(grid->model()->index(1, 2));

    // F2 opens the cell; a value too long for nvarchar(250) is refused and the cell stays open.
    QTest::keyClick(grid, Qt::Key_F2);
    auto *line = grid->findChild<QLineEdit *>();
    QVERIFY(line);
    line->selectAll();
    // 251 characters, one more than nvarchar(250) allows.
    QTest::keyClicks(line, QByteArray(251, 'x').constData());
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(errors.messages.size(), 1);
    QVERIFY(errors.messages[0].startsWith(QStringLiteral("\"SABITDEGER\" sütununa bu değer yazılamaz")));
    // After the refusal the same editor stays open on the same cell.
    QCOMPARE(grid->indexWidget(grid->currentIndex()), line);

    // Fixed, Enter takes it and writes the row.
    line->selectAll();
    typeText(line, QStringLiteral("Yeni.Şifre#8"));
    QTest::keyClick(line, Qt::Key_Return);
    // The editor closes only after the key has been handled, hence the retrying check.
    QTRY_VERIFY(!grid->indexWidget(grid->currentIndex())); // the view takes the value once the key is handled
    QCOMPARE(errors.messages.size(), 1);
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(readBack(QStringLiteral("VEZ_004_2024"),
                      QStringLiteral("SELECT SABITDEGER FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 41")),
             (QList<QStringList>{{QStringLiteral("Yeni.Şifre#8")}}));
    // cxGrid1DBTableView1 shows the same data, still four rows.
    QCOMPARE(form.cxGrid1DBTableView1()->model()->rowCount(), 4);

    // Refused while moving to another row: the cell opens again with what was typed.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    line = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(line);
    line->selectAll();
    // 99999 exceeds smallint. Moving to row 2 commits the cell, which is refused.
    QTest::keyClicks(line, "99999"); // SABITKONU is a smallint
    grid->setCurrentIndex(grid->model()->index(2, 1));
    QCOMPARE(errors.messages.size(), 2);
    QCOMPARE(errors.messages[1], QStringLiteral("\"SABITKONU\" sütununa bu değer yazılamaz: -32768 ile 32767 arasında bir tam sayı olmalı"));
    // The editor reopens on row 0 afterwards, hence the retrying check.
    QTRY_VERIFY(grid->indexWidget(grid->model()->index(0, 1)));
    line = qobject_cast<QLineEdit *>(grid->indexWidget(grid->model()->index(0, 1)));
    QCOMPARE(line->text(), QStringLiteral("99999"));
    QTest::keyClick(line, Qt::Key_Escape);
    QTRY_VERIFY(!grid->indexWidget(grid->model()->index(0, 1)));
    // Esc abandons the typed text, and the cell shows 40 again.
    QCOMPARE(grid->model()->data(grid->model()->index(0, 1)).toString(), QStringLiteral("40"));
    // The expected refusal is dropped, so the later count checks start from one message again.
    errors.messages.removeLast();

    // Typing starts an edit too; Esc in the cell restores the row.
    grid->setCurrentIndex(grid->model()->index(1, 2));
    // A printable key on the grid opens the editor, taking that key.
    QTest::keyClicks(grid, "z");
    line = qobject_cast<QLineEdit *>(grid->indexWidget(grid->currentIndex()));
    QVERIFY(line && line->isVisible());
    QTest::keyClick(line, Qt::Key_Escape);
    QTRY_VERIFY(!grid->indexWidget(grid->currentIndex()));
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(grid->model()->data(grid->model()->index(1, 2)).toString(), QStringLiteral("Yeni.Şifre#8"));

    // Ctrl+0 makes a cell NULL; Enter writes the row.
    grid->setCurrentIndex(grid->model()->index(2, 2));
    QTest::keyClick(grid, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(m_editor->pendingRow(), 2);
    // The pending row is marked in its vertical header.
    QCOMPARE(grid->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("\u270E"));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(readBack(QStringLiteral("VEZ_004_2024"),
                      QStringLiteral("SELECT ISNULL(SABITDEGER, 'NULL') FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 42")),
             (QList<QStringList>{{"NULL"}}));

    // The down arrow on the last row adds one; left untouched, it goes again.
    grid->setCurrentIndex(grid->model()->index(3, 2));
    // Down on the last row appends an empty row marked "*".
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(grid->currentIndex().row(), 4);
    QCOMPARE(grid->model()->headerData(4, Qt::Vertical).toString(), QStringLiteral("*"));
    // The appended row was left untouched, so leaving it removes it without writing anything.
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(m_editor->pendingRow(), -1);

    // Insert adds one at the current row; what is typed there is written
    // when the result closes (here by the next statement), even with the
    // cell still open.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(grid->model()->rowCount(), 5);
    // Types 25 into SABITMODUL of the inserted row, then Tab moves to SABITKONU.
    QTest::keyClicks(grid, "2"); // the first key opens the cell, the rest go to it
    QTest::keyClicks(grid->indexWidget(grid->currentIndex()), "5");
    QTest::keyClick(grid->indexWidget(grid->currentIndex()), Qt::Key_Tab);
    QTRY_COMPARE(grid->currentIndex().column(), 1);
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClicks(grid->indexWidget(grid->currentIndex()), "77");
    QVERIFY(grid->indexWidget(grid->currentIndex()));
    // Changing the statement closes the result. That writes the inserted row, including 77 still
    // in the open cell, with SABITDEGER left NULL.
    STEP(m_query->setSql(QStringLiteral("SELECT 1")));
    QCOMPARE(readBack(QStringLiteral("VEZ_004_2024"),
                      QStringLiteral("SELECT SABITMODUL, SABITKONU, ISNULL(SABITDEGER, 'NULL') FROM SABITLER WHERE SABITKONU = 77")),
             (QList<QStringList>{{"25", "77", "NULL"}}));
    QCOMPARE(errors.messages.size(), 1);
    // Reopened, the rows are subjects 40, 41, 42, 77 and 120, so row 4 is 120.
    STEP(open(QStringLiteral("VEZ_004_2024"), kEFatura));

    // Ctrl+Delete asks, then deletes.
    QString asked;
    // Replaces the question dialog with a callback that records the text and answers yes.
    form.setDeleteConfirmation([&](const QString &question) {
        asked = question;
        return true;
    });
    grid->selectRow(4);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(asked, QStringLiteral("Seçili 1 satır silinsin mi?"));
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(readBack(QStringLiteral("VEZ_004_2024"), QStringLiteral("SELECT COUNT(*) FROM SABITLER WHERE SABITMODUL = 25 AND SABITKONU = 120")),
             (QList<QStringList>{{"0"}}));
    QCOMPARE(errors.messages.size(), 1);
}

void ResultEditorTest::leavingARowThatCannotBeWrittenGoesBackToIt()
{
    RecordingReporter errors;
    TForm2 form(*m_query);
    form.setEditor(m_editor.get(), &errors);
    // Module 1 ordered by subject: row 0 is subject 1, and subject 2 exists.
    STEP(open(QStringLiteral("VEZ_001_2024"), QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL = 1 ORDER BY SABITKONU")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *grid = form.DBGrid1();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    STEP(m_editor->setValue(0, 1, 2)); // subject 2 exists: a duplicate key
    // Leaving the row posts it. The post is refused, and the grid returns to row 0 with the value
    // kept.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    QCOMPARE(errors.messages.size(), 1);
    QVERIFY2(errors.messages[0].contains(QLatin1String("duplicate key")), qPrintable(errors.messages[0]));
    QTRY_COMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(m_editor->pendingRow(), 0);
    QCOMPARE(grid->model()->data(grid->model()->index(0, 1)).toString(), QStringLiteral("2"));
    // Esc on the grid puts the row back as it was read.
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(m_editor->pendingRow(), -1);
    QCOMPARE(grid->model()->data(grid->model()->index(0, 1)).toString(), QStringLiteral("1"));
    QCOMPARE(errors.messages.size(), 1);
}

void ResultEditorTest::editAfterAReconnectGoesToTheRowsDatabase()
{
    // A login that starts in company B; the rows are read in company A.
    data::Connection connection;
    // The login starts in SIRKET_B. The rows are read in SIRKET_A after a USE on the same
    // connection.
    connection.setConnectionString(m_server->oleDbConnectionString() + QStringLiteral(";Initial Catalog=SIRKET_B"));
    data::Query shown(connection, QStringLiteral("ADOQuery1"));
    ResultEditor editor(connection, shown);
    shown.setSql(QStringLiteral("USE SIRKET_A"));
    STEP(shown.execSql());
    shown.setSql(QStringLiteral("SELECT * FROM CARI ORDER BY KOD"));
    STEP(shown.open());
    STEP(editor.requireEditable());
    data::Query spid(connection, QStringLiteral("spid"));
    spid.setSql(QStringLiteral("SELECT @@SPID"));
    STEP(spid.open());
    // Takes the session id of this connection so m_other can end that session.
    const qint64 session = spid.result()->asInteger(0, 0);
    spid.close();

    // The server ends the session (a restart, KILL); the first write finds the link gone.
    STEP(exec(QStringLiteral("master"), QStringLiteral("KILL %1").arg(session)));
    STEP(editor.setValue(1, 1, QStringLiteral("yeni")));
    // Either outcome of the first write is accepted: its error is swallowed, and a second post
    // runs only if the edit is still pending.
    try {
        editor.post();
    } catch (const Error &) {
    }
    if (editor.pendingRow() >= 0)
        STEP(editor.post()); // the connection comes up again, in B
    // The write reached the database the rows were read from, and SIRKET_B is untouched.
    QCOMPARE(readBack(QStringLiteral("SIRKET_A"), QStringLiteral("SELECT AD FROM CARI ORDER BY KOD")),
             (QList<QStringList>{{"bir"}, {"yeni"}}));
    QCOMPARE(readBack(QStringLiteral("SIRKET_B"), QStringLiteral("SELECT AD FROM CARI ORDER BY KOD")),
             (QList<QStringList>{{"bir"}, {"iki"}}));
    QCOMPARE(connection.defaultDatabase(), QStringLiteral("SIRKET_B")); // back where the login left it
    // These databases last for the whole case, so the row is put back.
    STEP(exec(QStringLiteral("SIRKET_A"), QStringLiteral("UPDATE CARI SET AD = N'iki' WHERE KOD = 2")));
}

void ResultEditorTest::writeWhileATransactionIsOpenElsewhereIsRefused()
{
    STEP(open(QStringLiteral("SIRKET_A"), QStringLiteral("SELECT * FROM CARI ORDER BY KOD")));
    STEP(m_editor->requireEditable());
    // Meanwhile the connection went to company B and a transaction began there.
    data::Query other(*m_connection, QStringLiteral("other"));
    // Same connection as the result: it moves to SIRKET_B and opens a transaction there.
    other.setSql(QStringLiteral("USE SIRKET_B; BEGIN TRAN"));
    STEP(other.execSql());
    STEP(m_editor->setValue(1, 1, QStringLiteral("yeni")));
    QString message;
    REFUSED(m_editor->post(), message);
    // The write is refused, and the message names both databases.
    QCOMPARE(message, ResultEditor::otherDatabaseMessage(QStringLiteral("SIRKET_A"), QStringLiteral("SIRKET_B")));
    QCOMPARE(m_editor->pendingRow(), 1); // the user's value stays, to be written later
    other.setSql(QStringLiteral("ROLLBACK"));
    STEP(other.execSql());
    // With the transaction ended, the write goes to A, and the connection stays in B.
    STEP(m_editor->post());
    QCOMPARE(m_connection->defaultDatabase(), QStringLiteral("SIRKET_B"));
    QCOMPARE(readBack(QStringLiteral("SIRKET_A"), QStringLiteral("SELECT AD FROM CARI ORDER BY KOD")),
             (QList<QStringList>{{"bir"}, {"yeni"}}));
    QCOMPARE(readBack(QStringLiteral("SIRKET_B"), QStringLiteral("SELECT AD FROM CARI ORDER BY KOD")),
             (QList<QStringList>{{"bir"}, {"iki"}}));
    STEP(exec(QStringLiteral("SIRKET_A"), QStringLiteral("UPDATE CARI SET AD = N'iki' WHERE KOD = 2")));
}

void ResultEditorTest::writeInsideTheUsersTransaction_data()
{
    QTest::addColumn<bool>("refused"); // the grid write fails (a duplicate key)
    QTest::addColumn<QString>("end");  // how the user ends the transaction
    QTest::addColumn<QList<QStringList>>("after");
    // The grid write takes place inside the user's open transaction, so the user's COMMIT or
    // ROLLBACK decides it as well.
    QTest::newRow("written, committed") << false << "COMMIT" << QList<QStringList>{{"1", "kullanıcı"}, {"2", "ızgara"}};
    QTest::newRow("written, rolled back") << false << "ROLLBACK" << QList<QStringList>{{"1", "bir"}, {"2", "iki"}};
    // The refused write leaves the user's transaction and work intact, and commit keeps only the
    // user's change.
    QTest::newRow("refused, committed") << true << "COMMIT" << QList<QStringList>{{"1", "kullanıcı"}, {"2", "iki"}};
}

void ResultEditorTest::writeInsideTheUsersTransaction()
{
    QFETCH(bool, refused);
    QFETCH(QString, end);
    QFETCH(QList<QStringList>, after);
    plain::StatusLine status;
    m_editor->setStatusLine(&status);
    // ExecSQL of the user's own work, left uncommitted, then Open.
    STEP(open(QStringLiteral("SIRKET_A"), QStringLiteral("SELECT @@TRANCOUNT")));
    m_query->setSql(QStringLiteral("BEGIN TRAN; UPDATE CARI SET AD = N'kullanıcı' WHERE KOD = 1"));
    STEP(m_query->execSql());
    m_query->setSql(QStringLiteral("SELECT * FROM CARI ORDER BY KOD"));
    STEP(m_query->open());
    if (refused) {
        // Sets the second row's KOD to 1, a duplicate key.
        STEP(m_editor->setValue(1, 0, 1));
        QVERIFY_THROWS_EXCEPTION(Error, m_editor->post());
        STEP(m_editor->revert());
    } else {
        STEP(m_editor->setValue(1, 1, QStringLiteral("ızgara")));
        STEP(m_editor->post());
        // Written inside an open transaction, the status line says the write waits for a commit.
        QCOMPARE(status.value, ResultEditor::waitsForCommitMessage());
    }
    // The user's transaction is still open, with the user's work in it.
    data::Query check(*m_connection, QStringLiteral("check"));
    check.setSql(QStringLiteral("SELECT @@TRANCOUNT, (SELECT AD FROM CARI WHERE KOD = 1)"));
    STEP(check.open());
    // Exactly one transaction is still open, with the user's uncommitted value.
    QCOMPARE(check.result()->asText(0, 0), QStringLiteral("1"));
    QCOMPARE(check.result()->asText(0, 1), QStringLiteral("kullanıcı"));
    check.setSql(end);
    STEP(check.execSql());
    QCOMPARE(readBack(QStringLiteral("SIRKET_A"), QStringLiteral("SELECT KOD, AD FROM CARI ORDER BY KOD")), after);
    // Restores both rows for later tests.
    STEP(exec(QStringLiteral("SIRKET_A"),
              QStringLiteral("UPDATE CARI SET AD = CASE KOD WHEN 1 THEN N'bir' ELSE N'iki' END")));
}

void ResultEditorTest::triggerRowsDoNotCountAsTheWrite_data()
{
    // What the table's trigger selects, and whether the row changed meanwhile.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("changedMeanwhile");
    // The trigger returns a row with 1 although no row matched, and the write must still count as
    // refused.
    QTest::newRow("trigger says one, no row matched") << "SELECT 1 AS BIR" << true;
    // The trigger's count is 2 while one row was written, and the write must succeed.
    QTest::newRow("trigger says two, one row written") << "SELECT COUNT(*) AS SAYI FROM TETIKLI" << false;
}

void ResultEditorTest::triggerRowsDoNotCountAsTheWrite()
{
    QFETCH(QString, trigger);
    QFETCH(bool, changedMeanwhile);
    // Dropped first, so each data row starts from a fresh table and trigger.
    STEP(exec(QStringLiteral("EDITS"), QStringLiteral("DROP TABLE IF EXISTS TETIKLI")));
    STEP(exec(QStringLiteral("EDITS"),
              QStringLiteral("CREATE TABLE TETIKLI (K int NOT NULL PRIMARY KEY, V nvarchar(10));"
                             " INSERT INTO TETIKLI VALUES (1, 'a'), (2, 'b')")));
    STEP(exec(QStringLiteral("EDITS"),
              QStringLiteral("CREATE TRIGGER TR_TETIKLI ON TETIKLI AFTER INSERT, UPDATE AS ") + trigger));
    STEP(open(QStringLiteral("EDITS"), QStringLiteral("SELECT * FROM TETIKLI ORDER BY K")));
    if (changedMeanwhile)
        STEP(exec(QStringLiteral("EDITS"), QStringLiteral("UPDATE TETIKLI SET V = 'başkası' WHERE K = 2")));
    STEP(m_editor->setValue(1, 1, QStringLiteral("ızgara")));
    if (changedMeanwhile) {
        QString message;
        REFUSED(m_editor->post(), message);
        QCOMPARE(message, ResultEditor::rowChangedMessage());
        QCOMPARE(m_query->result()->asText(1, 1), QStringLiteral("başkası")); // read again
    } else {
        STEP(m_editor->post());
    }
    // A new row on such a table (no OUTPUT there) is written and kept too.
    STEP(m_editor->insertRow(2));
    STEP(m_editor->setValue(2, 0, 3));
    STEP(m_editor->setValue(2, 1, QStringLiteral("yeni")));
    STEP(m_editor->post());
    // The inserted row is kept in the result even though the trigger's select comes with it.
    QCOMPARE(m_query->result()->rowCount(), 3);
    QCOMPARE(readBack(QStringLiteral("EDITS"), QStringLiteral("SELECT K, V FROM TETIKLI ORDER BY K")),
             (QList<QStringList>{{"1", "a"}, {"2", changedMeanwhile ? "başkası" : "ızgara"}, {"3", "yeni"}}));
}

void ResultEditorTest::insertedRowWithAKeyFromADefaultStays()
{
    STEP(exec(QStringLiteral("EDITS"), QStringLiteral("DROP TABLE IF EXISTS BELGELER")));
    // The key comes from a NEWID() default, not from what the user typed.
    STEP(exec(QStringLiteral("EDITS"),
              QStringLiteral("CREATE TABLE BELGELER (BELGEID uniqueidentifier NOT NULL DEFAULT (NEWID()) PRIMARY KEY,"
                             " BASLIK nvarchar(20) NOT NULL, DURUM nvarchar(10) DEFAULT 'yeni')")));
    STEP(open(QStringLiteral("EDITS"), QStringLiteral("SELECT * FROM BELGELER")));
    for (int row = 0; row < 2; ++row) {
        STEP(m_editor->insertRow(row));
        STEP(m_editor->setValue(row, 1, QStringLiteral("belge %1").arg(row)));
        STEP(m_editor->post());
        QCOMPARE(m_query->result()->rowCount(), row + 1);
        // 36 characters is the text form of a uniqueidentifier.
        QCOMPARE(m_query->result()->asText(row, 0).size(), 36); // the key the server made
        QCOMPARE(m_query->result()->asText(row, 2), QStringLiteral("yeni"));
    }
    // The rows shown are the rows written: an edit finds each by its key.
    STEP(m_editor->setValue(0, 2, QStringLiteral("okundu")));
    STEP(m_editor->post());
    // Ordered by BASLIK because the generated keys have no useful order.
    QCOMPARE(readBack(QStringLiteral("EDITS"),
                      QStringLiteral("SELECT BELGEID, BASLIK, DURUM FROM BELGELER ORDER BY BASLIK")),
             (QList<QStringList>{{m_query->result()->asText(0, 0), "belge 0", "okundu"},
                                 {m_query->result()->asText(1, 0), "belge 1", "yeni"}}));
}

void ResultEditorTest::windowAndRunLogNameTheRowsDatabase()
{
    RunLog log;
    RunRecorder recorder(log);
    m_editor->setRecorder(&recorder);
    TForm2 form(*m_query);
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    STEP(open(QStringLiteral("SIRKET_B"), QStringLiteral("SELECT * FROM CARI ORDER BY KOD")));
    // While the result is open, the title names the database its rows came from.
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2 - SIRKET_B"));
    STEP(m_editor->setValue(0, 1, QStringLiteral("yeni")));
    STEP(m_editor->post());
    STEP(m_editor->deleteRows({1}));
    // One row per write, and none for the editor's own statements that went well.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).database, QStringLiteral("SIRKET_B"));
    // The logged UPDATE carries a parameter mark rather than the value.
    QVERIFY2(log.at(0).what.startsWith(QLatin1String("UPDATE [CARI] SET [AD] = ?")), qPrintable(log.at(0).what));
    QCOMPARE(log.at(0).rowsAffected, 1);
    QCOMPARE(log.at(0).outcome, RunLogEntry::Outcome::Done);
    QVERIFY2(log.at(1).what.startsWith(QLatin1String("DELETE FROM [CARI]")), qPrintable(log.at(1).what));
    QCOMPARE(log.at(1).rowsAffected, 1);
    m_query->close();
    // Closing the result takes the database back out of the title.
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    // Puts SIRKET_B's rows back for later tests.
    STEP(exec(QStringLiteral("SIRKET_B"),
              QStringLiteral("DELETE FROM CARI; INSERT INTO CARI VALUES (1, N'bir'), (2, N'iki')")));
}

// A full application object is used, since several tests show widgets.
QTEST_MAIN(ResultEditorTest)
#include "tst_resultEditor.moc"
