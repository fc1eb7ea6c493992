#pragma once

#include "data/ResultSet.h"

#include <QList>
#include <QVariant>

namespace yorsabat::data {

// A value bound to a "?" marker of a statement, sent apart from its text.
// value by type: Text QString, Integer qlonglong, Float double, Decimal the
// exact digits as a QString ("-12345678.91"), DateTime QDateTime (the wall
// time as it stands). A null QVariant is NULL.
struct Parameter
{
    FieldType type = FieldType::Text;
    QVariant value;
    int odbcType = 0; // the column's SQL type where it matters: SQL_TYPE_DATE binds a date alone
};

using Parameters = QList<Parameter>;

} // namespace yorsabat::data
