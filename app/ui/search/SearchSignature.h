#pragma once

#include <QStringView>

#include <array>
#include <cstdint>

namespace corvane {

// Which code units, and which pairs of adjacent ones, a text holds, hashed
// into 1024 bits. A text that lacks one of a query's cannot hold the query,
// so the palette skips the scan of most texts: reading every note's text
// was most of a search's time. Two kilobytes of prose set about a third of
// the bits.
class SearchSignature {
public:
    static SearchSignature of(QStringView text);

    // False only when a text with this signature cannot hold a text with
    // `query`'s.
    bool mayContain(const SearchSignature& query) const
    {
        for (size_t i = 0; i < m_bits.size(); ++i)
            if ((m_bits[i] & query.m_bits[i]) != query.m_bits[i])
                return false;
        return true;
    }

private:
    std::array<std::uint64_t, 16> m_bits {};
};

} // namespace corvane
