#pragma once

#include "core/util/RawEnum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

class Clock;

// The colour of a meeting tag or folder; stored as its raw value.
enum class TagColor { red, orange, yellow, green, cyan, blue, purple, pink, gray };

template <> struct RawEnumTraits<TagColor> {
    static constexpr std::array values {
        RawCase { TagColor::red, "red" },
        RawCase { TagColor::orange, "orange" },
        RawCase { TagColor::yellow, "yellow" },
        RawCase { TagColor::green, "green" },
        RawCase { TagColor::cyan, "cyan" },
        RawCase { TagColor::blue, "blue" },
        RawCase { TagColor::purple, "purple" },
        RawCase { TagColor::pink, "pink" },
        RawCase { TagColor::gray, "gray" },
    };
};

// The colour as "#RRGGBB", and the chip background: the same colour at
// opacity 0.15 as "#AARRGGBB". Both are what QColor reads.
QString colorOf(TagColor color);
QString backgroundColorOf(TagColor color);

// The fixed rule by which a smart folder selects meetings.
enum class SmartFilter { thisWeek, thisMonth, favorites, longMeetings, withActionItems, untagged };

template <> struct RawEnumTraits<SmartFilter> {
    static constexpr std::array values {
        RawCase { SmartFilter::thisWeek, "thisWeek" },
        RawCase { SmartFilter::thisMonth, "thisMonth" },
        RawCase { SmartFilter::favorites, "favorites" },
        RawCase { SmartFilter::longMeetings, "longMeetings" },
        RawCase { SmartFilter::withActionItems, "withActionItems" },
        RawCase { SmartFilter::untagged, "untagged" },
    };
};

// What the filters look at in a meeting of the meeting history.
struct MeetingFacts {
    QUuid id;
    QDateTime date;
    double durationSeconds = 0;
    bool isFavorite = false;
    int actionItemCount = 0;
    QSet<QUuid> tagIds;
};

// Times are taken in the user's calendar at `now`.
bool smartFilterSelects(SmartFilter filter, const MeetingFacts& meeting, const QDateTime& now);

// A named, coloured label for meetings.
struct MeetingTag {
    QUuid id;
    QString name;
    TagColor color = TagColor::blue;
    std::optional<QString> icon;
    QDateTime createdAt;

    // A tag made now.
    static MeetingTag make(const QUuid& id, const QString& name, TagColor color, const std::optional<QString>& icon,
        const Clock& clock);
    // The eight preset tags, built once per process.
    static const QList<MeetingTag>& presets();

    QJsonObject toJson() const;
    // None, with the reason, when a member is missing, mistyped or out of range.
    static std::optional<MeetingTag> fromJson(const QJsonValue& json, QString* why);

    bool operator==(const MeetingTag&) const = default;
};

// A plain folder lists meetings by identifier; a smart folder selects them by
// its filter, or selects every meeting when it has none.
struct MeetingFolder {
    QUuid id;
    QString name;
    QString icon;
    TagColor color = TagColor::blue;
    QList<QUuid> meetingIds;
    QDateTime createdAt;
    bool isSmartFolder = false;
    std::optional<SmartFilter> smartFilter;

    static MeetingFolder make(const QUuid& id, const QString& name, const QString& icon, TagColor color,
        const QList<QUuid>& meetingIds, bool isSmartFolder, std::optional<SmartFilter> smartFilter, const Clock& clock);
    // The three preset smart folders, built once per process.
    static const QList<MeetingFolder>& smartFolders();

    bool selects(const MeetingFacts& meeting, const QDateTime& now) const;

    QJsonObject toJson() const;
    static std::optional<MeetingFolder> fromJson(const QJsonValue& json, QString* why);

    bool operator==(const MeetingFolder&) const = default;
};

size_t qHash(const MeetingTag& tag, size_t seed = 0);
size_t qHash(const MeetingFolder& folder, size_t seed = 0);

} // namespace corvane
