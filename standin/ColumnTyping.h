#pragma once

#include "Values.h"

#include <string_view>
#include <vector>

// The SQL Server type each result column is sent as: from the column's declared
// SQLite type where it has one, else from its values.
namespace yorsabat::standin {

// The type for a declared SQLite column type written the T-SQL way ("decimal(28,9)",
// "nvarchar(80)", "datetime"); false when the declared type says nothing usable.
bool typeFromDeclared(std::string_view declared, ColumnType &out);

// Widens type so that value fits without loss; false if no SQL Server type can carry it.
void widenFor(ColumnType &type, const Cell &value, bool known);

// For a column with no declared type, what the values seen so far say. complete: every
// row of the result was seen, so sizes need no headroom.
ColumnType typeFromValues(const std::vector<const Cell *> &values, bool complete);

// Whether value can be sent as type without loss; error tells why not.
bool fits(const ColumnType &type, const Cell &value, SqlError &error);

} // namespace yorsabat::standin
