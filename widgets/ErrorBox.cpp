/*
 * Shows each message in a modal QMessageBox on the stored parent, with plain-text format, and runs
 * it with exec, so the caller waits until the box is closed. askDespiteError joins the message and
 * the question with a blank line and passes the result to askYesNo.
 */
#include "widgets/ErrorBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace yorsabat {

void ErrorBox::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Yorsabat"), message, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText); // server messages may hold '<'
    box.exec();
}

void ErrorBox::showInformation(const QString &message)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Yorsabat"), message, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool ErrorBox::askDespiteError(const QString &message, const QString &question)
{
    return askYesNo(m_parent, QStringLiteral("Yorsabat"), message + QStringLiteral("\n\n") + question);
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("Evet"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Hayır"), QMessageBox::NoRole);
    // Hayır is both the default and the escape button, so Enter, Escape or closing the box all
    // answer no.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // True only when Evet was the button clicked.
    return box.clickedButton() == yes;
}

} // namespace yorsabat
