#pragma once

#include <QList>
#include <QString>

namespace yorsabat::results {

// Where the rows of a statement's result come from, as its text says: one
// table of one SELECT (with or without WHERE, ORDER BY, TOP), or why not.
struct SelectSource
{
    struct Item
    {
        bool star = false; // "*" or "x.*": every column of the table
        QString column;    // a column of the table; empty: an expression
    };

    QString reason;                  // empty when the rows come from one table; else why not, in Turkish
    QString database, schema, table; // as written, without brackets
    QList<Item> items;               // the select list, in order

    bool singleTable() const { return reason.isEmpty(); }
};

// Reads a T-SQL text. Comments, quoted names and strings are understood;
// anything beyond a plain single-table SELECT gives a reason.
SelectSource readSelectSource(const QString &sql);

} // namespace yorsabat::results
