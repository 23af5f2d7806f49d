#pragma once

#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "realtime/stream/RealtimeProviderMessage.h"
#include "realtime/stream/RealtimeStreamConfiguration.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The transcript of one live stream: checks the session against the request,
// each transcript message against its text, the audio sent and the session,
// and the end against both, and keeps one segment per word. Every operation
// is all or nothing: a rejection (RealtimeStreamFailureException) leaves the
// value as it was. A plain value; its owner serialises access.
class RealtimeTranscriptAccumulator {
public:
    static constexpr qint64 maximumTextBytes = 2097152;
    static constexpr qint64 maximumWords = 100000;
    static constexpr qint64 maximumWordBytes = 1024;
    static constexpr qint64 maximumSessionIDBytes = 256;
    static constexpr qint64 maximumSpeakerCount = 32;
    static constexpr double endSlackMilliseconds = 80.0;
    static constexpr double durationToleranceMilliseconds = 1.0;
    static constexpr qsizetype previewSegmentCount = 80;
    static constexpr qsizetype previewCharacterCount = 2000;

    const std::optional<RealtimeSessionInfo>& session() const { return m_session; }
    const QString& text() const { return m_text; }
    const QList<RealtimeTranscriptSegment>& segments() const { return m_segments; }
    qint64 textBytes() const { return m_textBytes; }
    bool diarize() const { return m_diarize; }
    qint64 maximumSpeakers() const { return m_maximumSpeakers; }

    // Takes the server's session; throws unexpectedEvent for a second one and
    // incompatibleSession when it does not match `configuration`.
    void accept(const RealtimeSessionInfo& session, const RealtimeStreamConfiguration& configuration);
    // Adds one transcript message; its words may end at most 80 ms after
    // `audioFrames` of audio.
    void append(const RealtimeTranscriptEvent& transcript, qint64 audioFrames);
    // The completed transcript for the server's end, which must account for
    // `sentFrames` and repeat the text received.
    RealtimeCompletedTranscript complete(const RealtimeEndEvent& end, qint64 sentFrames) const;
    // The last 2,000 characters of the newest 80 segments.
    QString previewText() const;

private:
    std::optional<RealtimeSessionInfo> m_session;
    QString m_text;
    QList<RealtimeTranscriptSegment> m_segments;
    qint64 m_textBytes = 0;
    bool m_diarize = false;
    qint64 m_maximumSpeakers = 1;
};

} // namespace corvane
