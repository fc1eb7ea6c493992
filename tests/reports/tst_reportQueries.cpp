/*
 * Checks the SQL built by detailedReportQuery and summaryReportQuery through exact lengths,
 * offsets and fragments, so changing even one blank in the query text changes the numbers here.
 * The detailed text is four parts, one per quarter, each ending in an open DMHYIL LIKE literal
 * that the year fills and the next part's lead closes. The summary text puts a fixed head and tail
 * around the whole detailed text. Quotes in the year are doubled.
 */
#include "reports/ReportQueries.h"

#include <QTest>

using yorsabat::reports::detailedReportQuery;
using yorsabat::reports::summaryReportQuery;

class ReportQueriesTest : public QObject
{
    Q_OBJECT

private slots:
    void detailedIsNinePartsAroundTheYear_data();
    void detailedIsNinePartsAroundTheYear();
    void summaryWrapsTheDetailedText_data() { detailedIsNinePartsAroundTheYear_data(); }
    void summaryWrapsTheDetailedText();
    void quoteInYearStaysInsideTheLiteral();
};

void ReportQueriesTest::detailedIsNinePartsAroundTheYear_data()
{
    QTest::addColumn<QString>("year");
    QTest::newRow("2024") << u"2024"_qs;
    QTest::newRow("empty") << QString();
    QTest::newRow("wildcard") << u"%"_qs;
    QTest::newRow("pattern") << u"20_4 "_qs; // wildcards and blanks go in untouched
}

void ReportQueriesTest::detailedIsNinePartsAroundTheYear()
{
    QFETCH(QString, year);
    const QString text = detailedReportQuery(year);
    const qsizetype y = year.size();
    // The parts hold 403+730+734+914 fixed characters and the tail 4 more, 2785 in all. Each of
    // the four literals adds the year, so 2024 gives 2801.
    QCOMPARE(text.size(), 403 + 730 + 734 + 914 + 4 + 4 * y);

    const QString blanks(307, u' ');
    const QString like = u"DMHYIL LIKE '"_qs;
    // Quarter n's part, its year, the next part's lead (quote, blanks, UNION, 307 blanks).
    struct Part
    {
        qsizetype length;
        QString lead;
        QString quarter;
    };
    // Lengths leave out the year; each later part starts by closing the previous literal.
    const Part parts[] = {
        {403, QString(), u"'1' AS DONEM,DMHDUZONCAKTIF1,0 AS DMHDUZSONAKTIF1,"_qs},
        {730, u"'  UNION"_qs + blanks, u"'2' AS DONEM,0 AS DMHDUZONCAKTIF2,0 AS DMHDUZSONAKTIF2,"_qs},
        {734, u"'      UNION"_qs + blanks, u"'3' AS DONEM,0 AS DMHDUZONCAKTIF3,"_qs},
        {914, u"'    UNION"_qs + blanks, u"(DMHDUZONCBIRIK4+DMHBIRIKFARK4+DMHAYRILAN4) AS TOPBIRAMORT,"_qs},
    };
    qsizetype at = 0;
    for (const Part &part : parts) {
        const QString piece = text.mid(at, part.length);
        QVERIFY2(piece.startsWith(part.lead + u"SELECT DMKKOD,DMKCINSI,"_qs), qPrintable(piece.left(330)));
        QVERIFY2(piece.endsWith(u"DMKCIKISFLAG=0 AND DMHKKEGFLAG=0 AND "_qs + like), qPrintable(piece.right(60)));
        QVERIFY(piece.contains(part.quarter));
        QVERIFY(piece.contains(u"TOPAKTIFDEGER  FROM DEMKART JOIN DEMHAR ON DMHDEMKOD=DMKKOD"_qs));
        QCOMPARE(text.mid(at + part.length, y), year);
        // The walk moves past a part and then past its year: with 2024, the second part starts at
        // 407.
        at += part.length + y;
    }
    // After the fourth year only the closing quote and three blanks remain.
    QCOMPARE(text.mid(at), u"'   "_qs);
    QCOMPARE(text.count(like + year + u'\''), 4);
    QCOMPARE(text.count(u" UNION "_qs), 3); // UNION, not UNION ALL: duplicates fold
    QVERIFY(!text.contains(u"ORDER BY"_qs));
    QCOMPARE(detailedReportQuery(year), text);
}

void ReportQueriesTest::summaryWrapsTheDetailedText()
{
    QFETCH(QString, year);
    const QString detailed = detailedReportQuery(year);
    const QString text = summaryReportQuery(year);
    // A 590-character head and a 121-character tail around the detailed text.
    QCOMPARE(text.size(), 590 + detailed.size() + 121);

    const QString head = text.left(590);
    QVERIFY(head.startsWith(u"SELECT D.DMKKOD,D.DMKCINSI,"_qs));
    QVERIFY(head.contains(u"DMHYIL,'0' AS DONEM,SUM(D.DMHDUZONCAKTIF1)AS DMHDUZONCAKTIF1,"_qs));
    QVERIFY(head.endsWith(u"SUM(D.TOPAKTIFDEGER) AS TOPAKTIFDEGER  FROM  ("_qs));
    QCOMPARE(text.mid(590, detailed.size()), detailed);
    QCOMPARE(text.right(121), u") AS D  GROUP BY D.DMKKOD,D.DMKCINSI,D.DMKAMORTYUZDE,D.DMKGIRTARIH,D.DMKGIRTUTAR,"
                              "D.DMKAMORTSURE,D.DMKAMORTBITIS,D.DMHYIL "_qs);
    QCOMPARE(summaryReportQuery(year), text);
}

void ReportQueriesTest::quoteInYearStaysInsideTheLiteral()
{
    // Without doubling, "2024' OR '1'='1" would end the literal and run as SQL.
    const QString year = u"2024' OR '1'='1"_qs;
    const QString text = detailedReportQuery(year);
    QCOMPARE(text.count(u"DMHYIL LIKE '2024'' OR ''1''=''1'"_qs), 4);
    // The year is 15 characters with four quotes, and doubling them makes 19 in each literal: 2785
    // + 4*19 = 2861.
    QCOMPARE(text.size(), 2785 + 4 * (year.size() + 4)); // four quotes, each doubled
    // Four literals, each with four quotes now written twice, add 32 quote characters over a year
    // that has none.
    QCOMPARE(text.count(u'\''), detailedReportQuery(u"2024"_qs).count(u'\'') + 4 * 8);
    QVERIFY(summaryReportQuery(year).contains(text));
}

QTEST_GUILESS_MAIN(ReportQueriesTest)
#include "tst_reportQueries.moc"
