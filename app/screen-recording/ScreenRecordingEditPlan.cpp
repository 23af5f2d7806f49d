/*
 * Works out which stretches of a recording remain after trimming and removals, and converts the
 * plan to and from JSON. Removed stretches are clamped and merged first, so the walk that collects
 * the gaps between them meets them sorted and apart. removeRange() stores the merged list back,
 * while keptRanges() and isExportable() leave the plan unchanged. Decoding checks only the shape
 * of the JSON; the numbers are judged later by isValid() and the clamping.
 */
#include "app/screen-recording/ScreenRecordingEditPlan.h"

#include "core/json/DecodingError.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// For a missing key the error's path names the enclosing object; for a wrong type it also includes
// the key itself.
double numberAt(const QJsonObject& object, const QString& key, const QStringList& path)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError::keyNotFound(key, path);
    if (!it->isDouble())
        throw DecodingError::typeMismatch(QStringLiteral("Double"), path + QStringList {key});
    return it->toDouble();
}

} // namespace

QJsonObject ScreenRecordingEditRange::toJson() const
{
    return QJsonObject {{QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

ScreenRecordingEditRange ScreenRecordingEditRange::fromJson(const QJsonObject& object)
{
    return {numberAt(object, QStringLiteral("start"), {}), numberAt(object, QStringLiteral("end"), {})};
}

bool ScreenRecordingEditPlan::isValid() const
{
    // Only the source has to reach the minimum length here. A window from 0 to 0.005 is valid, yet
    // isExportable() turns it down.
    return std::isfinite(sourceDuration) && sourceDuration >= minimumLength && std::isfinite(trimStart)
        && std::isfinite(trimEnd) && trimStart >= 0 && trimEnd <= sourceDuration && trimStart < trimEnd;
}

QList<ScreenRecordingEditRange> ScreenRecordingEditPlan::mergedRanges(QList<ScreenRecordingEditRange> ranges)
{
    // With the starts in order, a range can only touch the last merged one, so one pass is enough.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
        return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    QList<ScreenRecordingEditRange> merged;
    for (const ScreenRecordingEditRange& range : ranges) {
        // Touching ranges join too, and max keeps a longer earlier end: {5,8}, {1,3}, {3,4}, {6,7}
        // become {1,4}, {5,8}.
        if (!merged.isEmpty() && range.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, range.end);
        else
            merged.append(range);
    }
    return merged;
}

std::optional<QList<ScreenRecordingEditRange>> ScreenRecordingEditPlan::normalizedRemovedRanges(
    double lower, double upper) const
{
    QList<ScreenRecordingEditRange> clamped;
    for (const ScreenRecordingEditRange& range : removedRanges) {
        // One unusable range rejects the whole list instead of being skipped, so callers can tell
        // this from an empty list, which means nothing is removed.
        if (!std::isfinite(range.start) || !std::isfinite(range.end) || !(range.start < range.end))
            return std::nullopt;
        // Expects lower <= upper. A range outside the window collapses onto its edge and is
        // dropped below: {1,2} in a window from 3 to 9 becomes {3,3}.
        const double start = std::max(std::min(range.start, upper), lower);
        const double end = std::max(std::min(range.end, upper), lower);
        if (end > start)
            clamped.append({start, end});
    }
    return mergedRanges(std::move(clamped));
}

QList<ScreenRecordingEditRange> ScreenRecordingEditPlan::keptRanges() const
{
    // An empty result stands for an invalid plan, an unusable removed range or a window removed
    // entirely; callers can't tell which.
    if (!isValid())
        return {};
    const auto removed = normalizedRemovedRanges(trimStart, trimEnd);
    if (!removed)
        return {};
    QList<ScreenRecordingEditRange> kept;
    // The cursor marks the end of what has been dealt with. With a trim from 2 to 10 and {1,3},
    // {5,6} removed, the clamped ranges are {2,3}, {5,6}: nothing is kept before 2, then {3,5},
    // and {6,10} after the loop.
    double cursor = trimStart;
    for (const ScreenRecordingEditRange& range : *removed) {
        if (cursor < range.start)
            kept.append({cursor, range.start});
        cursor = std::max(cursor, range.end);
    }
    if (cursor < trimEnd)
        kept.append({cursor, trimEnd});
    return kept;
}

bool ScreenRecordingEditPlan::isExportable() const
{
    const QList<ScreenRecordingEditRange> kept = keptRanges();
    if (kept.isEmpty())
        return false;
    // The minimum applies to the sum, not to each piece: two pieces of 0.006 s pass together.
    double total = 0;
    for (const ScreenRecordingEditRange& range : kept)
        total += range.end - range.start;
    return std::isfinite(total) && total >= minimumLength;
}

void ScreenRecordingEditPlan::removeRange(double start, double end)
{
    if (!isValid() || !std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return;
    // Clamped to the whole source, not the trim window, so earlier removals outside the current
    // window stay stored and count again if the window is widened.
    auto removed = normalizedRemovedRanges(0, sourceDuration);
    if (!removed)
        return;
    const double newStart = std::max(trimStart, std::min(trimEnd, start));
    const double newEnd = std::max(trimStart, std::min(trimEnd, end));
    // Measured after clamping: with a trim from 0 to 10, removing 9.995 to 12 leaves 0.005 s and
    // changes nothing.
    if (newEnd - newStart < minimumLength)
        return;
    removed->append({newStart, newEnd});
    removedRanges = mergedRanges(std::move(*removed));
}

QJsonObject ScreenRecordingEditPlan::toJson() const
{
    QJsonArray ranges;
    for (const ScreenRecordingEditRange& range : removedRanges)
        ranges.append(range.toJson());
    return QJsonObject {{QStringLiteral("sourceDuration"), sourceDuration}, {QStringLiteral("trimStart"), trimStart},
        {QStringLiteral("trimEnd"), trimEnd}, {QStringLiteral("removedRanges"), ranges}};
}

ScreenRecordingEditPlan ScreenRecordingEditPlan::fromJson(const QJsonObject& object)
{
    ScreenRecordingEditPlan plan;
    plan.sourceDuration = numberAt(object, QStringLiteral("sourceDuration"), {});
    plan.trimStart = numberAt(object, QStringLiteral("trimStart"), {});
    plan.trimEnd = numberAt(object, QStringLiteral("trimEnd"), {});
    // The key is required even when nothing is removed; toJson() writes an empty array in that
    // case.
    const auto ranges = object.constFind(QStringLiteral("removedRanges"));
    if (ranges == object.constEnd())
        throw DecodingError::keyNotFound(QStringLiteral("removedRanges"), {});
    if (!ranges->isArray())
        throw DecodingError::typeMismatch(QStringLiteral("Array"), {QStringLiteral("removedRanges")});
    const QJsonArray array = ranges->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The index goes into the path, so a bad third range is reported under removedRanges, 2.
        const QStringList path {QStringLiteral("removedRanges"), QString::number(i)};
        if (!array[i].isObject())
            throw DecodingError::typeMismatch(QStringLiteral("Dictionary"), path);
        const QJsonObject range = array[i].toObject();
        plan.removedRanges.append({numberAt(range, QStringLiteral("start"), path), numberAt(range, QStringLiteral("end"), path)});
    }
    return plan;
}

} // namespace corvane
