// Every caption of the main window fits its control at the default size, in
// the font the window chooses at start-up: buttons, check boxes and labels
// (the report check boxes show only their box by design; their caption is
// the hint). Boxes hold data, not captions, and scroll their text.
#include "shell/Unit1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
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
        if (button->window() != &window || button->text().isEmpty() || name == u"CheckBox2" || name == u"CheckBox3"
            || name.isEmpty())
            continue;
        ++checked;
        // A push button's hint has a minimum width of its own: its text and margins count.
        const int needed = qobject_cast<QPushButton *>(button)
                               ? button->fontMetrics().horizontalAdvance(button->text())
                                     + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                               : button->sizeHint().width();
        if (needed > button->width())
            clipped << QStringLiteral("%1 \"%2\": %3 > %4").arg(name, button->text()).arg(needed).arg(button->width());
    }
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->window() != &window || label->text().isEmpty() || label->pixmap().isNull() == false
            || label->objectName().isEmpty() || label->objectName() == u"StatusBar1Text")
            continue;
        ++checked;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            clipped << QStringLiteral("%1 \"%2\": %3 > %4")
                           .arg(label->objectName(), label->text())
                           .arg(needed)
                           .arg(label->contentsRect().width());
    }
    QVERIFY(checked > 15);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

QTEST_MAIN(CaptionsFit)
#include "tst_captionsFit.moc"
