#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Exact decimal numbers as text: how the data layer reads the server's
// decimal digits into a scaled 64-bit integer, and writes them back without
// trailing fractional zeros. No floating point anywhere on the way.
namespace yorsabat::data::decimal {

constexpr int kMaxScaledDigits = 18; // 10^18 still fits an int64

std::int64_t powerOfTen(int exponent);

// Splits a plain decimal number ("-0012.3400", ".5") into its sign and its
// digits without leading integer zeros or trailing fractional zeros.
// Returns false when the text is not a plain decimal number.
bool splitDecimal(QStringView text, bool &negative, QStringView &intDigits, QStringView &fracDigits);

// The common case in one pass: "[-]digits[.digits]" whose value fits 18
// digits at the scale. False sends the text to the general path.
template <typename Char> inline bool quickScaledDecimal(const Char *p, qsizetype n, int scale, std::int64_t &out)
{
    qsizetype i = 0;
    const bool negative = n > 0 && p[0] == '-';
    if (negative)
        ++i;
    std::int64_t v = 0;
    int significant = 0; // integer digits after leading zeros
    bool anyDigit = false;
    for (; i < n && p[i] != '.'; ++i) {
        const unsigned d = unsigned(p[i]) - '0';
        if (d > 9)
            return false;
        anyDigit = true;
        if (v == 0 && d == 0)
            continue;
        if (++significant + scale > kMaxScaledDigits)
            return false;
        v = v * 10 + d;
    }
    int fraction = 0;
    if (i < n) { // at the point
        for (++i; i < n; ++i) {
            const unsigned d = unsigned(p[i]) - '0';
            if (d > 9)
                return false;
            anyDigit = true;
            if (fraction < scale) {
                v = v * 10 + d;
                ++fraction;
            } else if (d != 0) {
                return false; // more digits than the scale keeps
            }
        }
    }
    if (!anyDigit)
        return false;
    for (; fraction < scale; ++fraction)
        v *= 10;
    out = negative ? -v : v;
    return true;
}

// The digits split by splitDecimal as text: "-12.5", "0.05", "1500".
QString decimalText(bool negative, QStringView whole, QStringView frac);

// value / 10^scale as exact text, without trailing fractional zeros.
QString scaledToText(std::int64_t value, int scale);

// Reads "  -123 " as an integer; false for anything else or out of range.
bool parseInteger(QStringView text, std::int64_t &value);

} // namespace yorsabat::data::decimal
