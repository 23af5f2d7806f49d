/*
 * Converts meeting tags and folders to and from JSON, decides which meetings a folder selects, and
 * supplies colour strings and preset lists. Decoding runs through `readElement`: the field readers
 * throw on bad input, and it turns that into an empty result plus a reason, so `fromJson` has to
 * read the keys and formats `toJson` writes. Selection goes from `MeetingFolder::selects` to
 * `smartFilterSelects`, with the caller supplying the current time. The preset lists are built on
 * first use and then shared as constant references.
 */
#include "core/model/MeetingOrganization.h"

#include "core/async/Clock.h"
#include "core/json/JsonReader.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace corvane {

namespace {

// Stored dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateEpochSeconds = 978307200;

// Milliseconds survive as the fraction: 978307201500 ms since 1970 becomes 1.5. Dates before 2001
// come out negative.
double toReferenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateEpochSeconds);
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounds instead of truncating, because a decimal fraction held in a double can land just
    // below its whole millisecond and would lose one on each reload.
    const auto ms = qint64(std::llround((seconds + double(kReferenceDateEpochSeconds)) * 1000.0));
    // The result is in UTC whatever zone the date had when stored; the instant is the same, so
    // comparisons still hold.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QUuid uuidOf(const JsonReader& value)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = value.toString();
    // Checked before parsing because `QUuid::fromString` answers unreadable text with a null id,
    // not an error, and would also accept the form in braces.
    if (!form.match(text).hasMatch())
        throw DecodingError::dataCorrupted(value.codingPath(), QStringLiteral("not a UUID"));
    return QUuid::fromString(text);
}

QDateTime dateOf(const JsonReader& value)
{
    const double seconds = value.toDouble();
    // NaN and infinity have to stop here: `std::llround` gives no defined value for them.
    if (!std::isfinite(seconds))
        throw DecodingError::dataCorrupted(value.codingPath(), QStringLiteral("not a finite number"));
    return fromReferenceSeconds(seconds);
}

// Reads one stored element; none, with the reason, when a member is missing,
// mistyped or out of range.
template <typename Read>
auto readElement(const QJsonValue& json, QString* why, Read read) -> std::optional<decltype(read(JsonReader(json)))>
{
    // `read` must return a complete element by value, as its return type becomes the optional's
    // type. Only `DecodingError` is turned into an empty result; other exceptions pass through to
    // the caller.
    try {
        return read(JsonReader(json));
    } catch (const DecodingError& error) {
        // `why` may be null when the caller doesn't need the reason. On success it is left
        // untouched, so old text in it doesn't signal a failure.
        if (why)
            *why = error.description();
        return std::nullopt;
    }
}

// `rgb` has no leading "#", so that an alpha value can be put in front of it.
struct Palette {
    TagColor color;
    const char* rgb;
};

// Our own palette, readable on light and dark backgrounds.
constexpr Palette kPalette[] = {
    { TagColor::red, "E5484D" },
    { TagColor::orange, "F76B15" },
    { TagColor::yellow, "F5C400" },
    { TagColor::green, "30A46C" },
    { TagColor::cyan, "00A2C7" },
    { TagColor::blue, "0D74CE" },
    { TagColor::purple, "8E4EC6" },
    { TagColor::pink, "D6409F" },
    { TagColor::gray, "8B8D98" },
};

QString rgbOf(TagColor color)
{
    for (const Palette& p : kPalette) {
        if (p.color == color)
            return QLatin1String(p.rgb);
    }
    // Reached only for a value outside the table; it repeats the gray entry, so keep the two
    // equal.
    return QStringLiteral("8B8D98");
}

} // namespace

QString colorOf(TagColor color) { return QLatin1Char('#') + rgbOf(color); }

QString backgroundColorOf(TagColor color)
{
    // 0.15 of full opacity.
    constexpr int alpha = 38;
    return QStringLiteral("#%1").arg(alpha, 2, 16, QLatin1Char('0')).toUpper() + rgbOf(color);
}

bool smartFilterSelects(SmartFilter filter, const MeetingFacts& meeting, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    switch (filter) {
    case SmartFilter::thisWeek: {
        // A rolling window, not a calendar week: at Wednesday 10:00 it starts the previous
        // Wednesday at 10:00. Counting days in local time keeps the clock time across a daylight
        // saving change.
        const QDateTime since = local.addDays(-7);
        // An invalid `now` gives no lower bound, so the filter lets each meeting through. There is
        // no upper bound either: meetings dated after `now` are selected.
        return !since.isValid() || meeting.date >= since;
    }
    case SmartFilter::thisMonth: {
        // `addMonths` falls back to the last day of a shorter month, so 31 March reaches back to
        // 28 or 29 February.
        const QDateTime since = local.addMonths(-1);
        return !since.isValid() || meeting.date >= since;
    }
    case SmartFilter::favorites:
        return meeting.isFavorite;
    case SmartFilter::longMeetings:
        // Strictly longer than 30 minutes; a meeting of exactly 1800 seconds is not selected.
        return meeting.durationSeconds > 1800.0;
    case SmartFilter::withActionItems:
        return meeting.actionItemCount > 0;
    case SmartFilter::untagged:
        return meeting.tagIds.isEmpty();
    }
    return false;
}

// --- MeetingTag ---

MeetingTag MeetingTag::make(
    const QUuid& id, const QString& name, TagColor color, const std::optional<QString>& icon, const Clock& clock)
{
    // Filled by position, so this list must follow the order in which the struct declares its
    // members.
    return MeetingTag { id, name, color, icon, clock.now() };
}

const QList<MeetingTag>& MeetingTag::presets()
{
    // Runs once, on the first call. The ids are random and differ from one process to the next, so
    // don't use them to recognise a preset across launches; the names keep the text they got at
    // that first call.
    static const QList<MeetingTag> tags = [] {
        struct Preset {
            const char* name;
            TagColor color;
            const char* icon;
        };
        static constexpr Preset table[] = {
            { QT_TRANSLATE_NOOP("Localizable", "Product Review"), TagColor::purple, "cube.fill" },
            { QT_TRANSLATE_NOOP("Localizable", "Standup"), TagColor::green, "person.3.fill" },
            { QT_TRANSLATE_NOOP("Localizable", "1:1"), TagColor::orange, "person.2.fill" },
            { QT_TRANSLATE_NOOP("Localizable", "Interview"), TagColor::blue, "briefcase.fill" },
            { QT_TRANSLATE_NOOP("Localizable", "Brainstorm"), TagColor::pink, "lightbulb.fill" },
            { QT_TRANSLATE_NOOP("Localizable", "Planning"), TagColor::cyan, "calendar" },
            { QT_TRANSLATE_NOOP("Localizable", "Retro"), TagColor::yellow, "arrow.counterclockwise" },
            { QT_TRANSLATE_NOOP("Localizable", "Client"), TagColor::red, "building.2.fill" },
        };
        QList<MeetingTag> list;
        for (const Preset& p : table)
            list.append(make(QUuid::createUuid(), localized(p.name), p.color, QString::fromLatin1(p.icon),
                Clock::system()));
        return list;
    }();
    return tags;
}

QJsonObject MeetingTag::toJson() const
{
    QJsonObject o {
        { QStringLiteral("id"), uuidString(id) },
        { QStringLiteral("name"), name },
        { QStringLiteral("color"), toRaw(color) },
        { QStringLiteral("createdAt"), toReferenceSeconds(createdAt) },
    };
    // Without an icon the key is left out, not written as null.
    if (icon)
        o.insert(QStringLiteral("icon"), *icon);
    return o;
}

std::optional<MeetingTag> MeetingTag::fromJson(const QJsonValue& json, QString* why)
{
    // The first bad member ends the read, and the half-filled tag is dropped with it.
    return readElement(json, why, [](const JsonReader& r) {
        MeetingTag tag;
        tag.id = uuidOf(r.at(QStringLiteral("id")));
        tag.name = r.at(QStringLiteral("name")).toString();
        tag.color = r.at(QStringLiteral("color")).toRawEnum<TagColor>();
        tag.icon = r.optionalString(QStringLiteral("icon"));
        tag.createdAt = dateOf(r.at(QStringLiteral("createdAt")));
        return tag;
    });
}

// --- MeetingFolder ---

MeetingFolder MeetingFolder::make(const QUuid& id, const QString& name, const QString& icon, TagColor color,
    const QList<QUuid>& meetingIds, bool isSmartFolder, std::optional<SmartFilter> smartFilter, const Clock& clock)
{
    return MeetingFolder { id, name, icon, color, meetingIds, clock.now(), isSmartFolder, smartFilter };
}

const QList<MeetingFolder>& MeetingFolder::smartFolders()
{
    // As with the preset tags, ids are new in each process. The meeting list stays empty because
    // the filter alone decides.
    static const QList<MeetingFolder> folders = [] {
        struct Preset {
            const char* name;
            const char* icon;
            TagColor color;
            SmartFilter filter;
        };
        static constexpr Preset table[] = {
            { QT_TRANSLATE_NOOP("Localizable", "This Week"), "calendar", TagColor::blue, SmartFilter::thisWeek },
            { QT_TRANSLATE_NOOP("Localizable", "Favorites"), "star.fill", TagColor::yellow, SmartFilter::favorites },
            { QT_TRANSLATE_NOOP("Localizable", "Long Meetings"), "clock.fill", TagColor::orange,
                SmartFilter::longMeetings },
        };
        QList<MeetingFolder> list;
        for (const Preset& p : table)
            list.append(make(QUuid::createUuid(), localized(p.name), QString::fromLatin1(p.icon), p.color, {}, true,
                p.filter, Clock::system()));
        return list;
    }();
    return folders;
}

bool MeetingFolder::selects(const MeetingFacts& meeting, const QDateTime& now) const
{
    // For a smart folder `meetingIds` is ignored, even when filled; for a plain folder
    // `smartFilter` and `now` play no part.
    if (isSmartFolder)
        return !smartFilter || smartFilterSelects(*smartFilter, meeting, now);
    return meetingIds.contains(meeting.id);
}

QJsonObject MeetingFolder::toJson() const
{
    QJsonArray ids;
    for (const QUuid& meeting : meetingIds)
        ids.append(uuidString(meeting));
    QJsonObject o {
        { QStringLiteral("id"), uuidString(id) },
        { QStringLiteral("name"), name },
        { QStringLiteral("icon"), icon },
        { QStringLiteral("color"), toRaw(color) },
        { QStringLiteral("meetingIds"), ids },
        { QStringLiteral("createdAt"), toReferenceSeconds(createdAt) },
        { QStringLiteral("isSmartFolder"), isSmartFolder },
    };
    // Written whenever a filter is set, even on a plain folder, so that a reloaded folder compares
    // equal.
    if (smartFilter)
        o.insert(QStringLiteral("smartFilter"), toRaw(*smartFilter));
    return o;
}

std::optional<MeetingFolder> MeetingFolder::fromJson(const QJsonValue& json, QString* why)
{
    return readElement(json, why, [](const JsonReader& r) {
        MeetingFolder folder;
        folder.id = uuidOf(r.at(QStringLiteral("id")));
        folder.name = r.at(QStringLiteral("name")).toString();
        folder.icon = r.at(QStringLiteral("icon")).toString();
        folder.color = r.at(QStringLiteral("color")).toRawEnum<TagColor>();
        // `uuidOf` throws on a malformed entry, so one bad id rejects the folder instead of
        // silently shortening its list.
        folder.meetingIds = r.at(QStringLiteral("meetingIds")).map(uuidOf);
        folder.createdAt = dateOf(r.at(QStringLiteral("createdAt")));
        folder.isSmartFolder = r.at(QStringLiteral("isSmartFolder")).toBool();
        folder.smartFilter = r.optionalRawEnum<SmartFilter>(QStringLiteral("smartFilter"));
        return folder;
    });
}

size_t qHash(const MeetingTag& tag, size_t seed)
{
    // Covers the same members as the defaulted `==`; a member added to the struct belongs here
    // too. Hashing `has_value` keeps a missing icon apart from an empty one.
    return qHashMulti(seed, tag.id, tag.name, int(tag.color), tag.icon.value_or(QString()), tag.icon.has_value(),
        tag.createdAt);
}

size_t qHash(const MeetingFolder& folder, size_t seed)
{
    // -1 stands for no filter, since the enum starts at 0 and `thisWeek` would otherwise hash the
    // same.
    return qHashMulti(seed, folder.id, folder.name, folder.icon, int(folder.color), folder.meetingIds,
        folder.createdAt, folder.isSmartFolder, folder.smartFilter ? int(*folder.smartFilter) : -1);
}

} // namespace corvane
