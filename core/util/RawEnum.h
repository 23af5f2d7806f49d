#pragma once

#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <QUtf8StringView>

#include <array>
#include <optional>
#include <string_view>

namespace corvane {

// A closed set that is stored or sent keeps its raw strings in one table:
// specialise RawEnumTraits<E> with `static constexpr std::array values{RawCase{E::a, "a"}, ...}`
// listing every case in declaration order. toRaw/fromRaw/allCases then come for free.
template <typename E> struct RawCase {
    E value;
    std::string_view raw;
};
// Written out for compilers that do not deduce an aggregate's arguments.
template <typename E> RawCase(E, std::string_view) -> RawCase<E>;

template <typename E> struct RawEnumTraits;

template <typename E> QString toRaw(E value)
{
    for (const auto& c : RawEnumTraits<E>::values) {
        if (c.value == value)
            return QString::fromUtf8(c.raw.data(), qsizetype(c.raw.size()));
    }
    return {};
}

// Whole-text, case-sensitive match; anything else gives no value.
template <typename E> std::optional<E> fromRaw(QStringView raw)
{
    // Compared as they stand: no string is made for each case tried.
    for (const auto& c : RawEnumTraits<E>::values) {
        if (QAnyStringView::equal(raw, QUtf8StringView(c.raw.data(), qsizetype(c.raw.size()))))
            return c.value;
    }
    return std::nullopt;
}

template <typename E> constexpr auto allCases()
{
    constexpr auto& table = RawEnumTraits<E>::values;
    std::array<E, table.size()> cases {};
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].value;
    return cases;
}

} // namespace corvane
