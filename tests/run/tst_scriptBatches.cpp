/*
 * Tests splitScriptBatches, which cuts a SQL script at GO lines into batches, each with its text,
 * repeat count and first line. The data rows cover which lines count as separators, text where GO
 * is ignored (literals, quoted or bracketed names, nested comments, identifiers starting with GO)
 * and the dropping of blank batches. Each bad GO line must raise an Error whose message names the
 * line as "satır N". The toString specialization lets a failed QCOMPARE print every batch.
 */
#include "core/Error.h"
#include "run/ScriptBatches.h"

#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::run;

using Batches = QList<ScriptBatch>;
// Lets QList<ScriptBatch> be a QTest data column.
Q_DECLARE_METATYPE(ScriptBatch)

namespace QTest {
// QTest releases the returned qstrdup buffer itself; the buffer from toPrettyUnicode is freed by
// the scoped pointer.
template <> char *toString(const ScriptBatch &batch)
{
    const QScopedArrayPointer<char> text(QTest::toPrettyUnicode(batch.text));
    return qstrdup(QStringLiteral("{%1 x%2 @%3}")
                       .arg(QString::fromUtf8(text.data()))
                       .arg(batch.repeat)
                       .arg(batch.firstLine)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class ScriptBatchesTest : public QObject
{
    Q_OBJECT

private slots:
    void splits_data();
    void splits();
    void badGoLineNamesTheLine_data();
    void badGoLineNamesTheLine();
};

void ScriptBatchesTest::splits_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<Batches>("expected");

    // Without GO the text is one batch exactly as given, trailing newline included.
    QTest::newRow("no GO: the text as given") << "SELECT 1\nSELECT 2\n" << Batches{{"SELECT 1\nSELECT 2\n", 1, 1}};
    // An empty script still gives one empty batch; only blank batches between GO lines are
    // dropped.
    QTest::newRow("no GO, empty text stays one batch") << "" << Batches{{"", 1, 1}};
    QTest::newRow("two batches") << "CREATE TABLE T (A int)\nGO\nINSERT T VALUES (1)\n"
                                 << Batches{{"CREATE TABLE T (A int)\n", 1, 1}, {"INSERT T VALUES (1)\n", 1, 3}};
    QTest::newRow("any case, blanks around, CR LF") << "A\r\n  gO \t\r\nB" << Batches{{"A\r\n", 1, 1}, {"B", 1, 3}};
    QTest::newRow("go at the very end, no line break")
        << "UPDATE X SET A=1\ngo" << Batches{{"UPDATE X SET A=1\n", 1, 1}};
    QTest::newRow("count") << "INSERT T DEFAULT VALUES\nGO 3\nSELECT 1"
                           << Batches{{"INSERT T DEFAULT VALUES\n", 3, 1}, {"SELECT 1", 1, 3}};
    QTest::newRow("trailing comment, with and without count") << "A\nGO -- first\nB\nGO 2 --second\n"
                                                              << Batches{{"A\n", 1, 1}, {"B\n", 2, 3}};
    QTest::newRow("blank batches dropped") << "GO\n\n  \nGO\nA\nGO\nGO\n" << Batches{{"A\n", 1, 5}};
    QTest::newRow("GOTO is no separator") << "GOTO done\ndone:\nGO\n" << Batches{{"GOTO done\ndone:\n", 1, 1}};
    // GO followed by a letter, an underscore, a dollar sign or a non-ASCII letter is part of a
    // name.
    QTest::newRow("a name starting with GO is no separator") << "GOx\nGO_1\nGO$\nGOİ\n"
                                                             << Batches{{"GOx\nGO_1\nGO$\nGOİ\n", 1, 1}};
    QTest::newRow("comment right after GO and after the count")
        << "A\nGO--x\nB\nGO 2--y" << Batches{{"A\n", 1, 1}, {"B\n", 2, 3}};
    // 100000 is accepted as a count, while 999999999 is rejected below.
    QTest::newRow("the largest count") << "A\nGO 100000" << Batches{{"A\n", 100000, 1}};
    QTest::newRow("GO inside a string literal spanning lines")
        << "INSERT T VALUES ('a\nGO\nb')\nGO\nC" << Batches{{"INSERT T VALUES ('a\nGO\nb')\n", 1, 1}, {"C", 1, 5}};
    QTest::newRow("doubled quote keeps the literal open") << "SELECT 'it''s\nGO\n'\nGO\n"
                                                          << Batches{{"SELECT 'it''s\nGO\n'\n", 1, 1}};
    QTest::newRow("GO inside a bracketed name")
        << "SELECT 1 AS [x]]\nGO\n]\nGO\nB" << Batches{{"SELECT 1 AS [x]]\nGO\n]\n", 1, 1}, {"B", 1, 5}};
    QTest::newRow("GO inside a quoted name") << "SELECT 1 AS \"a\nGO\nb\"\n"
                                             << Batches{{"SELECT 1 AS \"a\nGO\nb\"\n", 1, 1}};
    QTest::newRow("GO inside a nested block comment")
        << "/* outer /* inner */\nGO\n*/\nA\nGO\nB"
        << Batches{{"/* outer /* inner */\nGO\n*/\nA\n", 1, 1}, {"B", 1, 6}};
    // An apostrophe inside a line comment must not open a literal, or the GO would be missed.
    QTest::newRow("line comment hides a quote")
        << "SELECT 1 -- don't\nGO\nB" << Batches{{"SELECT 1 -- don't\n", 1, 1}, {"B", 1, 3}};
    QTest::newRow("commented-out GO is text") << "A\n-- GO\n/* GO */\nB" << Batches{{"A\n-- GO\n/* GO */\nB", 1, 1}};
    QTest::newRow("Turkish text kept") << "UPDATE T SET AD=N'Şükrü Iğdır'\nGO\n"
                                       << Batches{{"UPDATE T SET AD=N'Şükrü Iğdır'\n", 1, 1}};
}

void ScriptBatchesTest::splits()
{
    QFETCH(QString, script);
    QFETCH(Batches, expected);
    QCOMPARE(splitScriptBatches(script), expected);
}

void ScriptBatchesTest::badGoLineNamesTheLine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("line");
    // Each row gives the "satır N" text that the error must contain, N being the GO line's number.
    QTest::newRow("zero") << "A\nGO 0\n"
                          << "satır 2";
    QTest::newRow("beyond int") << "A\n\nGO 99999999999\n"
                                << "satır 3";
    QTest::newRow("beyond what the log holds") << "A\nGO 999999999\n"
                                               << "satır 2";
    QTest::newRow("negative") << "A\nGO -1\nB"
                              << "satır 2";
    // A line comment is allowed after GO, but a block comment is not.
    QTest::newRow("block comment") << "A\nGO /* c */\nB"
                                   << "satır 2";
    // A no-break space does not count as a blank after GO.
    QTest::newRow("no-break space") << QStringLiteral("A\nGO\u00a0\nB") << "satır 2";
    QTest::newRow("semicolon") << "A\nB\ngo;\n"
                               << "satır 3";
    QTest::newRow("a statement on the GO line") << "GO SELECT 1\n"
                                                << "satır 1";
    QTest::newRow("two counts") << "A\nGO 2 3\n"
                                << "satır 2";
}

void ScriptBatchesTest::badGoLineNamesTheLine()
{
    QFETCH(QString, script);
    QFETCH(QString, line);
    try {
        splitScriptBatches(script);
        // Reached only when no Error was raised.
        QFAIL("no error");
    } catch (const Error &e) {
        // The full message is printed when the line is not named.
        QVERIFY2(e.message().contains(line), qPrintable(e.message()));
    }
}

QTEST_APPLESS_MAIN(ScriptBatchesTest)
#include "tst_scriptBatches.moc"
