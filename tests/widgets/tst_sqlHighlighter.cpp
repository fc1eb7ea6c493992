// The editor's colours: each line's spans from the state the line before
// left, shown as one letter per character (k keyword, s string, c comment,
// n name, 9 number, g GO line, . plain).
#include "widgets/SqlHighlighter.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using yorsabat::widgets::SqlHighlighter;

namespace {

// Maps each role to the letter used in the expected strings; Plain falls through to '.', the same
// letter as characters that no span covers.
QChar letterOf(SqlHighlighter::Role role)
{
    switch (role) {
    case SqlHighlighter::Role::Keyword:
        return u'k';
    case SqlHighlighter::Role::String:
        return u's';
    case SqlHighlighter::Role::Comment:
        return u'c';
    case SqlHighlighter::Role::Name:
        return u'n';
    case SqlHighlighter::Role::Number:
        return u'9';
    case SqlHighlighter::Role::Go:
        return u'g';
    case SqlHighlighter::Role::Plain:
        break;
    }
    return u'.';
}

// The script's lines coloured one after another, as the document does.
QString rolesOf(const QString &script)
{
    QStringList lines;
    // A single state, starting at kCode, is handed to each line's scan in turn, so whatever the
    // scan leaves in it is where the next line begins, as the document does from block to block.
    int state = SqlHighlighter::kCode;
    for (const QString &line : script.split(u'\n')) {
        // Each line's role string starts as one '.' per character, and only the characters inside
        // a span are overwritten.
        QString roles(line.size(), u'.');
        for (const SqlHighlighter::Span &span : SqlHighlighter::scanLine(line, state))
            for (qsizetype i = span.start; i < span.start + span.length; ++i)
                roles[i] = letterOf(span.role);
        lines << roles;
    }
    return lines.join(u'\n');
}

} // namespace

class SqlHighlighterTest : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void documentColoursFollowEdits();
    void largeScriptEditsStayQuick();
};

void SqlHighlighterTest::lines_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("roles");
    // Keywords match in any case. The bracketed and double-quoted names are n including their
    // delimiters, 1.5 is one number including its dot, and the bare "a" stays plain.
    QTest::newRow("keywords any case, names and numbers") << "select TOP 10 a from [Tablo Adı] where \"x\"=1.5"
                                                          << "kkkkkk.kkk.99...kkkk.nnnnnnnnnnn.kkkkk.nnn.999";
    QTest::newRow("string holding --") << "SELECT '--yok' AS a"
                                       << "kkkkkk.sssssss.kk..";
    QTest::newRow("doubled quote inside a string") << "PRINT 'O''nun'"
                                                   << "kkkkk.ssssssss";
    QTest::newRow("N'...' literal") << "SELECT N'Şirket'"
                                    << "kkkkkk.sssssssss";
    // N prefixes a string only when it starts a token; in ahmetN'x' the N belongs to the word, so
    // only 'x' is a string.
    QTest::newRow("a word ending in N is no prefix") << "SELECT ahmetN'x'"
                                                     << "kkkkkk.......sss";
    QTest::newRow("comment holding a quote") << "SELECT 1 -- Ali'nin notu\nSELECT 2"
                                             << "kkkkkk.9.ccccccccccccccc\nkkkkkk.9";
    QTest::newRow("nested comment over three lines") << "SELECT 1 /* bir\n/* iki */ hâlâ yorum\n*/ SELECT 2"
                                                     << "kkkkkk.9.cccccc\ncccccccccccccccccccc\ncc.kkkkkk.9";
    QTest::newRow("GO inside a string is text") << "SELECT 'a\nGO\nb'"
                                                << "kkkkkk.ss\nss\nss";
    QTest::newRow("GO inside a comment is text") << "/*\nGO\n*/"
                                                 << "cc\ncc\ncc";
    // A GO line is g from end to end, leading spaces, lower case, the count and a trailing comment
    // included, while GOTO is an ordinary keyword.
    QTest::newRow("GO lines") << "SELECT 1\n  go 3 -- yine\nGOTO son"
                              << "kkkkkk.9\ngggggggggggggg\nkkkk....";
    QTest::newRow("bracketed name with ]] over lines") << "SELECT [a]]\nb] FROM t"
                                                       << "kkkkkk.nnnn\nnn.kkkk..";
    // A leading @ or # makes the word a name, so "select" and "from" after them stay plain.
    QTest::newRow("variables and temporary tables are not keywords") << "SET @select = 1 FROM #from"
                                                                     << "kkk...........9.kkkk......";
}

void SqlHighlighterTest::lines()
{
    QFETCH(QString, script);
    QFETCH(QString, roles);
    QCOMPARE(rolesOf(script), roles);
}

// Closing a comment on line 1 re-colours the lines after it.
void SqlHighlighterTest::documentColoursFollowEdits()
{
    QPlainTextEdit editor;
    // The document becomes the highlighter's parent and deletes it with itself.
    new SqlHighlighter(editor.document());
    editor.setPlainText(QStringLiteral("/* açık\nSELECT 1\nSELECT 2"));
    // A line counts as commented when its first format range starts at 0 and covers the whole
    // block except the block separator, which block.length() includes.
    const auto commentedAt = [&](int line) {
        const QTextBlock block = editor.document()->findBlockByNumber(line);
        const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
        return !formats.isEmpty() && formats.first().start == 0 && formats.first().length == block.length() - 1;
    };
    QVERIFY(commentedAt(1));
    QVERIFY(commentedAt(2));
    QTextCursor cursor(editor.document()->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral(" */"));
    QVERIFY(!commentedAt(1));
    QVERIFY(!commentedAt(2));
    QCOMPARE(editor.document()->findBlockByNumber(2).userState(), SqlHighlighter::kCode);
}

// A 2 MB script: a key typed in it re-colours its own line, not the script.
void SqlHighlighterTest::largeScriptEditsStayQuick()
{
    QString script;
    const QString line = QStringLiteral("UPDATE STKHAREKET SET ACIKLAMA = N'Düzeltme' WHERE ID = 12345 -- not\n");
    // The line is 69 characters, so the script grows to about 30,000 lines before passing 2 MiB of
    // UTF-16 units.
    while (script.size() < 2 * 1024 * 1024)
        script += line;
    QPlainTextEdit editor;
    new SqlHighlighter(editor.document());
    editor.setPlainText(script);
    QTextCursor cursor(editor.document()->findBlockByNumber(1000));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 50; ++i)
        cursor.insertText(QStringLiteral("x"));
    // The elapsed time is divided as integers: 50 keys in 999 ms give 19 ms and pass.
    const qint64 perKey = timer.elapsed() / 50;
    qInfo("per key in a 2 MB script: %lld ms", perKey);
    QVERIFY2(perKey < 20, qPrintable(QString::number(perKey)));
}

QTEST_MAIN(SqlHighlighterTest)
#include "tst_sqlHighlighter.moc"
