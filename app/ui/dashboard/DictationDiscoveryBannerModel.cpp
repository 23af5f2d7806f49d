#include "app/ui/dashboard/DictationDiscoveryBannerModel.h"

#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/LiveQuery.h"

#include <QLoggingCategory>
#include <QSet>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcDictationBanner, "ui.DictationDiscoveryBanner")

const QString dictationBannerSource = QStringLiteral("dashboard");

// The notes whose own transcript fields are set: few of the library's, and
// only they and the notes of finished transcriptions can have a transcript.
FetchDescriptor<Note> dictationBannerNoteCandidates()
{
    FetchDescriptor<Note> d;
    d.predicate = Where(QStringLiteral("deletedAt")).isNull()
        && (Where(QStringLiteral("transcriptionText")) != QString()
            || Where(QStringLiteral("transcriptionTextRTF")).isNotNull());
    return d;
}

FetchDescriptor<LocalTranscription> dictationBannerFinishedTranscriptions()
{
    FetchDescriptor<LocalTranscription> d;
    d.predicate = Where(QStringLiteral("statusRaw"))
                      .in({ toRaw(TranscriptionStatus::completed), toRaw(TranscriptionStatus::enhanced) });
    return d;
}

// Calls `visit` with whether each live note whose own transcript fields
// are set has a transcript, until it returns false; false then. Notes in
// `seen` were read already; it gains every note read.
template <class Visit> bool visitOwnFieldCandidates(ModelContext& context, QSet<QUuid>& seen, Visit visit)
{
    // The candidates' ids come from one pass over the table in the order it
    // is stored; their own transcript fields, which decide for nearly all of
    // them, then a page at a time: walking them in id order looked up every
    // note of the library at random, reading every transcript at once held
    // them all, and loading whole notes read every body too.
    const FetchDescriptor<Note> candidates = dictationBannerNoteCandidates();
    const auto ids = context.fetchPropertiesSplit(candidates, { QStringLiteral("id") });
    constexpr size_t page = 64;
    const auto pageOf = [&](const std::vector<QUuid>& list, size_t first) -> FetchDescriptor<Note> {
        std::vector<PredicateValue> values;
        for (size_t i = first; i < std::min(list.size(), first + page); ++i)
            values.push_back(list[i]);
        FetchDescriptor<Note> notes;
        // Still a candidate when another writer saved in between.
        notes.predicate = candidates.predicate && Where(QStringLiteral("id")).in(std::move(values));
        return notes;
    };
    std::vector<QUuid> listed;
    listed.reserve(ids.size());
    for (const auto& row : ids)
        if (const auto id = row.value<QUuid>(0); id && !seen.contains(*id))
            listed.push_back(*id);
    std::vector<QUuid> undecided;
    for (size_t first = 0; first < listed.size(); first += page) {
        const std::vector<ModelContext::PropertyRow> rows = context.fetchProperties(pageOf(listed, first),
            { QStringLiteral("id"), QStringLiteral("transcriptionText"), QStringLiteral("transcriptionTextRTF") },
            ModelContext::PageReads::copied);
        for (const ModelContext::PropertyRow& row : rows) {
            const auto id = row.value<QUuid>(0);
            if (!id)
                continue;
            if (!Note::hasOwnTranscription(
                    row.value<QString>(1).value_or(QString()), row.value<QByteArray>(2).has_value())) {
                undecided.push_back(*id);
                continue;
            }
            seen.insert(*id);
            if (!visit(true))
                return false;
        }
    }
    // A transcript of blanks: the note's recordings decide. Pages are copied:
    // mapped, the notes spread over the file kept all of it resident.
    for (size_t first = 0; first < undecided.size(); first += page) {
        for (const auto& note : context.fetch(pageOf(undecided, first), ModelContext::PageReads::copied)) {
            seen.insert(note->id());
            if (!visit(note->hasTranscription()))
                return false;
        }
    }
    return true;
}

// The same for the live notes of finished transcriptions not in `seen`.
template <class Visit> void visitTranscribedRecordingNotes(ModelContext& context, QSet<QUuid>& seen, Visit visit)
{
    for (const auto& transcription : context.fetch(dictationBannerFinishedTranscriptions())) {
        const auto recording = transcription->recording();
        const auto note = recording ? recording->note() : nullptr;
        if (!note || note->deletedAt() || seen.contains(note->id()))
            continue;
        seen.insert(note->id());
        if (!visit(note->hasTranscription()))
            return;
    }
}

} // namespace

DictationDiscoveryBannerModel::DictationDiscoveryBannerModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_defaults(m_deps.defaults ? m_deps.defaults : &UserDefaults::standard())
    , m_analytics(m_deps.analytics ? m_deps.analytics : &AnalyticsService::shared())
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
    , m_hotkeyHeld(m_deps.isHotkeyHeld)
    , m_recording(m_deps.isRecording)
    , m_count(m_deps.successfulDictationCount)
    , m_hotkeyText(m_deps.hotkeyText)
{
    Q_ASSERT(m_deps.watcher);
    connect(m_deps.watcher, &StoreChangeWatcher::changed, this, &DictationDiscoveryBannerModel::storeChanged);
}

DictationDiscoveryBannerModel::~DictationDiscoveryBannerModel()
{
    if (m_focusTimer)
        m_clock->cancel(*m_focusTimer);
}

bool DictationDiscoveryBannerModel::isDismissedGate(UserDefaults& defaults)
{
    return defaults.boolValue(QString::fromLatin1(dismissedKey)).value_or(false);
}

bool DictationDiscoveryBannerModel::isDismissed() const { return isDismissedGate(*m_defaults); }

bool DictationDiscoveryBannerModel::didTryAndLeavePage() const
{
    return m_defaults->boolValue(QString::fromLatin1(triedAndLeftPageKey)).value_or(false);
}

qint64 DictationDiscoveryBannerModel::impressionCount() const
{
    return m_defaults->integer(QString::fromLatin1(impressionCountKey)).value_or(0);
}

bool DictationDiscoveryBannerModel::shouldShowBanner() const
{
    if (isDismissed() || didTryAndLeavePage())
        return false;
    // Someone who has dictated never gets the card; a first dictation made
    // while it is on screen does not take it away.
    if (m_count != 0 && !m_hasRecordedCurrentImpression)
        return false;
    return hasTranscribedNote();
}

bool DictationDiscoveryBannerModel::hasTranscribedNote() const
{
    if (m_transcriptionNoteCount)
        return *m_transcriptionNoteCount > 0;
    bool found = false;
    const auto note = [&found](bool transcribed) {
        found = transcribed;
        return !found;
    };
    try {
        ModelContext& context = m_deps.watcher->context();
        QSet<QUuid> seen;
        // A library with transcripts has one among its first candidates:
        // the show rule need not read them all.
        constexpr qint64 probe = 16;
        FetchDescriptor<Note> first = dictationBannerNoteCandidates();
        first.fetchLimit = probe;
        const auto firsts = context.fetch(first);
        for (const auto& candidate : firsts) {
            if (candidate->hasTranscription())
                return true;
            seen.insert(candidate->id());
        }
        // Fewer than asked for: those were all of them.
        if (qint64(firsts.size()) < probe || visitOwnFieldCandidates(context, seen, note))
            visitTranscribedRecordingNotes(context, seen, note);
    } catch (const std::exception& error) {
        qCWarning(lcDictationBanner, "Could not read the notes: %s", error.what());
        return false;
    }
    // Every candidate was read: the count is known.
    if (!found)
        m_transcriptionNoteCount = 0;
    return found;
}

int DictationDiscoveryBannerModel::transcriptionNoteCount() const
{
    if (!m_transcriptionNoteCount) {
        int count = 0;
        const auto note = [&count](bool transcribed) {
            count += transcribed ? 1 : 0;
            return true;
        };
        try {
            // No team workspace is named, so every note is visible to it.
            ModelContext& context = m_deps.watcher->context();
            QSet<QUuid> seen;
            visitOwnFieldCandidates(context, seen, note);
            visitTranscribedRecordingNotes(context, seen, note);
        } catch (const std::exception& error) {
            qCWarning(lcDictationBanner, "Could not read the notes: %s", error.what());
        }
        m_transcriptionNoteCount = count;
    }
    return *m_transcriptionNoteCount;
}

bool DictationDiscoveryBannerModel::isPracticeListening() const
{
    return m_practiceMode && (m_hotkeyHeld || m_recording);
}

void DictationDiscoveryBannerModel::beginVisit()
{
    if (m_visiting)
        return;
    resetVisit();
    m_visiting = true;
    reevaluate();
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::endVisit()
{
    if (!m_visiting)
        return;
    m_visiting = false;
    if (m_shown) {
        m_shown = false;
        recordTriedAndLeftPage();
    }
    resetVisit();
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::resetVisit()
{
    if (m_focusTimer) {
        m_clock->cancel(*m_focusTimer);
        m_focusTimer.reset();
    }
    m_hasRecordedCurrentImpression = false;
    m_hasTrackedFieldFocus = false;
    m_hasTrackedHotkeyAttempt = false;
    m_hasTriedInCurrentVisit = false;
    m_practiceMode = false;
    m_fieldFocused = false;
}

void DictationDiscoveryBannerModel::reevaluate()
{
    const bool shown = m_visiting && shouldShowBanner();
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown)
        recordImpression();
    else
        recordTriedAndLeftPage();
    Q_EMIT changed();
}

bool DictationDiscoveryBannerModel::transcriptsMayHaveChanged(const StoreChangeWatcher& watcher)
{
    // What the show rule and the count read of a note: whether it is live
    // and visible, its own transcript fields and its recordings' transcripts.
    constexpr auto bit = [](Note::Property property) { return std::uint64_t(1) << property; };
    constexpr std::uint64_t noteBits = bit(Note::DeletedAt) | bit(Note::TranscriptionText)
        | bit(Note::TranscriptionTextRTF) | bit(Note::WorkspaceId) | bit(Note::Recordings);
    constexpr std::uint64_t everything = ~std::uint64_t(0);
    return watcher.mayHaveChanged(Note::entityDescription(), noteBits)
        || watcher.mayHaveChanged(NoteRecording::entityDescription(), everything)
        || watcher.mayHaveChanged(LocalTranscription::entityDescription(), everything);
}

void DictationDiscoveryBannerModel::storeChanged()
{
    // An edit of a note's text or title, a revision: nothing to read again.
    if (!transcriptsMayHaveChanged(*m_deps.watcher))
        return;
    m_transcriptionNoteCount.reset();
    // Nothing to read while the card cannot show.
    if (m_visiting)
        reevaluate();
}

void DictationDiscoveryBannerModel::recordImpression()
{
    if (m_hasRecordedCurrentImpression)
        return;
    m_hasRecordedCurrentImpression = true;
    const qint64 shownCount = impressionCount() + 1;
    m_defaults->setInteger(QString::fromLatin1(impressionCountKey), shownCount);
    // Counting a large library's transcripts takes a while: the card is
    // drawn first. Any later event of the card sends this one before it.
    m_pendingShownCount = shownCount;
}

void DictationDiscoveryBannerModel::cardDrawn()
{
    if (m_pendingShownCount)
        QMetaObject::invokeMethod(this, &DictationDiscoveryBannerModel::sendPendingShown, Qt::QueuedConnection);
}

void DictationDiscoveryBannerModel::sendPendingShown()
{
    if (!m_pendingShownCount)
        return;
    const qint64 shownCount = *std::exchange(m_pendingShownCount, std::nullopt);
    m_analytics->track(
        DictationEvents::DiscoveryBannerShown(dictationBannerSource, shownCount, transcriptionNoteCount()));
}

void DictationDiscoveryBannerModel::recordTriedAndLeftPage()
{
    if (!m_hasTriedInCurrentVisit || isDismissed())
        return;
    m_defaults->setBool(QString::fromLatin1(triedAndLeftPageKey), true);
    sendPendingShown();
    m_analytics->track(DictationEvents::DiscoveryBannerCompleted(
        dictationBannerSource, impressionCount(), QStringLiteral("tried_and_left_page")));
}

void DictationDiscoveryBannerModel::startPractice()
{
    if (!m_shown || m_practiceMode)
        return;
    m_practiceMode = true;
    sendPendingShown();
    m_analytics->track(DictationEvents::DiscoveryBannerPracticeClicked(dictationBannerSource, impressionCount()));
    m_focusTimer = m_clock->schedule(focusDelayMs, this, [this] {
        m_focusTimer.reset();
        setTestFieldFocused(true);
        Q_EMIT focusFieldRequested();
    });
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::dismissBanner()
{
    m_defaults->setBool(QString::fromLatin1(dismissedKey), true);
    sendPendingShown();
    m_analytics->track(DictationEvents::DiscoveryBannerDismissed(dictationBannerSource, impressionCount()));
    reevaluate();
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::setHotkeyHeld(bool held)
{
    if (held == m_hotkeyHeld)
        return;
    m_hotkeyHeld = held;
    // Only a press while the practice field has the focus is an attempt.
    if (m_shown && held && m_fieldFocused) {
        m_hasTriedInCurrentVisit = true;
        if (!m_hasTrackedHotkeyAttempt) {
            m_hasTrackedHotkeyAttempt = true;
            sendPendingShown();
            m_analytics->track(DictationEvents::DiscoveryBannerHotkeyAttempted(
                dictationBannerSource, impressionCount(), m_hotkeyText));
        }
    }
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::setSuccessfulDictationCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    reevaluate();
}

void DictationDiscoveryBannerModel::setHotkeyText(const QString& text)
{
    if (text == m_hotkeyText)
        return;
    m_hotkeyText = text;
    Q_EMIT changed();
}

void DictationDiscoveryBannerModel::setTestFieldFocused(bool focused)
{
    if (focused == m_fieldFocused)
        return;
    m_fieldFocused = focused;
    if (m_shown && focused && !m_hasTrackedFieldFocus) {
        m_hasTrackedFieldFocus = true;
        sendPendingShown();
        m_analytics->track(DictationEvents::DiscoveryBannerFieldFocused(dictationBannerSource, impressionCount()));
    }
    Q_EMIT changed();
}

} // namespace corvane
