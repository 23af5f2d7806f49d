#pragma once

#include "realtime/stream/RealtimeStreamFailure.h"
#include "realtime/stream/RealtimeStreamPhase.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

struct RealtimeStreamPreview;

// One word of the live transcript as the screen shows it. Its identity is
// its absolute position in its recording's transcript, so a list can match
// rows from one update to the next.
struct RealtimePresentedWord {
    struct ID {
        QUuid recordingID;
        qint64 index = 0;
        friend bool operator==(const ID&, const ID&) = default;
    };

    ID id;
    // The whole word, or its last characters when the window's character
    // budget cut it.
    QString text;
    qint64 startMilliseconds = 0;
    std::optional<qint64> speaker;
    friend bool operator==(const RealtimePresentedWord&, const RealtimePresentedWord&) = default;
};

inline size_t qHash(const RealtimePresentedWord::ID& id, size_t seed = 0)
{
    return qHashMulti(seed, id.recordingID, id.index);
}

// A run of neighbouring words of one speaker. It keeps the identity it was
// first shown with while its earliest words slide out of the window.
struct RealtimePresentedTurn {
    RealtimePresentedWord::ID id;
    std::optional<qint64> speaker;
    qint64 startMilliseconds = 0;
    QList<RealtimePresentedWord> words;

    // The words' texts run together: any spacing is part of the words.
    QString text() const;
    friend bool operator==(const RealtimePresentedTurn&, const RealtimePresentedTurn&) = default;
};

// What the live transcript screen shows: the newest words of the recording's
// live stream grouped into speaker turns, the stream's phase and failure, and
// whether the recording is paused. The recording coordinator is its only
// writer; views read it and follow the change signals, each of which fires
// only when its property really changed. Main thread only.
class RealtimePresentation final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maximumPresentedWords = 80;
    static constexpr qsizetype maximumPresentedCharacters = 2000;

    explicit RealtimePresentation(QObject* parent = nullptr);

    const std::optional<QUuid>& recordingID() const { return m_recordingID; }
    RealtimeStreamPhase phase() const { return m_phase; }
    bool isPaused() const { return m_isPaused; }
    const std::optional<RealtimeStreamFailure>& failure() const { return m_failure; }
    qint64 receivedWordCount() const { return m_receivedWordCount; }
    const QList<RealtimePresentedTurn>& turns() const { return m_turns; }
    qint64 revision() const { return m_revision; }
    bool hasOlderText() const { return m_hasOlderText; }
    // Bound to a recording whose stream was not cancelled.
    bool isActive() const;

    // Binds to a new recording, in any state.
    void begin(const QUuid& recordingID);
    // Unbinds.
    void reset();
    // Applies one preview of the stream; `tag` names the recording it came
    // from. Previews of another recording, stale or repeated ones, any after a
    // final phase and any whose counts disagree change nothing.
    void apply(const RealtimeStreamPreview& preview, const std::optional<QUuid>& tag);
    // Follows the recording's pause while the stream connects or streams.
    void setPaused(bool paused);

Q_SIGNALS:
    void recordingIDChanged();
    void phaseChanged();
    void isPausedChanged();
    void failureChanged();
    void receivedWordCountChanged();
    void turnsChanged();
    void revisionChanged();
    void hasOlderTextChanged();
    // isActive() has a new value.
    void isActiveChanged();

private:
    template <typename T, typename Signal> void write(T& stored, const T& value, Signal changed);
    void writeAll(const std::optional<QUuid>& recordingID, RealtimeStreamPhase phase);

    std::optional<QUuid> m_recordingID;
    RealtimeStreamPhase m_phase = RealtimeStreamPhase::idle;
    bool m_isPaused = false;
    std::optional<RealtimeStreamFailure> m_failure;
    qint64 m_receivedWordCount = 0;
    QList<RealtimePresentedTurn> m_turns;
    qint64 m_revision = -1;
    bool m_hasOlderText = false;
};

} // namespace corvane
