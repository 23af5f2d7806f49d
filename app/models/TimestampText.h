#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

class Clock;

// An ISO 8601 internet date-time formatter, written in UTC with "Z":
// 2024-05-01T12:30:00Z, or with milliseconds 2024-05-01T12:30:00.250Z.
// Reading needs a zone designator and, for the fractional form, a fraction.
class IsoDateFormatter {
public:
    explicit constexpr IsoDateFormatter(bool fractionalSeconds)
        : m_fractional(fractionalSeconds)
    {
    }
    QString string(const QDateTime& date) const;
    std::optional<QDateTime> date(const QString& text) const;

private:
    bool m_fractional;
};

inline constexpr IsoDateFormatter isoInternetDateFormatter { false };
inline constexpr IsoDateFormatter isoFractionalDateFormatter { true };

// The time of day for today, "Yesterday, <time>" for yesterday, otherwise the
// numeric date; in the current locale and time zone.
QString shortRelativeTimestamp(const QDateTime& date);
QString shortRelativeTimestamp(const QDateTime& date, const Clock& clock);

} // namespace corvane
