#pragma once

#include "Values.h"

#include <cstdint>
#include <string>

// Result columns and values in the form TDS sends them: the COLMETADATA entry
// of a column type and the bytes of a value inside a ROW token.
namespace yorsabat::standin {

class TdsOutput;

void writeColumnInfo(TdsOutput &out, const ColumnType &type, std::uint32_t tdsVersion);
// Appends value to a ROW token's bytes in the form type prescribes; false with error (and
// row unchanged in length from the start of a failed text) when it cannot go out whole.
bool appendValue(std::string &row, const ColumnType &type, const Cell &value, SqlError &error);

} // namespace yorsabat::standin
