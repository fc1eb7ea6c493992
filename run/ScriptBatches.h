#pragma once

#include <QList>
#include <QString>

namespace yorsabat::run {

// One batch of a script: the text between two GO lines, and how many times
// the GO line after it asks for it to be sent ("GO 3").
struct ScriptBatch
{
    QString text;
    int repeat = 1;
    int firstLine = 1; // 1-based line of the script the batch starts on

    bool operator==(const ScriptBatch &) const = default;
};

// The most times one GO line may repeat its batch. SQL Server's tools take
// any positive int, but every repetition is a row of the run log: more than
// the log holds would push out the rows of the databases done before.
inline constexpr int kMaxGoRepeat = 100'000;

// Splits a script at its GO lines the way SQL Server's own tools do: a line
// starting with the word GO (any letter case, blanks before it) ends a batch,
// and may go on only with blanks, a count and a trailing "--" comment. A GO
// inside a string literal, a [bracketed] or "quoted" name or a comment (--,
// nested /* */) is text, and GOTO is not GO. Batches holding only blanks are
// dropped; a text without GO lines is one batch, exactly as given. A GO line
// with anything else after GO ("GO -1", "GO /* x */", "GO;", a no-break
// space), or a count outside 1 .. kMaxGoRepeat, raises yorsabat::Error naming
// the line, so that nothing is sent split other than its author meant.
QList<ScriptBatch> splitScriptBatches(const QString &script);

} // namespace yorsabat::run
