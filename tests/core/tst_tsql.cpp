// T-SQL text built from a box's text: nothing typed can end a literal or a
// name early.
#include "core/TSql.h"

#include <QtTest>

using namespace yorsabat;

class TSqlTest : public QObject
{
    Q_OBJECT
private slots:
    void literalText_data();
    void literalText();
    void useQuotesTheName_data();
    void useQuotesTheName();
};

// literalText doubles every single quote and changes nothing else, so the wildcards % and _,
// brackets and Turkish letters pass through as they are.
void TSqlTest::literalText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "VEZ_%_2024%"
                           << "VEZ_%_2024%";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("every quote doubled") << "O'Ne'"
                                         << "O''Ne''";
    QTest::newRow("only quotes") << "''"
                                 << "''''";
    // The quote is doubled, so the text after it stays inside the literal rather than becoming
    // SQL.
    QTest::newRow("injection stays inside") << "x' OR 1=1 --"
                                            << "x'' OR 1=1 --";
    QTest::newRow("brackets and Turkish letters kept") << "[Şİ]ğ"
                                                       << "[Şİ]ğ";
}

void TSqlTest::literalText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(tsql::literalText(text), expected);
}

// useStatement wraps the name in brackets and doubles each closing bracket; opening brackets and
// single quotes are left as they are.
void TSqlTest::useQuotesTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "VEZ_001_2024"
                           << "USE [VEZ_001_2024]";
    QTest::newRow("blank") << "VEZ 001"
                           << "USE [VEZ 001]";
    // "a]b]" becomes "a]]b]]", then gets wrapped as "[a]]b]]]", so the only lone closing bracket
    // is the final one.
    QTest::newRow("closing bracket doubled") << "a]b]"
                                             << "USE [a]]b]]]";
    QTest::newRow("opening bracket and quote kept") << "[x'"
                                                    << "USE [[x']";
}

void TSqlTest::useQuotesTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(tsql::useStatement(name), expected);
}

QTEST_GUILESS_MAIN(TSqlTest)
#include "tst_tsql.moc"
