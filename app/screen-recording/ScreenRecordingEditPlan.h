#pragma once

#include <QJsonObject>
#include <QList>

#include <optional>

namespace corvane {

// A stretch of the source in seconds; `end` is exclusive.
struct ScreenRecordingEditRange {
    double start = 0;
    double end = 0;

    bool operator==(const ScreenRecordingEditRange&) const = default;

    QJsonObject toJson() const;
    // Throws DecodingError for a missing key or a value that is not a number.
    static ScreenRecordingEditRange fromJson(const QJsonObject& object);
};

// How a finished recording is cut before export: a trim window and the
// stretches removed inside it. Pure values, safe off the main thread.
struct ScreenRecordingEditPlan {
    // The shortest source, removed stretch and exportable total.
    static constexpr double minimumLength = 0.01;

    double sourceDuration = 0;
    double trimStart = 0;
    double trimEnd = 0;
    QList<ScreenRecordingEditRange> removedRanges;

    bool operator==(const ScreenRecordingEditPlan&) const = default;

    bool isValid() const;
    QList<ScreenRecordingEditRange> keptRanges() const;
    bool isExportable() const;
    // Ignores what it cannot use (an invalid plan, a stretch under 0.01 s
    // once clamped to the trim window, an unusable stored stretch).
    void removeRange(double start, double end);
    // The removed stretches clamped to the window, sorted and merged; nothing
    // when a stored stretch is unusable.
    std::optional<QList<ScreenRecordingEditRange>> normalizedRemovedRanges(double lower, double upper) const;
    static QList<ScreenRecordingEditRange> mergedRanges(QList<ScreenRecordingEditRange> ranges);

    QJsonObject toJson() const;
    // Throws DecodingError; the values are not checked.
    static ScreenRecordingEditPlan fromJson(const QJsonObject& object);
};

} // namespace corvane
