#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// One value sent as an event property or a user property.
using AnalyticsValue = std::variant<QString, qint64, double, bool>;
using AnalyticsProperties = QMap<QString, AnalyticsValue>;

// One stored field of an event record. An optional field may hold nothing,
// and then it is not sent at all.
struct AnalyticField {
    QString label;
    std::optional<AnalyticsValue> value;
    bool isOptional = false;
};

// An analytics event: its name is the event type sent to the analytics
// service ("Dictation - Started"), its other fields are the properties.
class AnalyticEvent {
public:
    virtual ~AnalyticEvent() = default;
    virtual QString name() const = 0;
    // Every stored field in declaration order, "name" first.
    virtual QList<AnalyticField> fields() const = 0;
};

// A string usable as a template argument: event names and property labels.
template <std::size_t N> struct EventText {
    char chars[N] {};
    constexpr EventText(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const { return { chars, N - 1 }; }
    QString toString() const { return QString::fromUtf8(chars, qsizetype(N - 1)); }
};

// One field of a record type: its C++ type and its property key.
template <typename T, EventText Label> struct EventField {
    using Type = T;
    static constexpr auto label = Label;
};

namespace analytics_detail {

template <typename T> struct FieldKind {
    static_assert(
        std::is_same_v<T, QString> || std::is_same_v<T, qint64> || std::is_same_v<T, double> || std::is_same_v<T, bool>,
        "event fields are text, 64-bit integers, doubles or booleans");
    static constexpr bool isOptional = false;
    static std::optional<AnalyticsValue> value(const T& v) { return AnalyticsValue(std::in_place_type<T>, v); }
};

template <typename T> struct FieldKind<std::optional<T>> {
    static constexpr bool isOptional = true;
    static std::optional<AnalyticsValue> value(const std::optional<T>& v)
    {
        if (!v)
            return std::nullopt;
        return FieldKind<T>::value(*v);
    }
};

} // namespace analytics_detail

// A record type described by its name and its fields, so the catalogue is a
// table of one line per event:
//
//     struct Started final : AnalyticEventRecord<"Dictation - Started", EvText<"trigger">, ...> { ... };
//
// The constructor takes every field in order.
template <EventText Name, typename... Fields> class AnalyticEventRecord : public AnalyticEvent {
public:
    static QString eventName() { return Name.toString(); }

    AnalyticEventRecord(typename Fields::Type... values)
        : m_values(std::move(values)...)
    {
    }

    QString name() const override { return eventName(); }

    QList<AnalyticField> fields() const override
    {
        QList<AnalyticField> out;
        out.reserve(qsizetype(sizeof...(Fields) + 1));
        out.append({ QStringLiteral("name"), AnalyticsValue(eventName()), false });
        appendFields(out, std::index_sequence_for<Fields...>());
        return out;
    }

    // The stored value of one field, by its label.
    template <EventText Label> const auto& get() const
    {
        constexpr std::size_t index = indexOf(Label.view());
        static_assert(index < sizeof...(Fields), "the record has no field with this label");
        return std::get<index>(m_values);
    }

private:
    static constexpr std::size_t indexOf(std::string_view label)
    {
        constexpr std::array<std::string_view, sizeof...(Fields)> labels { Fields::label.view()... };
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (labels[i] == label)
                return i;
        }
        return sizeof...(Fields);
    }

    template <std::size_t... I> void appendFields(QList<AnalyticField>& out, std::index_sequence<I...>) const
    {
        (out.append({ Fields::label.toString(),
             analytics_detail::FieldKind<typename Fields::Type>::value(std::get<I>(m_values)),
             analytics_detail::FieldKind<typename Fields::Type>::isOptional }),
            ...);
    }

    std::tuple<typename Fields::Type...> m_values;
};

// Field kinds, short so a record fits on a line.
template <EventText L> using EvText = EventField<QString, L>;
template <EventText L> using EvInt = EventField<qint64, L>;
template <EventText L> using EvDouble = EventField<double, L>;
template <EventText L> using EvBool = EventField<bool, L>;
template <EventText L> using EvOptText = EventField<std::optional<QString>, L>;
template <EventText L> using EvOptInt = EventField<std::optional<qint64>, L>;
template <EventText L> using EvOptDouble = EventField<std::optional<double>, L>;

} // namespace corvane
