#pragma once

#include <QList>
#include <QString>

namespace yorsabat::workbench {

// One batch of a script: the text between two GO lines, and how many times
// the GO line after it asks for it to be sent ("GO 3").
struct ScriptBatch
{
    QString text;
    int repeat = 1;
    int firstLine = 1; // 1-based line of the script the batch starts on

    bool operator==(const ScriptBatch &) const = default;
};

// Splits a script at its GO lines the way SQL Server's own tools do: a line
// holding only GO (any letter case, blanks around it, an optional count and an
// optional trailing "--" comment) ends a batch. A GO inside a string literal,
// a [bracketed] or "quoted" name or a comment (--, nested /* */) is text, and
// GOTO is not GO. Batches holding only blanks are dropped; a text without GO
// lines is one batch, exactly as given. A count of 0 or beyond the integer
// range raises yorsabat::Error naming the line.
QList<ScriptBatch> splitScriptBatches(const QString &script);

} // namespace yorsabat::workbench
