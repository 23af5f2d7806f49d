#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

// The keys of the notes a search found. The store hands keys out in turn
// from 1, so they are kept a byte per key (a hash set holds any beyond):
// a list of tens of thousands of notes asks for each of its rows, and a
// node per key cost a later search more than finding the notes did.
class NoteKeySet {
public:
    NoteKeySet() = default;
    // Takes a byte per key, 1 where the key is in, 0 where not, and how
    // many are in.
    NoteKeySet(std::vector<unsigned char> byKey, size_t count)
        : m_dense(std::move(byKey))
        , m_size(count)
    {
    }

    void insert(qint64 key)
    {
        if (key >= 0 && (size_t(key) < m_dense.size() || key < kDenseKeys)) {
            if (size_t(key) >= m_dense.size())
                m_dense.resize(std::min(std::max(size_t(key) + 1, m_dense.size() * 2), size_t(kDenseKeys)), 0);
            unsigned char& slot = m_dense[size_t(key)];
            m_size += slot == 0;
            slot = 1;
            return;
        }
        m_size += m_sparse.insert(key).second;
    }
    bool contains(qint64 key) const
    {
        if (key >= 0 && size_t(key) < m_dense.size())
            return m_dense[size_t(key)] != 0;
        return !m_sparse.empty() && m_sparse.contains(key);
    }
    // Room for the keys up to `highest` without growing.
    void reserveUpTo(qint64 highest)
    {
        if (highest >= 0 && highest < kDenseKeys && size_t(highest) >= m_dense.size())
            m_dense.resize(size_t(highest) + 1, 0);
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The keys in ascending order.
    std::vector<qint64> sorted() const
    {
        std::vector<qint64> keys(m_sparse.begin(), m_sparse.end());
        keys.reserve(m_size);
        for (size_t key = 0; key < m_dense.size(); ++key)
            if (m_dense[key])
                keys.push_back(qint64(key));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

private:
    // A byte each up to here: a megabyte at most.
    static constexpr qint64 kDenseKeys = qint64(1) << 20;

    std::vector<unsigned char> m_dense;
    std::unordered_set<qint64> m_sparse;
    size_t m_size = 0;
};

} // namespace corvane
