/*
 * Turns SQLite cell values and text into exact forms: decimals as a digit string with a
 * power-of-ten exponent, and dates as days and 1/300-second ticks counted from 1900-01-01.
 * parseDecimal is the common reader: decimalFromDouble prints a double with 15 significant digits
 * and parses that text, and cellDecimal routes integers, reals and text through the matching path.
 * scaleDigits then fits such a number to a column's scale. Dates go through parseDateParts, which
 * validates the calendar, and daysFromCivil, which counts the days.
 */
#include "Values.h"

#include "Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace yorsabat::standin {

namespace {

// Reads at most maxDigits digits and stops there, so a year written 20240 yields 2024 and leaves
// the 0 for the caller's separator check to refuse.
bool parseInt(std::string_view s, std::size_t &i, int maxDigits, int &value)
{
    value = 0;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < maxDigits) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n > 0;
}

} // namespace

bool cellDecimal(const Cell &c, DecimalNumber &out)
{
    if (c.type == kSqliteInteger) {
        out = DecimalNumber{};
        out.negative = c.i < 0;
        // Negating in unsigned arithmetic keeps INT64_MIN exact, since its magnitude has no signed
        // form.
        std::uint64_t m = c.i < 0 ? 0 - static_cast<std::uint64_t>(c.i) : static_cast<std::uint64_t>(c.i);
        // Zero gets empty digits, as DecimalNumber requires.
        out.digits = m == 0 ? std::string() : std::to_string(m);
        return true;
    }
    if (c.type == kSqliteFloat) {
        // NaN and infinities have no decimal form.
        if (!std::isfinite(c.d))
            return false;
        out = decimalFromDouble(c.d);
        return true;
    }
    if (c.type == kSqliteText)
        return parseDecimal(c.s, out);
    return false;
}

bool scaleDigits(const DecimalNumber &n, int scale, bool allowRounding, std::string &out)
{
    // Example: 12.345 is digits 12345 with exponent -3; at scale 2, shift is -1, so one digit is
    // cut.
    int shift = n.exponent + scale;
    if (n.digits.empty()) {
        out.clear();
        return true;
    }
    if (shift >= 0) {
        out = n.digits;
        out.append(static_cast<std::size_t>(shift), '0');
        return true;
    }
    std::size_t cut = static_cast<std::size_t>(-shift);
    // Trailing zeros are never kept in digits, so any cut drops a nonzero digit and an exact
    // conversion must fail.
    if (!allowRounding)
        return false;
    bool roundUp;
    // Every digit then lies below the first cut place, so the value is under half a unit and
    // rounds to zero.
    if (cut > n.digits.size()) {
        out.clear();
        return true;
    }
    out = n.digits.substr(0, n.digits.size() - cut);
    // Half away from zero, decided by the first cut digit alone: 12345 cutting one gives 1234,
    // then 1235; 995 cutting one gives 99, which carries to 100.
    roundUp = n.digits[n.digits.size() - cut] >= '5';
    if (roundUp) {
        int i = static_cast<int>(out.size()) - 1;
        while (i >= 0 && out[static_cast<std::size_t>(i)] == '9') {
            out[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0)
            out.insert(out.begin(), '1');
        else
            ++out[static_cast<std::size_t>(i)];
    }
    // Leading zeros are stripped so that a zero result is empty text, matching a zero
    // DecimalNumber.
    std::size_t nz = out.find_first_not_of('0');
    out = nz == std::string::npos ? std::string() : out.substr(nz);
    return true;
}

std::int64_t daysFromCivil(int y, int m, int d)
{
    // Counts years from March so the leap day ends the year; eras are 400-year blocks of 146097
    // days. Check: 1970-01-01 gives era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468; // days since 1970-01-01
}

bool parseDateParts(std::string_view text, int &y, int &mo, int &d, int &h, int &mi, int &sec, int &ms, bool &hasTime)
{
    std::string t = trim(text);
    std::string_view s(t);
    std::size_t i = 0;
    h = mi = sec = ms = 0;
    hasTime = false;
    if (!parseInt(s, i, 4, y) || i >= s.size() || s[i] != '-')
        return false;
    ++i;
    if (!parseInt(s, i, 2, mo) || i >= s.size() || s[i] != '-')
        return false;
    ++i;
    if (!parseInt(s, i, 2, d))
        return false;
    if (mo < 1 || mo > 12 || d < 1)
        return false;
    // February allows 29 here; the leap-year test below then refuses 29 February outside leap
    // years.
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > mdays[mo - 1] || (mo == 2 && d == 29 && !leap))
        return false;
    if (i == s.size())
        return true;
    if (s[i] != ' ' && s[i] != 'T')
        return false;
    ++i;
    hasTime = true;
    if (!parseInt(s, i, 2, h) || i >= s.size() || s[i] != ':')
        return false;
    ++i;
    if (!parseInt(s, i, 2, mi))
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!parseInt(s, i, 2, sec))
            return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            // Keeps only the first three fraction digits and pads shorter ones: .5 becomes 500 ms,
            // .1239 becomes 123.
            int frac = 0, n = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                if (n < 3) {
                    frac = frac * 10 + (s[i] - '0');
                    ++n;
                }
                ++i;
            }
            while (n < 3) {
                frac *= 10;
                ++n;
            }
            ms = frac;
        }
    }
    // A trailing Z is accepted and ignored; no other zone suffix is.
    if (i < s.size() && s[i] == 'Z')
        ++i;
    if (i != s.size() || h > 23 || mi > 59 || sec > 59)
        return false;
    return true;
}

bool parseDecimal(std::string_view text, DecimalNumber &out)
{
    std::string t = trim(text);
    std::string_view s(t);
    out = DecimalNumber{};
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        out.negative = s[i] == '-';
        ++i;
    }
    std::string digits;
    int exponent = 0;
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        digits.push_back(s[i++]);
        any = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            digits.push_back(s[i++]);
            --exponent;
            any = true;
        }
    }
    if (!any)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            neg = s[i] == '-';
            ++i;
        }
        int e = 0, n = 0;
        // At most six exponent digits are read; a seventh is left unread and fails the end check
        // below.
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 6) {
            e = e * 10 + (s[i++] - '0');
            ++n;
        }
        if (n == 0)
            return false;
        exponent += neg ? -e : e;
    }
    if (i != s.size())
        return false;
    // Example: -0.0120e2 collects digits 00120 with exponent -4, then -2; the leading zeros go,
    // and the one trailing zero raises the exponent to -1, leaving 12 times 10^-1 with the sign,
    // that is -1.2.
    std::size_t nz = digits.find_first_not_of('0');
    if (nz == std::string::npos) {
        // Zero, however it is written, is stored unsigned with empty digits.
        out.negative = false;
        return true;
    }
    digits.erase(0, nz);
    std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<int>(digits.size() - 1 - last);
    digits.resize(last + 1);
    out.digits = digits;
    out.exponent = exponent;
    return true;
}

DecimalNumber decimalFromDouble(double d)
{
    char buf[40];
    // %.14e prints 15 significant digits in a form parseDecimal reads.
    std::snprintf(buf, sizeof buf, "%.14e", d);
    DecimalNumber n;
    parseDecimal(buf, n);
    return n;
}

std::string sqliteNumberText(const Cell &c)
{
    if (c.type == kSqliteInteger)
        return std::to_string(c.i);
    if (c.type == kSqliteFloat) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", c.d);
        std::string s(buf);
        // Adds .0 to integral reals such as 3.0, which %.15g prints as 3; text with an exponent or
        // a nan or inf spelling is left as it is.
        if (s.find_first_of(".eni") == std::string::npos)
            s += ".0";
        return s;
    }
    return c.s;
}

bool parseDateTime(std::string_view text, std::int32_t &days1900, std::uint32_t &ticks)
{
    int y, mo, d, h, mi, sec, ms;
    bool hasTime;
    if (!parseDateParts(text, y, mo, d, h, mi, sec, ms, hasTime))
        return false;
    // Years before 1753 are refused.
    if (y < 1753)
        return false;
    std::int64_t days = daysFromCivil(y, mo, d) - daysFromCivil(1900, 1, 1);
    // Milliseconds round to the nearest tick: 999 ms gives (299700 + 500) / 1000 = 300 ticks.
    std::int64_t t = (static_cast<std::int64_t>(h) * 3600 + mi * 60 + sec) * 300 + (ms * 300 + 500) / 1000;
    // At 23:59:59.999 the rounding reaches a full day of 25920000 ticks, so the time wraps to 0 on
    // the next day.
    if (t >= 300LL * 86400) {
        t -= 300LL * 86400;
        ++days;
    }
    days1900 = static_cast<std::int32_t>(days);
    ticks = static_cast<std::uint32_t>(t);
    return true;
}

} // namespace yorsabat::standin
