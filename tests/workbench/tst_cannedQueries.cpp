/*
 * Checks the three canned-query buttons of CannedQueries against a plain editor and text box. Each
 * press replaces the editor's whole text with one fixed line, and the voucher query splices in the
 * year box's current text. The data rows name the button, the box's text and the exact expected
 * line, and a second press must still leave only that line. A second test changes the box after a
 * press to show that its text is read at the press and not followed afterwards.
 */
#include "tests/support/PlainPorts.h"
#include "workbench/CannedQueries.h"

#include <QtTest>

using namespace yorsabat;
using namespace yorsabat::workbench;

namespace {
// Head and tail of the voucher query; the box's text goes between the quotes, so every expected
// voucher line is head, text, tail.
const QString kVoucherHead = QStringLiteral(
    " SELECT MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,MUHHARBATIPI,MUHHARBELTUR,MUHHARTUTAR "
    "FROM MUHHAR WHERE MUHHARREFNO='");
const QString kVoucherTail = QStringLiteral(
    "' GROUP BY MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,MUHHARBATIPI,MUHHARBELTUR,MUHHARTUTAR  "
    "ORDER BY MUHHAREVRAKNO,MUHHARBATIPI ");
}

class CannedQueriesTest : public QObject
{
    Q_OBJECT

private slots:
    void buttonsReplaceTheEditor_data();
    void buttonsReplaceTheEditor();
    void yearBoxIsReadAtThePress();
};

void CannedQueriesTest::buttonsReplaceTheEditor_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("expected");

    QTest::newRow("EDefter Şifre")
        << "eDefter"
        << "2024"
        << "SELECT * FROM SABITLER WHERE SABITMODUL='22' AND SABITKONU>='38' ORDER BY SABITKONU ";
    QTest::newRow("EFatura şifre")
        << "eFatura"
        << "2024"
        << "SELECT * FROM SABITLER WHERE SABITMODUL='25' AND SABITKONU>='40' ORDER BY SABITKONU ";
    QTest::newRow("FişAyrıştır") << "voucher"
                                 << "2024" << kVoucherHead + "2024" + kVoucherTail;
    QTest::newRow("FişAyrıştır, text as typed") << "voucher"
                                                << " Ş 12 " << kVoucherHead + " Ş 12 " + kVoucherTail;
    // An empty box gives empty quotes, with no error.
    QTest::newRow("FişAyrıştır, empty") << "voucher"
                                        << "" << kVoucherHead + kVoucherTail;
    // Every single quote in the box is doubled, so O'1'' becomes O''1'''' and cannot end the
    // string literal early.
    QTest::newRow("FişAyrıştır, quotes doubled") << "voucher"
                                                 << "O'1''" << kVoucherHead + "O''1''''" + kVoucherTail;
}

void CannedQueriesTest::buttonsReplaceTheEditor()
{
    QFETCH(QString, button);
    QFETCH(QString, year);
    QFETCH(QString, expected);

    plain::Editor editor;
    editor.setText(QStringLiteral("previous\ntext"));
    plain::TextBox yearBox(year);
    CannedQueries canned(editor, yearBox);
    const auto press = [&] {
        if (button == QLatin1String("eDefter"))
            canned.loadEDefterQuery();
        else if (button == QLatin1String("eFatura"))
            canned.loadEFaturaQuery();
        else
            canned.loadVoucherQuery();
    };
    press();
    QCOMPARE(editor.lines, QStringList{expected});
    press(); // twice: still the one line
    QCOMPARE(editor.lines, QStringList{expected});
}

void CannedQueriesTest::yearBoxIsReadAtThePress()
{
    plain::Editor editor;
    plain::TextBox yearBox(QStringLiteral("2023"));
    CannedQueries canned(editor, yearBox);
    canned.loadVoucherQuery();
    yearBox.value = QStringLiteral("2025");
    QCOMPARE(editor.text(), kVoucherHead + "2023" + kVoucherTail);
}

QTEST_GUILESS_MAIN(CannedQueriesTest)
#include "tst_cannedQueries.moc"
