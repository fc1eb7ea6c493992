/*
 * Works out SQL Server style column types, either from a declared type name or from the values a
 * column holds. typeFromDeclared parses a type text into a ColumnType marked fixed, and fits
 * checks one cell against a type, filling an SqlError with a server-style number and message.
 * widenFor grows a type until a new value fits, using candidateFor for the value's own narrowest
 * type and merge for the common type of the two. typeFromValues folds widenFor over a column's
 * cells, then widens decimals to precision 38 and, for partial results, leaves extra room.
 */
#include "ColumnTyping.h"

#include "Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace yorsabat::standin {

namespace {

// Integer digits a kind can hold, so merge can size a decimal that must also carry integers: a
// 4-byte Int gives 10, and merged with decimal(5,2) it yields 10 integer digits plus scale 2,
// precision 12. Kinds with no integer digits give 0.
int intDigitsOf(const ColumnType &t)
{
    switch (t.kind) {
    case ColumnType::Bit:
        return 1;
    case ColumnType::Int:
        // Sizes 1, 2 and 4 map to 3, 5 and 10 digits; any other size is treated as 8 bytes, 19
        // digits.
        return t.size == 1 ? 3 : t.size == 2 ? 5 : t.size == 4 ? 10 : 19;
    case ColumnType::Decimal:
        return t.precision - t.scale;
    default:
        return 0;
    }
}

bool isNumber(const Cell &c) { return c.type == kSqliteInteger || c.type == kSqliteFloat; }

// Integer digits and digits after the point that n needs.
void decimalShape(const DecimalNumber &n, int &intDigits, int &scale)
{
    int len = static_cast<int>(n.digits.size());
    scale = n.exponent < 0 ? -n.exponent : 0;
    // Digits of length 5 with exponent -2 give scale 2 and intDigits 3; with 3 digits and exponent
    // -7, intDigits would be -4 and is clamped to 0 while scale is 7.
    intDigits = len + n.exponent;
    if (intDigits < 0)
        intDigits = 0;
}

// The narrowest type for this one value alone; a null or other cell type leaves the default
// ColumnType.
ColumnType candidateFor(const Cell &c)
{
    ColumnType t;
    switch (c.type) {
    case kSqliteInteger:
        t.kind = ColumnType::Int;
        // Values outside the 32-bit range, such as 3000000000, get size 8.
        t.size = (c.i >= std::numeric_limits<std::int32_t>::min() && c.i <= std::numeric_limits<std::int32_t>::max())
                     ? 4
                     : 8;
        break;
    case kSqliteFloat: {
        DecimalNumber n;
        int intDigits, scale;
        if (std::isfinite(c.d)
            && (n = decimalFromDouble(c.d), decimalShape(n, intDigits, scale), intDigits + scale <= 38)) {
            t.kind = ColumnType::Decimal;
            t.scale = scale;
            // The max with 1 keeps the precision valid when the shape counts no digits.
            t.precision = std::max(intDigits + scale, 1);
        } else {
            t.kind = ColumnType::Float;
            t.size = 8;
        }
        break;
    }
    case kSqliteText: {
        DecimalNumber n;
        t.kind = ColumnType::NVarChar;
        // Length in UTF-16 units, as nvarchar counts characters, and at least 1.
        t.length = static_cast<int>(std::max<std::size_t>(utf16Length(c.s), 1));
        break;
    }
    case kSqliteBlob:
        t.kind = ColumnType::VarBinary;
        t.length = static_cast<int>(std::max<std::size_t>(c.s.size(), 1));
        break;
    default:
        break;
    }
    return t;
}

// How long the value is as text: strings and blobs by their UTF-16 length, numbers by the text
// sqliteNumberText gives them.
int textLengthOf(const Cell &c)
{
    if (c.type == kSqliteText || c.type == kSqliteBlob)
        return static_cast<int>(utf16Length(c.s));
    return static_cast<int>(sqliteNumberText(c).size());
}

ColumnType asText(int length)
{
    ColumnType t;
    t.kind = ColumnType::NVarChar;
    // Lengths above 4000 become -1, the max length: 5000 gives -1, 0 gives 1.
    t.length = length > 4000 ? -1 : std::max(length, 1);
    return t;
}

// The smallest type that carries both a's and b's values (b from one value).
ColumnType merge(const ColumnType &a, const ColumnType &b, const Cell &value)
{
    using K = ColumnType::Kind;
    // Binary absorbs every other kind, always at max length.
    if (a.kind == K::VarBinary || b.kind == K::VarBinary) {
        ColumnType t;
        t.kind = K::VarBinary;
        t.length = -1;
        return t;
    }
    if (a.kind == K::NVarChar || b.kind == K::NVarChar) {
        // An existing non-text type is given room for 40 characters, the new value its own text
        // length.
        int la = a.kind == K::NVarChar ? a.length : 40;
        int lb = b.kind == K::NVarChar ? b.length : textLengthOf(value);
        if (la < 0 || lb < 0)
            return asText(5000);
        ColumnType t = asText(std::max(la, lb));
        return t;
    }
    bool aDate = a.kind == K::Date || a.kind == K::DateTime, bDate = b.kind == K::Date || b.kind == K::DateTime;
    // A date mixed with any non-text kind becomes text at least 30 wide.
    if (aDate || bDate)
        return asText(std::max(30, textLengthOf(value)));
    if (a.kind == K::Float || b.kind == K::Float) {
        ColumnType t;
        t.kind = K::Float;
        t.size = 8;
        return t;
    }
    if (a.kind == K::Decimal || b.kind == K::Decimal) {
        int intDigits = std::max(intDigitsOf(a), intDigitsOf(b));
        int scale = std::max(a.kind == K::Decimal ? a.scale : 0, b.kind == K::Decimal ? b.scale : 0);
        ColumnType t;
        // Beyond 38 digits a decimal cannot hold both: a bigint's 19 integer digits with scale 20
        // make 39, so the result is float.
        if (intDigits + scale > 38) {
            t.kind = K::Float;
            t.size = 8;
            return t;
        }
        t.kind = K::Decimal;
        t.precision = std::max(intDigits + scale, 1);
        t.scale = scale;
        return t;
    }
    // Int and Bit
    ColumnType t;
    t.kind = K::Int;
    // Bit counts as size 1; the wider of the two sizes wins.
    t.size = std::max(a.kind == K::Bit ? 1 : a.size, b.kind == K::Bit ? 1 : b.size);
    return t;
}

} // namespace

// Returns false for an unknown type name and then leaves out untouched; every recognised type
// comes out with fixed set.
bool typeFromDeclared(std::string_view declared, ColumnType &out)
{
    std::string s = lower(trim(declared));
    std::string base, args;
    auto paren = s.find('(');
    base = trim(s.substr(0, paren));
    if (paren != std::string::npos) {
        auto close = s.find(')', paren);
        // A missing closing parenthesis takes the rest of the text as arguments.
        args = s.substr(paren + 1, close == std::string::npos ? std::string::npos : close - paren - 1);
    }
    // "nvarchar(80) not null" and the like: the type name is the first word
    auto space = base.find(' ');
    std::string first = base.substr(0, space);
    int a1 = -1, a2 = -1;
    bool argMax = false;
    if (!args.empty()) {
        auto comma = args.find(',');
        std::string x = trim(args.substr(0, comma));
        if (x == "max")
            argMax = true;
        else
            a1 = std::atoi(x.c_str());
        if (comma != std::string::npos)
            a2 = std::atoi(trim(args.substr(comma + 1)).c_str());
    }
    ColumnType t;
    t.fixed = true;
    using K = ColumnType::Kind;
    if (first == "int" || first == "integer") {
        t.kind = K::Int;
        t.size = 4;
    } else if (first == "bigint") {
        t.kind = K::Int;
        t.size = 8;
    } else if (first == "smallint") {
        t.kind = K::Int;
        t.size = 2;
    } else if (first == "tinyint") {
        t.kind = K::Int;
        t.size = 1;
    } else if (first == "bit") {
        t.kind = K::Bit;
        t.size = 1;
    } else if (first == "float" || first == "double" || first == "real") {
        t.kind = K::Float;
        t.size = 8;
    } else if (first == "decimal" || first == "numeric" || first == "dec") {
        t.kind = K::Decimal;
        // Precision defaults to 18 and is capped at 38; scale defaults to 0 and never exceeds the
        // precision.
        t.precision = a1 > 0 ? std::min(a1, 38) : 18;
        t.scale = a2 >= 0 ? std::min(a2, t.precision) : 0;
    } else if (first == "money") {
        t.kind = K::Decimal;
        t.precision = 19;
        t.scale = 4;
    } else if (first == "smallmoney") {
        t.kind = K::Decimal;
        t.precision = 10;
        t.scale = 4;
    } else if (first == "datetime" || first == "smalldatetime" || first == "datetime2") {
        t.kind = K::DateTime;
    } else if (first == "date") {
        t.kind = K::Date;
    } else if (first == "char" || first == "varchar" || first == "nchar" || first == "nvarchar" || first == "character"
               || first == "text" || first == "ntext" || first == "sysname" || first == "uniqueidentifier"
               || first == "clob") {
        t.kind = K::NVarChar;
        if (first == "text" || first == "ntext" || first == "clob" || argMax)
            t.length = -1;
        else if (first == "sysname")
            t.length = 128;
        else if (first == "uniqueidentifier")
            t.length = 36;
        else if (a1 > 0 || a1 == -1)
            t.length = (a1 > 4000 || a1 == -1) ? -1 : a1;
        else
            t.length = 4000;
    } else if (first == "binary" || first == "varbinary" || first == "image" || first == "blob") {
        t.kind = K::VarBinary;
        // No length, a length of 0 or below, or more than 8000 bytes all give -1.
        t.length = (argMax || a1 <= 0 || a1 > 8000) ? -1 : a1; // (-1) is how (max) is stored
    } else {
        return false;
    }
    out = t;
    return true;
}

bool fits(const ColumnType &type, const Cell &c, SqlError &error)
{
    // A null cell fits every type.
    if (c.type == kSqliteNull)
        return true;
    using K = ColumnType::Kind;
    auto conversion = [&](const char *target) {
        error.number = 245;
        error.message = "Conversion failed when converting the value '" + sqliteNumberText(c).substr(0, 100)
                        + "' to data type " + target + ".";
        return false;
    };
    switch (type.kind) {
    case K::Int: {
        std::int64_t v;
        if (c.type == kSqliteInteger)
            v = c.i;
        else if (c.type == kSqliteFloat && std::isfinite(c.d) && std::floor(c.d) == c.d && std::fabs(c.d) < 9e18)
            v = static_cast<std::int64_t>(c.d);
        else
            return conversion(type.size == 1   ? "tinyint"
                              : type.size == 2 ? "smallint"
                              : type.size == 4 ? "int"
                                               : "bigint");
        // Size 8 accepts any 64-bit value; size 1 is unsigned, 0 to 255, as tinyint is.
        bool ok = type.size == 8 || (type.size == 4 && v >= INT32_MIN && v <= INT32_MAX)
                  || (type.size == 2 && v >= INT16_MIN && v <= INT16_MAX) || (type.size == 1 && v >= 0 && v <= 255);
        if (!ok) {
            error.number = 8115;
            // The message names int whichever integer size overflowed.
            error.message = "Arithmetic overflow error converting expression to data type int.";
        }
        return ok;
    }
    case K::Bit:
        if ((c.type == kSqliteInteger && (c.i == 0 || c.i == 1)) || (c.type == kSqliteFloat && (c.d == 0 || c.d == 1)))
            return true;
        return conversion("bit");
    case K::Float:
        if (isNumber(c))
            return true;
        if (c.type == kSqliteText) {
            DecimalNumber n;
            // Text fits a float column only when parseDecimal accepts it.
            if (parseDecimal(c.s, n))
                return true;
        }
        return conversion("float");
    case K::Decimal: {
        DecimalNumber n;
        if (!cellDecimal(c, n))
            return conversion("numeric");
        std::string digits;
        // The value rescaled by scaleDigits to the column's scale must succeed and need no more
        // digits than the precision, otherwise it is an overflow.
        if (!scaleDigits(n, type.scale, type.fixed, digits) || static_cast<int>(digits.size()) > type.precision) {
            error.number = 8115;
            error.message = "Arithmetic overflow error converting expression to data type numeric.";
            return false;
        }
        return true;
    }
    case K::DateTime:
    case K::Date: {
        std::int32_t days;
        std::uint32_t ticks;
        // Only text that parseDateTime accepts fits a date; numbers and blobs fail with 241.
        if (c.type == kSqliteText && parseDateTime(c.s, days, ticks))
            return true;
        error.number = 241;
        error.message = "Conversion failed when converting date and/or time from character string.";
        return false;
    }
    case K::NVarChar:
        if (c.type == kSqliteBlob && type.length >= 0 && static_cast<int>(c.s.size()) > type.length * 2)
            break;
        if (type.length < 0 || textLengthOf(c) <= type.length)
            return true;
        break;
    case K::VarBinary:
        if (type.length < 0 || static_cast<int>(c.s.size()) <= type.length)
            return true;
        break;
    }
    error.number = 8152;
    error.message = "String or binary data would be truncated.";
    return false;
}

// Nulls change nothing; an unknown type becomes the value's own candidate; a value that already
// fits keeps the type; any other is merged in.
void widenFor(ColumnType &type, const Cell &value, bool known)
{
    if (value.type == kSqliteNull)
        return;
    SqlError ignored;
    if (known && fits(type, value, ignored))
        return;
    ColumnType cand = candidateFor(value);
    if (!known) {
        type = cand;
        return;
    }
    type = merge(type, cand, value);
}

// Nulls are skipped, and a column of nulls only, or no values, comes out as a 4-byte int.
ColumnType typeFromValues(const std::vector<const Cell *> &values, bool complete)
{
    ColumnType t;
    bool known = false;
    for (const Cell *c : values) {
        if (c->type == kSqliteNull)
            continue;
        widenFor(t, *c, known);
        known = true;
    }
    if (!known) {
        t.kind = ColumnType::Int;
        t.size = 4;
    }
    if (t.kind == ColumnType::Decimal) {
        // As wide as a SQL Server sum or union of decimals comes back; without the whole
        // result, room for nine digits after the point where the integer part allows.
        int intDigits = t.precision - t.scale;
        if (!complete)
            t.scale = std::max(t.scale, std::min(9, 38 - intDigits));
        t.precision = 38;
    }
    if (!complete) {
        // A partial result may hold longer text and larger integers later, so text grows to 4000
        // and integers to at least 4 bytes.
        if (t.kind == ColumnType::NVarChar && t.length >= 0)
            t.length = 4000;
        if (t.kind == ColumnType::Int && t.size < 4)
            t.size = 4;
    }
    // Types taken from values are not fixed, unlike declared ones; fits passes this flag on to
    // scaleDigits.
    t.fixed = false;
    return t;
}

} // namespace yorsabat::standin
