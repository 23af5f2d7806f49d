#pragma once

#include <QString>

#include <optional>

namespace corvane {

// One fetched YouTube video transcript, as the YouTube import hands it on to
// become a note. It is only sent when `transcript` holds more than blanks.
struct TranscriptData {
    QString title; // the video's title, or the localized "other.youtube_transcript"
    QString transcript;
    QString videoId;
    std::optional<QString> author;
    std::optional<double> duration; // seconds
};

} // namespace corvane
