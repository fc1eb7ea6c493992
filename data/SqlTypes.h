#pragma once

namespace yorsabat::data::sqltype {

// The column types the rest of the tool tells apart, as a result reports them
// in FieldInfo::odbcType. They are ODBC's SQL type codes (OdbcBatch.cpp checks
// them against its headers), named here so that those headers stay in the
// data layer.
inline constexpr int bit = -7;
inline constexpr int tinyInt = -6;
inline constexpr int smallInt = 5;
inline constexpr int integer = 4;
inline constexpr int bigInt = -5;
inline constexpr int decimal = 3;
inline constexpr int numeric = 2;
inline constexpr int doublePrecision = 8; // float
inline constexpr int date = 91;
inline constexpr int dateTime = 93; // datetime, datetime2, smalldatetime
inline constexpr int nvarchar = -9;
inline constexpr int binary = -2;
inline constexpr int varBinary = -3;
inline constexpr int longVarBinary = -4;

} // namespace yorsabat::data::sqltype
