// Find and replace in the editor: Turkish letters match without regard to
// case the Turkish way, whole words, wrapping, replace all as one undo step.
#include "widgets/CodeEditor.h"
#include "widgets/FindBar.h"
#include "widgets/TextSearch.h"

#include <QtTest>

using namespace yorsabat::widgets;

using Positions = QList<qsizetype>;

class FindBarTest : public QObject
{
    Q_OBJECT
private slots:
    void findAllTurkish_data();
    void findAllTurkish();
    void nextAndPreviousWrapAround();
    void replaceAllIsOneUndoStep();
    void replaceCurrentOnlyReplacesAMatch();
    void lineNumbersLeaveTheEditorAsItWasWhenOff();
    void selectLineSelectsTheWholeLine();
};

void FindBarTest::findAllTurkish_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<Positions>("found");
    // Case folding follows Turkish rules: lowercase i pairs with İ and dotless ı with I, so
    // "izmir" matches at 0 and 6 but not the plain-I word at 12.
    QTest::newRow("i finds İ, not I") << "İZMİR izmir IZMIR"
                                      << "izmir" << false << false << Positions{0, 6};
    QTest::newRow("ı finds I, not İ") << "ISPARTA ısparta İSPARTA"
                                      << "ısparta" << false << false << Positions{0, 8};
    QTest::newRow("İ finds i") << "şirket ŞİRKET"
                               << "ŞİRKET" << false << false << Positions{0, 7};
    QTest::newRow("other letters fold too") << "Öğrenci ÖĞRENCİ"
                                            << "öğrenci" << false << false << Positions{0, 8};
    // With matchCase on, only the exact "il" at 3 counts; "İl" at 0 and "İL" at 6 differ in case.
    QTest::newRow("match case") << "İl il İL"
                                << "il" << true << false << Positions{3};
    // Whole word rejects FATURA inside FATURANO and after the underscore at 16, so an underscore
    // counts as part of a word, while the full stop after the last "fatura" does not.
    QTest::newRow("whole word") << "FATURA FATURANO _FATURA fatura."
                                << "fatura" << false << true << Positions{0, 24};
    // Matches do not overlap: after "aa" at 0 the search resumes at 2, so position 1 is never
    // reported.
    QTest::newRow("not overlapping") << "aaaa"
                                     << "aa" << false << false << Positions{0, 2};
    // An empty needle yields no positions rather than a match at every index.
    QTest::newRow("empty needle") << "abc"
                                  << "" << false << false << Positions{};
}

void FindBarTest::findAllTurkish()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(Positions, found);
    QCOMPARE(findAll(text, needle, {matchCase, wholeWord}), found);
}

// Each line is eight characters plus a newline, so the matches sit at 0, 9 and 18. The first
// findNext lands on 0, the fourth wraps from 18 back to 0, and findPrevious from 0 wraps to 18.
void FindBarTest::nextAndPreviousWrapAround()
{
    CodeEditor editor;
    FindBar bar(&editor);
    editor.setBottomPanel(&bar);
    editor.setPlainText(QStringLiteral("SELECT 1\nselect 2\nSELECT 3"));
    bar.setSearchText(QStringLiteral("select"));
    bar.openFind();
    QCOMPARE(bar.matchCount(), 3);
    QCOMPARE(bar.countText(), QStringLiteral("3 eşleşme"));
    const auto selectedAt = [&] { return editor.textCursor().selectionStart(); };
    QVERIFY(bar.findNext());
    QCOMPARE(selectedAt(), 0);
    QVERIFY(bar.findNext());
    QCOMPARE(selectedAt(), 9);
    QVERIFY(bar.findNext());
    QVERIFY(bar.findNext()); // wraps to the first
    QCOMPARE(selectedAt(), 0);
    QVERIFY(bar.findPrevious()); // and back to the last
    QCOMPARE(selectedAt(), 18);
    // A needle with no match makes findNext return false and switches the count label to its
    // not-found text.
    bar.setSearchText(QStringLiteral("yok"));
    QVERIFY(!bar.findNext());
    QCOMPARE(bar.countText(), QStringLiteral("Bulunamadı"));
}

// With whole words on and case ignored, only "İADE" and the last "iade" match. The replacement is
// inserted with its own case, and a single editor.undo() restores the whole original text, so both
// replacements form one undo step.
void FindBarTest::replaceAllIsOneUndoStep()
{
    CodeEditor editor;
    FindBar bar(&editor);
    const QString original = QStringLiteral("UPDATE Iade SET i = 1\nSELECT * FROM İADE\nSELECT iade");
    editor.setPlainText(original);
    bar.setSearchText(QStringLiteral("iade"));
    bar.setReplaceText(QStringLiteral("İADE_2024"));
    bar.setOptions({false, true});
    // "Iade" is "ıade" the Turkish way: not a match.
    QCOMPARE(bar.replaceAll(), 2);
    QCOMPARE(editor.toPlainText(), QStringLiteral("UPDATE Iade SET i = 1\nSELECT * FROM İADE_2024\nSELECT İADE_2024"));
    editor.undo();
    QCOMPARE(editor.toPlainText(), original);
}

// With nothing selected, the first call only finds the "a" at 0 and still returns true. The second
// call replaces that selected match with "c" and then selects the next match, the "a" at 4.
void FindBarTest::replaceCurrentOnlyReplacesAMatch()
{
    CodeEditor editor;
    FindBar bar(&editor);
    editor.setPlainText(QStringLiteral("a b a"));
    bar.setSearchText(QStringLiteral("a"));
    bar.setReplaceText(QStringLiteral("c"));
    // Nothing selected: the first press only finds.
    QVERIFY(bar.replaceCurrent());
    QCOMPARE(editor.toPlainText(), QStringLiteral("a b a"));
    QVERIFY(bar.replaceCurrent());
    QCOMPARE(editor.toPlainText(), QStringLiteral("c b a"));
    QCOMPARE(editor.textCursor().selectionStart(), 4);
}

// Compares the editor's viewport with a plain QPlainTextEdit of the same size. With the gutter and
// the bar off they are equal; with line numbers on, the viewport shifts right by exactly
// gutterWidth(); with the find bar open, it is shorter.
void FindBarTest::lineNumbersLeaveTheEditorAsItWasWhenOff()
{
    QPlainTextEdit plain;
    CodeEditor editor;
    FindBar bar(&editor);
    editor.setBottomPanel(&bar);
    for (QPlainTextEdit *e : {&plain, static_cast<QPlainTextEdit *>(&editor)}) {
        e->resize(631, 449);
        e->setPlainText(QStringLiteral("SELECT 1\nSELECT 2"));
        e->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.viewport()->geometry(), plain.viewport()->geometry());
    editor.setLineNumbersVisible(true);
    QVERIFY(editor.gutterWidth() > 0);
    QCOMPARE(editor.viewport()->geometry().left(), plain.viewport()->geometry().left() + editor.gutterWidth());
    bar.openFind();
    QVERIFY(editor.viewport()->geometry().height() < plain.viewport()->geometry().height());
    bar.closeBar();
    editor.setLineNumbersVisible(false);
    QCOMPARE(editor.viewport()->geometry(), plain.viewport()->geometry());
}

void FindBarTest::selectLineSelectsTheWholeLine()
{
    CodeEditor editor;
    editor.setPlainText(QStringLiteral("SELECT 1\nSELECT * FROM YOK\nSELECT 3"));
    QVERIFY(editor.selectLine(2));
    QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("SELECT * FROM YOK"));
    QVERIFY(!editor.selectLine(4));
    QVERIFY(!editor.selectLine(0));
}

QTEST_MAIN(FindBarTest)
#include "tst_findBar.moc"
