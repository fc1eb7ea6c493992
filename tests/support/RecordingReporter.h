#pragma once

#include "core/ErrorWrapper.h"

#include <QStringList>
#include <QWidget>

namespace yorsabat::testing {

// Takes the error box's place: records each message, and answers each
// question of the box with `answer`, recording it as "error | question".
struct RecordingReporter : ErrorReporter
{
    QStringList messages;
    QStringList questions;
    bool answer = false;
    QStringList informations; // of these, the ones shown as information (a Cancel)
    void showError(const QString &message) override { messages << message; }
    void showInformation(const QString &message) override
    {
        messages << message;
        informations << message;
    }
    bool askDespiteError(const QString &message, const QString &question) override
    {
        questions << message + QStringLiteral(" | ") + question;
        return answer;
    }
};

// A control of a window by its object name; a missing one ends the test run.
template <typename T> T *control(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace yorsabat::testing
