#pragma once

#include "core/util/RawEnum.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// Whether a history entry came from a meeting or a dictation; coded as its
// raw value.
enum class RecordingType { meeting, dictation };

template <> struct RawEnumTraits<RecordingType> {
    static constexpr std::array values {
        RawCase { RecordingType::meeting, "meeting" },
        RawCase { RecordingType::dictation, "dictation" },
    };
};

// A task taken from a meeting.
struct ActionItem {
    QUuid id;
    QString text;
    QString assignee; // may be empty
    std::optional<QDateTime> dueDate;
    bool isCompleted = false;
};

// One entry of the meeting history as the interface shows it; identified by
// `id` alone.
struct MeetingItem {
    QUuid id;
    QString title;
    QDateTime date; // when the meeting started
    double duration = 0; // seconds of recording
    bool isLive = false;
    qint64 participantCount = 0;
    std::optional<QString> summary;
    QList<ActionItem> actionItems;
    QSet<QUuid> tagIds;
    bool isFavorite = false;
    RecordingType recordingType = RecordingType::meeting;
};

} // namespace corvane
