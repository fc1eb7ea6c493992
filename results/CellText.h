#pragma once

#include "data/ResultSet.h"

#include <QLocale>
#include <QString>
#include <QVariant>

namespace yorsabat::results {

// A cell's value as the user edits it: numbers with the locale's decimal
// point, dates day first ("15.06.2022", with the time only when there is one).
QString cellEditText(const QVariant &value, const data::FieldInfo &field, const QLocale &locale);

// The value typed into a cell of that field, in the form ResultSet::value()
// gives. An emptied text is the empty text; any other emptied cell is NULL.
// A text that does not fit the field's type raises yorsabat::Error with a
// message naming the field.
QVariant parseCellText(const QString &text, const data::FieldInfo &field, const QLocale &locale);

} // namespace yorsabat::results
