// The error a failed ODBC call raises: the driver's records turned into one
// message, with the SQLSTATE and native number of the record it shows first.
#include "core/Error.h"
#include "data/Odbc.h"

#include <QtTest>

using namespace yorsabat::data;
using namespace yorsabat::data;

using Records = QList<OdbcDiagnostic>;
Q_DECLARE_METATYPE(Records)

class TestOdbcError : public QObject
{
    Q_OBJECT
private slots:
    void fromDiagnostics_data();
    void fromDiagnostics();
    void recordedServerMessageKeepsItsLine();
};

void TestOdbcError::fromDiagnostics_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<int>("native");
    const OdbcDiagnostic changedDatabase{u"01000"_qs, 5701, u"Changed database context to 'VEZ_001_2024'."_qs};
    const OdbcDiagnostic noTable{u"42S02"_qs, 208, u"Invalid object name 'yok'."_qs};
    const OdbcDiagnostic noColumn{u"42S22"_qs, 207, u"Invalid column name 'x'."_qs};
    QTest::newRow("one error") << Records{noTable} << noTable.message << "42S02" << 208;
    QTest::newRow("information before the error")
        << Records{changedDatabase, noTable} << noTable.message << "42S02" << 208;
    QTest::newRow("two errors: the first one's codes")
        << Records{noColumn, noTable} << noColumn.message + u'\n' + noTable.message << "42S22" << 207;
    QTest::newRow("the same error twice") << Records{noTable, noTable} << noTable.message << "42S02" << 208;
    QTest::newRow("information alone") << Records{changedDatabase} << changedDatabase.message << "01000" << 5701;
    QTest::newRow("a record without text")
        << Records{{u"HY000"_qs, 0, QString()}, noTable} << noTable.message << "42S02" << 208;
    QTest::newRow("no records: the fallback, no codes") << Records{} << "SQLExecDirect failed"
                                                        << "" << 0;
}

void TestOdbcError::fromDiagnostics()
{
    QFETCH(Records, records);
    QFETCH(QString, message);
    QFETCH(QString, sqlState);
    QFETCH(int, native);
    const yorsabat::Error error = odbcError(records, u"SQLExecDirect failed"_qs);
    QCOMPARE(error.message(), message);
    QCOMPARE(error.sqlState(), sqlState);
    QCOMPARE(error.nativeError(), native);
}

// SQL Server's answer to a batch whose fourth line reads a missing table, as
// its client tools show it ("Msg 208, Level 16, State 1, Line 4"), in the
// records the driver gives; the informational record before it has a line
// of its own, which is not the failure's.
void TestOdbcError::recordedServerMessageKeepsItsLine()
{
    const Records records{
        {u"01000"_qs, 5701, u"Changed database context to 'VEZ_001_2024'."_qs, 1},
        {u"42S02"_qs, 208, u"Invalid object name 'dbo.STKHAREKET'."_qs, 4},
    };
    yorsabat::Error error = odbcError(records, u"SQLExecDirect failed"_qs);
    QCOMPARE(error.nativeError(), 208);
    QCOMPARE(error.serverLine(), 4);
    QCOMPARE(error.scriptLine(), 0);
    error.placeInScript(12); // the batch began on the script's line 12
    QCOMPARE(error.scriptLine(), 15);
}

QTEST_GUILESS_MAIN(TestOdbcError)
#include "tst_odbcError.moc"
