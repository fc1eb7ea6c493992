// Every caption of the main window fits its control at the default size, in
// the font the window chooses at start-up (the report check boxes show only
// their box by design; their caption is the hint).
#include "shell/Unit1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QtTest>

class CaptionsFit : public QObject
{
    Q_OBJECT
private slots:
    void everyCaptionFits();
};

void CaptionsFit::everyCaptionFits()
{
    TRuZovi1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList clipped;
    int checked = 0;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        const QString name = button->objectName();
        if (button->text().isEmpty() || name == u"CheckBox2" || name == u"CheckBox3" || name.isEmpty())
            continue;
        ++checked;
        if (button->sizeHint().width() > button->width())
            clipped << QStringLiteral("%1 \"%2\": %3 > %4")
                           .arg(name, button->text())
                           .arg(button->sizeHint().width())
                           .arg(button->width());
    }
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text().isEmpty() || label->pixmap().isNull() == false || label->objectName().isEmpty()
            || label->objectName() == u"StatusBar1Text")
            continue;
        ++checked;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            clipped << QStringLiteral("%1 \"%2\": %3 > %4")
                           .arg(label->objectName(), label->text())
                           .arg(needed)
                           .arg(label->contentsRect().width());
    }
    for (QComboBox *combo : window.findChildren<QComboBox *>()) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            ++checked;
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 4;
            if (needed > field.width())
                clipped << QStringLiteral("%1 item \"%2\": %3 > %4")
                               .arg(combo->objectName(), combo->itemText(i))
                               .arg(needed)
                               .arg(field.width());
        }
    }
    QVERIFY(checked > 15);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

QTEST_MAIN(CaptionsFit)
#include "tst_captionsFit.moc"
