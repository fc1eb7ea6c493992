/*
 * Encodes result columns for a TDS reply. writeColumnInfo emits a column's metadata from its
 * ColumnType, and appendValue appends one cell in the matching wire form to a row buffer. Cells
 * are checked against the column type as they are written. On a mismatch or overflow, appendValue
 * either reports through fits or fills SqlError itself, and returns false. Decimals take a 64-bit
 * shortcut when it is certainly exact and otherwise go through a digit string.
 */
#include "TdsValues.h"

#include "ColumnTyping.h"
#include "TdsOutput.h"
#include "Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace yorsabat::standin {

namespace {

// Turkish_CI_AS: LCID 0x041F, ignore case, kana and width; Windows collation (sort id 0).
constexpr char kCollation[5] = {0x1F, 0x04, static_cast<char>(0xD0), 0x00, 0x00};

// Byte width of the decimal magnitude: precision 9 gives 4 bytes, 18 gives 8, 28 gives 12, and 38
// gives 16.
int decimalBytes(int precision) { return precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16; }

// Little-endian magnitude bytes of a decimal digit string.
void digitsToBytes(const std::string &digits, int nbytes, char *out)
{
    std::memset(out, 0, static_cast<std::size_t>(nbytes));
    // Up to 19 digits always fit in a uint64, so strtoull converts them directly, and at most 8
    // bytes are written.
    if (digits.size() <= 19) {
        std::uint64_t v = digits.empty() ? 0 : std::strtoull(digits.c_str(), nullptr, 10);
        for (int i = 0; i < 8 && i < nbytes; ++i)
            out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return;
    }
    std::vector<int> num;
    for (char ch : digits)
        num.push_back(ch - '0');
    int pos = 0;
    // Long division of the decimal digit vector by 256. Each pass emits the remainder as the next
    // little-endian byte and keeps the quotient without leading zeros. For example, 65536 divides
    // to 256 remainder 0, then 1 remainder 0, then 0 remainder 1, giving bytes 00 00 01. The loop
    // stops when the quotient is empty or nbytes is reached.
    while (!num.empty() && pos < nbytes) {
        int rem = 0;
        std::vector<int> q;
        for (int d : num) {
            int cur = rem * 10 + d;
            int qd = cur / 256;
            rem = cur % 256;
            if (!q.empty() || qd != 0)
                q.push_back(qd);
        }
        out[pos++] = static_cast<char>(rem);
        num.swap(q);
    }
}

} // namespace

void writeColumnInfo(TdsOutput &out, const ColumnType &t, std::uint32_t v)
{
    // The user-type field is 4 bytes from TDS 7.2 on and 2 bytes before it.
    if (v >= tds::Version72)
        out.u32(0);
    else
        out.u16(0);
    out.u16(0x0001 | 0x0008); // nullable, updatability unknown
    using K = ColumnType::Kind;
    switch (t.kind) {
    case K::Int:
        out.u8(0x26);
        out.u8(static_cast<std::uint8_t>(t.size));
        break;
    case K::Bit:
        out.u8(0x68);
        out.u8(1);
        break;
    case K::Float:
        out.u8(0x6D);
        out.u8(8);
        break;
    case K::Decimal:
        out.u8(0x6A);
        // The length counts the sign byte plus the magnitude, so precision 18 gives 9.
        out.u8(static_cast<std::uint8_t>(decimalBytes(t.precision) + 1));
        out.u8(static_cast<std::uint8_t>(t.precision));
        out.u8(static_cast<std::uint8_t>(t.scale));
        break;
    case K::DateTime:
        out.u8(0x6F);
        out.u8(8);
        break;
    case K::Date:
        // This type carries no length or other info after its type byte.
        out.u8(0x28);
        break;
    case K::NVarChar:
        out.u8(0xE7);
        // The length is in bytes, at two per character, so length 50 gives 100. A negative length
        // marks an unbounded column and is sent as 0xFFFF.
        out.u16(t.length < 0 ? 0xFFFF : static_cast<std::uint16_t>(t.length * 2));
        out.bytes(std::string_view(kCollation, 5));
        break;
    case K::VarBinary:
        out.u8(0xA5);
        out.u16(t.length < 0 ? 0xFFFF : static_cast<std::uint16_t>(t.length));
        break;
    }
}

namespace {

void put(std::string &row, const void *data, std::size_t n) { row.append(static_cast<const char *>(data), n); }

void putLe(std::string &row, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        row.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

const std::uint64_t kPow10[] = {1ULL,
                                10ULL,
                                100ULL,
                                1000ULL,
                                10000ULL,
                                100000ULL,
                                1000000ULL,
                                10000000ULL,
                                100000000ULL,
                                1000000000ULL,
                                10000000000ULL,
                                100000000000ULL,
                                1000000000000ULL,
                                10000000000000ULL,
                                100000000000000ULL,
                                1000000000000000ULL,
                                10000000000000000ULL,
                                100000000000000000ULL,
                                1000000000000000000ULL};

// value * 10^scale as a 64-bit magnitude without text, where that is certainly exact:
// integers that do not overflow, and REALs whose scaled value is well inside 2^53 and not
// near a rounding midpoint (there the 15-digit reading of the slow path decides).
bool fastDecimal(const Cell &c, int scale, bool &negative, std::uint64_t &magnitude)
{
    // kPow10 holds 10^0 through 10^18 only.
    if (scale > 18)
        return false;
    if (c.type == kSqliteInteger) {
        std::uint64_t m = c.i < 0 ? 0 - static_cast<std::uint64_t>(c.i) : static_cast<std::uint64_t>(c.i);
        // Rejects integers whose scaled magnitude would overflow 64 bits.
        if (m > UINT64_MAX / kPow10[scale])
            return false;
        negative = c.i < 0;
        magnitude = m * kPow10[scale];
        return true;
    }
    if (c.type == kSqliteFloat) {
        double x = c.d * static_cast<double>(kPow10[scale]);
        // Keeping |x| below 1e13 leaves the scaled value far inside 2^53, where a double holds
        // integers exactly.
        if (!(std::fabs(x) < 1e13))
            return false;
        double r = std::nearbyint(x);
        double frac = std::fabs(x - std::trunc(x));
        // A fraction within 1e-3 of one half could round either way, so the slow path decides. For
        // example, 1.25 at scale 1 gives 12.5 and is deferred, while 2.3 at scale 2 gives
        // 229.999... and rounds to 230.
        if (std::fabs(frac - 0.5) < 1e-3)
            return false;
        negative = r < 0;
        magnitude = static_cast<std::uint64_t>(std::fabs(r));
        return true;
    }
    return false;
}

} // namespace

bool appendValue(std::string &row, const ColumnType &t, const Cell &c, SqlError &error)
{
    using K = ColumnType::Kind;
    const bool isNull = c.type == kSqliteNull;
    switch (t.kind) {
    case K::Int: {
        // A null in a fixed-size type is written as a zero length byte.
        if (isNull) {
            row.push_back('\0');
            return true;
        }
        if (c.type != kSqliteInteger && !fits(t, c, error))
            return false;
        std::int64_t v = c.type == kSqliteInteger ? c.i : static_cast<std::int64_t>(c.d);
        // Values outside the column's integer width are left for fits to report. Width 1 accepts
        // only 0 to 255.
        bool ok = t.size == 8 || (t.size == 4 && v >= INT32_MIN && v <= INT32_MAX)
                  || (t.size == 2 && v >= INT16_MIN && v <= INT16_MAX) || (t.size == 1 && v >= 0 && v <= 255);
        if (!ok)
            return fits(t, c, error);
        row.push_back(static_cast<char>(t.size));
        // A length byte, then the value's low t.size bytes. For example, -2 in a 2-byte column
        // becomes 02 FE FF.
        putLe(row, static_cast<std::uint64_t>(v), t.size);
        return true;
    }
    case K::Bit:
        if (isNull) {
            row.push_back('\0');
            return true;
        }
        if (!fits(t, c, error))
            return false;
        row.push_back('\1');
        row.push_back((c.type == kSqliteInteger ? c.i != 0 : c.d != 0) ? '\1' : '\0');
        return true;
    case K::Float: {
        if (isNull) {
            row.push_back('\0');
            return true;
        }
        // Non-REAL cells must pass fits first. Text is then read with strtod after trimming.
        if (c.type != kSqliteFloat && !fits(t, c, error))
            return false;
        double d = c.type == kSqliteInteger ? static_cast<double>(c.i)
                   : c.type == kSqliteFloat ? c.d
                                            : std::strtod(trim(c.s).c_str(), nullptr);
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        row.push_back('\x08');
        putLe(row, bits, 8);
        return true;
    }
    case K::Decimal: {
        if (isNull) {
            row.push_back('\0');
            return true;
        }
        const int nbytes = decimalBytes(t.precision);
        char b[17] = {};
        bool negative = false;
        std::uint64_t magnitude = 0;
        // A column typed from its values must not round: only declared scales may.
        if ((t.fixed || c.type == kSqliteInteger) && fastDecimal(c, t.scale, negative, magnitude)) {
            // The magnitude already includes the scale. For precision 5 and scale 2, the value
            // 1000 gives 100000, which equals 10^5, so it overflows. Precision 20 and above cannot
            // be exceeded by a uint64.
            if (t.precision < 20 && magnitude >= kPow10[t.precision]) {
                error.number = 8115;
                error.message = "Arithmetic overflow error converting expression to data type numeric.";
                return false;
            }
            // The sign byte is 1 for positive and 0 for negative. A zero magnitude is always
            // written as positive.
            b[0] = (negative && magnitude != 0) ? 0 : 1;
            for (int i = 0; i < 8 && i < nbytes; ++i)
                b[1 + i] = static_cast<char>((magnitude >> (8 * i)) & 0xFF);
        } else {
            DecimalNumber n;
            if (!cellDecimal(c, n))
                return fits(t, c, error);
            std::string digits;
            // scaleDigits may refuse to round when the column's scale is not fixed. More digits
            // than the precision is also an overflow.
            if (!scaleDigits(n, t.scale, t.fixed, digits) || static_cast<int>(digits.size()) > t.precision) {
                error.number = 8115;
                error.message = "Arithmetic overflow error converting expression to data type numeric.";
                return false;
            }
            b[0] = (n.negative && !digits.empty()) ? 0 : 1;
            digitsToBytes(digits, nbytes, b + 1);
        }
        // The length byte covers the sign byte and the magnitude.
        row.push_back(static_cast<char>(nbytes + 1));
        put(row, b, static_cast<std::size_t>(nbytes + 1));
        return true;
    }
    case K::DateTime: {
        if (isNull) {
            row.push_back('\0');
            return true;
        }
        std::int32_t days;
        std::uint32_t ticks;
        if (c.type != kSqliteText || !parseDateTime(c.s, days, ticks))
            return fits(t, c, error);
        row.push_back('\x08');
        // Eight bytes: the day count, then the time ticks, each little-endian.
        putLe(row, static_cast<std::uint32_t>(days), 4);
        putLe(row, ticks, 4);
        return true;
    }
    case K::Date: {
        if (isNull) {
            row.push_back('\0');
            return true;
        }
        int y, mo, d, h, mi, sec, ms;
        bool hasTime;
        if (c.type != kSqliteText || !parseDateParts(c.s, y, mo, d, h, mi, sec, ms, hasTime) || y < 1)
            return fits(t, c, error);
        // The day count from 0001-01-01 in 3 bytes, so 0001-01-02 becomes 1. Years below 1 are
        // rejected before this point.
        auto days = static_cast<std::uint32_t>(daysFromCivil(y, mo, d) - daysFromCivil(1, 1, 1));
        row.push_back('\x03');
        putLe(row, days, 3);
        return true;
    }
    case K::NVarChar:
    case K::VarBinary: {
        const bool plp = t.length < 0;
        if (isNull) {
            // A null in an unbounded column is eight 0xFF bytes; a null in a bounded column is
            // 0xFFFF.
            if (plp)
                putLe(row, ~0ULL, 8);
            else
                putLe(row, 0xFFFF, 2);
            return true;
        }
        // Length prefix first, data after; the prefix is filled in once the size is known.
        const std::size_t at = row.size();
        // An unbounded value reserves an 8-byte total length and a 4-byte chunk length; a bounded
        // value reserves a 2-byte byte count.
        row.append(plp ? 12 : 2, '\0');
        std::size_t units;
        if (t.kind == K::VarBinary) {
            row += c.s;
            units = c.s.size();
        } else if (c.type == kSqliteText || c.type == kSqliteBlob) {
            units = appendUtf16(row, c.s);
        } else {
            // Numbers are sent as their text in UTF-16.
            units = appendUtf16(row, sqliteNumberText(c));
        }
        const std::size_t bytes = row.size() - at - (plp ? 12 : 2);
        // units are UTF-16 code units for text and bytes for binary. For nvarchar(3), "abcd" has 4
        // units and is rejected, and the row is rolled back to where it stood before this cell.
        if (!plp && static_cast<int>(units) > t.length) {
            row.resize(at);
            error.number = 8152;
            error.message = "String or binary data would be truncated.";
            return false;
        }
        if (plp) {
            for (int i = 0; i < 8; ++i)
                row[at + static_cast<std::size_t>(i)] =
                    static_cast<char>((static_cast<std::uint64_t>(bytes) >> (8 * i)) & 0xFF);
            // The whole value goes out as one chunk of bytes length. An empty value keeps only the
            // total length and then the zero terminator.
            if (bytes == 0) {
                row.resize(at + 8); // no chunk, only the terminator
            } else {
                for (int i = 0; i < 4; ++i)
                    row[at + 8 + static_cast<std::size_t>(i)] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
            }
            putLe(row, 0, 4); // terminator
        } else {
            // For example, "ab" in a bounded nvarchar is 4 bytes, so the prefix is 04 00.
            row[at] = static_cast<char>(bytes & 0xFF);
            row[at + 1] = static_cast<char>((bytes >> 8) & 0xFF);
        }
        return true;
    }
    }
    // Reached only for a kind the switch does not list, which appends nothing.
    return true;
}

} // namespace yorsabat::standin
