#pragma once

#include "core/ErrorWrapper.h"

class QWidget;

namespace yorsabat {

// The error box: modal, the message and an OK button. Timer ticks go on while
// it is open, so the busy cursor is reset behind it.
class ErrorBox : public ErrorReporter
{
public:
    explicit ErrorBox(QWidget *parent = nullptr) : m_parent(parent) {}
    void showError(const QString &message) override;
    // The same box with the information icon.
    void showInformation(const QString &message) override;
    // The question box: the error, the question, "Evet" and "Hayır" (the default).
    bool askDespiteError(const QString &message, const QString &question) override;

private:
    QWidget *m_parent;
};

// A modal question with "Evet" and "Hayır" ("Hayır" the default, also on
// Escape), the text shown as plain text. True for "Evet".
bool askYesNo(QWidget *parent, const QString &title, const QString &text);

} // namespace yorsabat
