/*
 * Converts between decimal text and exact integers with no floating point. splitDecimal checks
 * plain decimal text and trims it to a sign plus digit views, which decimalText writes back out.
 * scaledToText renders a scaled int64 as text, and parseInteger reads a signed int64 with overflow
 * checks. powerOfTen multiplies with no overflow check, so it is exact only up to an exponent of
 * 18.
 */
#include "data/DecimalText.h"

#include <limits>

namespace yorsabat::data::decimal {

std::int64_t powerOfTen(int exponent)
{
    std::int64_t p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// The digit views point into the caller's text, so that text must outlive them.
bool splitDecimal(QStringView text, bool &negative, QStringView &intDigits, QStringView &fracDigits)
{
    text = text.trimmed();
    negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    const qsizetype dot = text.indexOf(u'.');
    QStringView whole = dot < 0 ? text : text.left(dot);
    QStringView frac = dot < 0 ? QStringView() : text.mid(dot + 1);
    // "", "-" and "." fail here, while "5." and ".5" pass.
    if (whole.isEmpty() && frac.isEmpty())
        return false;
    for (QChar c : whole)
        if (c < u'0' || c > u'9')
            return false;
    for (QChar c : frac)
        if (c < u'0' || c > u'9')
            return false;
    while (!whole.isEmpty() && whole.front() == u'0')
        whole = whole.mid(1);
    while (!frac.isEmpty() && frac.back() == u'0')
        frac.chop(1);
    if (whole.isEmpty() && frac.isEmpty())
        negative = false; // "-0.00" is zero
    intDigits = whole;
    fracDigits = frac;
    return true;
}

QString decimalText(bool negative, QStringView whole, QStringView frac)
{
    QString out;
    out.reserve(whole.size() + frac.size() + 3);
    if (negative)
        out += u'-';
    if (whole.isEmpty())
        out += u'0';
    else
        out += whole;
    if (!frac.isEmpty()) {
        out += u'.';
        out += frac;
    }
    return out;
}

QString scaledToText(std::int64_t value, int scale)
{
    // The magnitude as unsigned, so that INT64_MIN is safe.
    const bool negative = value < 0;
    // Negating in unsigned arithmetic avoids signed overflow: INT64_MIN becomes 2^63.
    std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    char16_t digits[24];
    int n = 0;
    do {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 || n <= scale); // digits[] holds them lowest first
    int firstFraction = 0;                  // drop trailing fractional zeros
    while (firstFraction < scale && digits[firstFraction] == u'0')
        ++firstFraction;
    QString out;
    out.reserve(n + 2);
    if (negative)
        out += u'-';
    for (int i = n - 1; i >= scale; --i)
        out += QChar(digits[i]);
    if (firstFraction < scale) {
        out += u'.';
        for (int i = scale - 1; i >= firstFraction; --i)
            out += QChar(digits[i]);
    }
    return out;
}

bool parseInteger(QStringView text, std::int64_t &value)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    bool negative = false;
    if (text.front() == u'-' || text.front() == u'+') {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return false;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        const unsigned d = c.unicode() - u'0';
        // This check keeps magnitude*10+d within limit before any wrap can happen. The limit is
        // one larger when negative, so "-9223372036854775808" parses.
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
    }
    // Negating in unsigned form maps a magnitude of 2^63 to INT64_MIN.
    value = negative ? std::int64_t(std::uint64_t(0) - magnitude) : std::int64_t(magnitude);
    return true;
}

} // namespace yorsabat::data::decimal
