#pragma once

#include "app/ui/note/TranscriptMarkdownCache.h"
#include "core/transcription-types/TranscriptionResult.h"
#include "platform/persistence/PersistentModel.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace corvane {

class LocalTranscription;
class Note;
class NoteRecording;

// The three versions of a note's transcript.
enum class TranscriptTextVersion { raw, improved, speakers };

// The transcript panel of the note screen without its widgets: which
// recordings have usable transcripts, in which versions, and what the panel
// shows. Everything is derived from the live note, re-evaluated (once per
// turn of the event loop) whenever the note, a recording or a transcription
// changes, never while painting. It writes nothing to the store.
class TranscriptionListModel : public QObject {
    Q_OBJECT
public:
    struct Pair {
        std::shared_ptr<NoteRecording> recording;
        std::shared_ptr<LocalTranscription> transcription;
    };

    enum class Content {
        legacy, // the note's own transcription text
        legacyYouTube, // the same, as an imported YouTube transcript
        transcribed,
        transcribing, // empty state while recordings are transcribed
        noTranscriptions, // empty state: recordings, none usable
        noRecordings, // empty state
    };

    static constexpr int narrowPickerWidth = 190;
    static constexpr int widePickerWidth = 270;

    explicit TranscriptionListModel(std::shared_ptr<Note> note, QObject* parent = nullptr);
    ~TranscriptionListModel() override;

    const std::shared_ptr<Note>& note() const { return m_note; }

    // Derived values as of the last evaluation.
    const QList<Pair>& transcribedPairs() const { return m_pairs; }
    bool hasActiveTranscription() const { return m_hasActive; }
    qint64 activeTranscriptionCount() const { return m_activeCount; }
    bool hasImprovedText() const { return m_hasImproved; }
    bool hasMultipleSpeakers() const { return m_hasMultipleSpeakers; }
    QList<TranscriptTextVersion> availableVersions() const;
    Content content() const { return m_content; }
    bool showsBanner() const { return m_content == Content::transcribed && m_hasActive; }
    bool showsPicker() const { return m_content == Content::transcribed && (m_hasImproved || m_hasMultipleSpeakers); }
    int pickerWidth() const { return availableVersions().size() < 3 ? narrowPickerWidth : widePickerWidth; }

    TranscriptTextVersion textVersion() const { return m_version; }
    void setTextVersion(TranscriptTextVersion version);
    // Speakers when some transcript has several, else improved. Run when the
    // panel comes on screen.
    void selectDefaultVersion();
    QString versionHelpText() const;

    // One block per transcribed pair for the raw and improved versions.
    QList<NativeTranscriptItem> transcriptItems() const;
    // The distinct speakers and the segments of a pair's transcription,
    // decoded once per change of its stored segments.
    QStringList uniqueSpeakers(const LocalTranscription& transcription) const;
    QList<StoredSegment> segments(const LocalTranscription& transcription) const;

    static QString pickerLabel(TranscriptTextVersion version);
    static QString helpText(TranscriptTextVersion version);
    // The cleaned text unless the version is raw or there is none (or an
    // empty one); else the recognised text.
    static QString displayText(const LocalTranscription& transcription, TranscriptTextVersion version);

    // Evaluates at once (the model otherwise waits for the event loop).
    void refresh();

Q_SIGNALS:
    // After an evaluation or a version change.
    void changed();

private:
    struct Decoded {
        QByteArray data;
        QList<StoredSegment> segments;
        QStringList speakers;
    };

    void scheduleRefresh();
    void observe();
    const Decoded& decoded(const LocalTranscription& transcription) const;

    std::shared_ptr<Note> m_note;
    TranscriptTextVersion m_version = TranscriptTextVersion::improved;
    QList<Pair> m_pairs;
    bool m_hasActive = false;
    qint64 m_activeCount = 0;
    bool m_hasImproved = false;
    bool m_hasMultipleSpeakers = false;
    Content m_content = Content::noRecordings;
    std::vector<ObservationToken> m_observations;
    mutable QHash<const LocalTranscription*, Decoded> m_decoded;
    bool m_refreshScheduled = false;
};

} // namespace corvane
