#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yorsabat::standin {

// An error as SQL Server reports it.
struct SqlError
{
    int number = 0;
    int severity = 16;
    int state = 1;
    std::string message;
};

// SQLite's storage classes, as sqlite3_column_type reports them.
constexpr int kSqliteInteger = 1, kSqliteFloat = 2, kSqliteText = 3, kSqliteBlob = 4, kSqliteNull = 5;

// One value read from SQLite (storage class as sqlite3_column_type reports it).
struct Cell
{
    int type = 5; // SQLITE_NULL
    std::int64_t i = 0;
    double d = 0;
    std::string s; // text or blob bytes
};

// The SQL Server type a result column is sent as.
struct ColumnType
{
    enum Kind { Int, Bit, Float, Decimal, DateTime, Date, NVarChar, VarBinary };
    Kind kind = Int;
    int size = 4;       // Int: 1, 2, 4 or 8 bytes
    int precision = 0;  // Decimal
    int scale = 0;      // Decimal
    int length = 1;     // NVarChar in characters, VarBinary in bytes; -1: (max)
    bool fixed = false; // from a declared type: widened only where a value would not fit
};

// Exact decimal text to (digits, exponent): value = digits * 10^exponent.
struct DecimalNumber
{
    bool negative = false;
    std::string digits; // no leading zeros; empty for zero
    int exponent = 0;
};
bool parseDecimal(std::string_view text, DecimalNumber &out);
// The decimal meaning of a REAL: its 15 significant digits, as SQLite itself prints it.
DecimalNumber decimalFromDouble(double d);
// Days since 1900-01-01 and 1/300 s ticks, from "YYYY-MM-DD[ HH:MM[:SS[.fff]]]".
bool parseDateTime(std::string_view text, std::int32_t &days1900, std::uint32_t &ticks);
std::string sqliteNumberText(const Cell &c); // REAL/INTEGER the way SQLite casts them to text

// Value of c as an exact decimal, if it is a number or numeric text.
bool cellDecimal(const Cell &c, DecimalNumber &out);
// The scaled integer n*10^scale as decimal digits; false if nonzero digits would be cut
// (with allowRounding, rounded half away from zero instead).
bool scaleDigits(const DecimalNumber &n, int scale, bool allowRounding, std::string &out);
// The parts of "YYYY-MM-DD[ HH:MM[:SS[.fff]]]"; false when the text is no such date.
bool parseDateParts(std::string_view text, int &y, int &mo, int &d, int &h, int &mi, int &sec, int &ms, bool &hasTime);
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int y, int m, int d);

} // namespace yorsabat::standin
