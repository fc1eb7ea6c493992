#pragma once

#include "data/DecimalText.h"
#include "data/ResultSet.h"

#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <vector>

// How a ResultSet keeps its values: flat arrays in chunks, texts one after
// another in large buffers, NULLs in bitmaps; no heap object per cell.
namespace yorsabat::data {

// A growing array in fixed chunks: growth never copies what is stored, and
// only the memory written is touched. The first chunk grows as a vector, so
// a small result stays small.
template <typename T> class Chunked
{
public:
    static constexpr std::size_t kShift = 16;
    static constexpr std::size_t kChunk = std::size_t(1) << kShift;

    void push_back(T value)
    {
        if (m_chunks.empty() || m_chunks.back().size() == kChunk) {
            m_chunks.emplace_back();
            if (m_chunks.size() > 1)
                m_chunks.back().reserve(kChunk);
        }
        m_chunks.back().push_back(value);
        ++m_size;
    }
    T operator[](std::int64_t index) const
    {
        return m_chunks[std::size_t(index) >> kShift][std::size_t(index) & (kChunk - 1)];
    }
    std::int64_t size() const { return std::int64_t(m_size); }
    std::size_t bytes() const
    {
        std::size_t b = m_chunks.capacity() * sizeof(std::vector<T>);
        for (const auto &c : m_chunks)
            b += c.capacity() * sizeof(T);
        return b;
    }

private:
    std::vector<std::vector<T>> m_chunks;
    std::size_t m_size = 0;
};

// Texts one after another in chunks of characters; a text never straddles
// two chunks, so each one reads as a single view.
class TextStore
{
public:
    static constexpr std::size_t kChunkChars = std::size_t(1) << 20;

    void push(QStringView text)
    {
        const auto length = std::size_t(text.size());
        if (m_chunks.empty() || m_chunks.back().size() + length > std::max(kChunkChars, m_chunks.back().capacity())) {
            m_starts.push_back(m_total);
            m_chunks.emplace_back();
            if (m_chunks.size() > 1)
                m_chunks.back().reserve(std::max(kChunkChars, length));
        }
        m_chunks.back().insert(m_chunks.back().end(), text.utf16(), text.utf16() + length);
        m_total += std::int64_t(length);
        m_ends.push_back(m_total);
    }
    QStringView at(std::int64_t index) const
    {
        const std::int64_t begin = index == 0 ? 0 : m_ends[index - 1];
        const std::int64_t length = m_ends[index] - begin;
        if (length == 0)
            return QStringView(u"", 0);
        // The chunk that holds the text: the last one starting at or before it.
        const auto chunk =
            std::size_t(std::upper_bound(m_starts.begin(), m_starts.end(), begin) - m_starts.begin() - 1);
        return QStringView(m_chunks[chunk].data() + (begin - m_starts[chunk]), qsizetype(length));
    }
    std::int64_t size() const { return m_ends.size(); }
    std::size_t bytes() const
    {
        std::size_t b = m_ends.bytes() + m_starts.capacity() * sizeof(std::int64_t);
        for (const auto &c : m_chunks)
            b += c.capacity() * sizeof(char16_t);
        return b;
    }

private:
    std::vector<std::vector<char16_t>> m_chunks;
    std::vector<std::int64_t> m_starts; // offset of each chunk's first character among all texts
    Chunked<std::int64_t> m_ends;       // end offset of each text
    std::int64_t m_total = 0;
};

// One column of a result: its values stored compactly by kind.
struct ColumnStorage
{
    FieldType type = FieldType::Text;
    int scale = 0;
    std::int64_t count = 0;

    std::vector<std::uint64_t> nulls; // bit set: NULL; grown only once a NULL arrives

    // Integer: the value. Float: the double's bits. Decimal: the value scaled
    // by 10^scale, or, for a row flagged in `wide`, an index into the texts.
    // DateTime: milliseconds since 1970-01-01 of the naive wall time.
    Chunked<std::int64_t> values;
    Chunked<double> floats;
    std::vector<std::uint64_t> wide; // decimals held as exact text

    // Texts, and decimals too wide for 64 bits.
    TextStore texts;

    static void setBit(std::vector<std::uint64_t> &bits, std::int64_t index)
    {
        const auto word = std::size_t(index / 64);
        if (bits.size() <= word)
            bits.resize(word + 1, 0);
        bits[word] |= std::uint64_t(1) << (index % 64);
    }
    static bool bit(const std::vector<std::uint64_t> &bits, std::int64_t index)
    {
        const auto word = std::size_t(index / 64);
        return word < bits.size() && (bits[word] >> (index % 64)) & 1;
    }

    QStringView textAt(std::int64_t index) const { return texts.at(index); }
    void pushText(QStringView text) { texts.push(text); }
    QString decimalText(std::int64_t row) const
    {
        if (bit(wide, row))
            return textAt(values[row]).toString();
        return decimal::scaledToText(values[row], scale);
    }
};

} // namespace yorsabat::data
