#pragma once

#include <QString>

// T-SQL text built from what the user typed into a box. Every place that puts
// a box's text into a statement goes through these, so a quote or a bracket
// in it can never end the literal or the name early.
namespace yorsabat::tsql {

// The text inside a string literal ('...'): every single quote doubled, so a
// quote matches a quote. LIKE wildcards ("%", "_") are left as they are.
QString literalText(const QString &text);

// A name as a bracketed identifier: "[" name "]", with "]" doubled, so names
// with blanks or other special characters can be used.
QString quotedIdentifier(const QString &name);

// "USE [database]".
QString useStatement(const QString &database);

} // namespace yorsabat::tsql
