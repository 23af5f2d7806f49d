/*
 * Routes what a card asks for to the job queue or the note transcription service, imports dropped
 * and chosen files, and keeps the percentages the cards show. A card coming on the screen enters
 * through cardShown, which fills in its state and puts an active item in m_ticking. One clock
 * timer serves that whole set: tick works out the percentages, signals those that moved and
 * schedules the next tick. itemsChanged keeps states and timer in step as items leave, start or
 * finish.
 */
#include "app/ui/lists/TranscriptionsViewModel.h"

#include "app/models/DroppedAudioFiles.h"
#include "app/transcription/AudioImportService.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/TranscriptionJobQueue.h"
#include "core/async/Clock.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/util/Localized.h"
#include "platform/persistence/LiveQuery.h"

#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>

namespace corvane {

// The watcher and the job queue are dereferenced here, so both must be set; the clock and the
// local queue have fallbacks. m_clock reads m_deps, not the moved-from parameter, and so relies on
// m_deps being declared before it.
TranscriptionsViewModel::TranscriptionsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : &Clock::system())
{
    LocalTranscriptionQueue* local
        = m_deps.localQueue ? m_deps.localQueue : &NoteTranscriptionService::shared().localQueue();
    m_items = std::make_unique<TranscriptionItemsModel>(*m_deps.watcher, *m_deps.jobQueue, local, *m_clock);
    connect(m_items.get(), &TranscriptionItemsModel::itemsChanged, this, &TranscriptionsViewModel::itemsChanged);
}

TranscriptionsViewModel::~TranscriptionsViewModel()
{
    // A pending tick is cancelled through the clock, which therefore has to outlive this object.
    if (m_tickTimer)
        m_clock->cancel(*m_tickTimer);
}

ModelContext& TranscriptionsViewModel::context() const { return m_items->context(); }

// ---------------------------------------------------------------------------
// Card actions

void TranscriptionsViewModel::retry(const TranscriptionItem& item)
{
    // A file job goes back to its queue; otherwise the item's recording is transcribed again. With
    // neither, nothing happens.
    if (const QueuedJob* job = item.job()) {
        m_deps.jobQueue->retryJob(*job);
        return;
    }
    const auto recording = item.recording();
    if (!recording)
        return;
    if (m_deps.transcribe)
        m_deps.transcribe(recording, context());
    else
        NoteTranscriptionService::shared().transcribe(recording, context());
}

void TranscriptionsViewModel::cancel(const TranscriptionItem& item)
{
    if (const QueuedJob* job = item.job()) {
        m_deps.jobQueue->cancelJob(*job);
        return;
    }
    const auto recording = item.recording();
    const auto transcription = recording ? recording->transcription() : nullptr;
    // A recording that is gone or has no transcription leaves no id to cancel by.
    if (!transcription)
        return;
    if (m_deps.cancelTranscription)
        m_deps.cancelTranscription(transcription->id(), transcription, &context());
    else
        NoteTranscriptionService::shared().cancelTranscription(transcription->id(), transcription, &context());
}

void TranscriptionsViewModel::remove(const TranscriptionItem& item)
{
    // A recording's transcription belongs to its note: only file jobs go.
    if (const QueuedJob* job = item.job())
        m_deps.jobQueue->removeJob(*job);
}

void TranscriptionsViewModel::select(const TranscriptionItem& item)
{
    if (!item.isRecording() || !m_deps.onSelectNote)
        return;
    const auto recording = item.recording();
    if (!recording)
        return;
    if (const auto note = recording->note())
        m_deps.onSelectNote(note);
}

// ---------------------------------------------------------------------------
// Imports

bool TranscriptionsViewModel::drop(const QMimeData& data)
{
    if (data.urls().isEmpty() && data.formats().isEmpty())
        return false;
    // The drop is answered now; the files are read and imported after it.
    QList<QUrl> files;
    // The callback fills a local that is read on the next line, so it has to run before this call
    // returns.
    loadDroppedFileURLs(data, [&files](const QList<QUrl>& found) { files = found; });
    if (files.isEmpty())
        return true;
    // The list is captured by value, since this frame is gone when the queued call runs. With this
    // as its context, the call is dropped if the view model is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, files] { importFiles(files); }, Qt::QueuedConnection);
    return true;
}

void TranscriptionsViewModel::importFiles(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    AudioImportService& importer = m_deps.importer ? *m_deps.importer : AudioImportService::shared();
    // Runs on; its results reach the list through the store.
    importer.importFiles(urls, context(), true);
}

QStringList TranscriptionsViewModel::fileDialogNameFilters()
{
    QStringList patterns;
    const QMimeDatabase types;
    for (const QMimeType& type : types.allMimeTypes()) {
        const QString name = type.name();
        if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/")))
            patterns << type.globPatterns();
    }
    // Looked up by name too, which also resolves aliases, so their patterns are in even if the
    // database lists them under another prefix. The repeats this brings are removed below.
    for (const char* name : { "audio/mp4", "audio/mpeg", "audio/x-wav", "audio/ogg", "audio/x-opus+ogg" })
        patterns << types.mimeTypeForName(QString::fromLatin1(name)).globPatterns();
    patterns << QStringLiteral("*.ogg") << QStringLiteral("*.opus");
    patterns.removeDuplicates();
    patterns.sort();
    return { localized("Audio and video files") + QStringLiteral(" (%1)").arg(patterns.join(u' ')),
        localized("All files") + QStringLiteral(" (*)") };
}

QString TranscriptionsViewModel::fileDialogTitle()
{
    return localized("transcriptions.select_audio_files_to_transcribe", "Select audio files to transcribe");
}

void TranscriptionsViewModel::setDropTargeted(bool targeted)
{
    // Setting the same value again is silent, so listeners hear only of real flips.
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    Q_EMIT dropTargetedChanged(targeted);
}

// ---------------------------------------------------------------------------
// Card states and the progress refresh

const TranscriptionItem* TranscriptionsViewModel::itemOf(const QUuid& id) const
{
    // The pointer leads into the items model: look the item up by id again after the list may have
    // changed.
    const auto row = m_items->row(id);
    return row ? &m_items->item(*row) : nullptr;
}

void TranscriptionsViewModel::setShowEnhanced(const QUuid& id, bool showEnhanced)
{
    // Creates a default state when the id has none, and cardShown leaves this choice alone when it
    // fills in the rest.
    m_cards[id].showEnhanced = showEnhanced;
}

int TranscriptionsViewModel::runningTimerCount() const { return int(m_ticking.size()); }

void TranscriptionsViewModel::cardShown(const QUuid& id)
{
    const TranscriptionItem* item = itemOf(id);
    if (!item)
        return;
    TranscriptionCardState& card = m_cards[id];
    if (card.shown)
        return;
    card.shown = true;
    card.currentProgress = item->displayProgress(m_clock->now());
    // The floor restarts from the fresh figure, not the one from before the card was hidden: 40
    // shown then and 35 now gives 35.
    card.activeFloor = card.currentProgress;
    card.wasActive = item->isActive();
    Q_EMIT progressChanged(id);
    startProgressTimer(id);
}

void TranscriptionsViewModel::cardHidden(const QUuid& id)
{
    const auto found = m_cards.find(id);
    if (found == m_cards.end())
        return;
    // The state itself stays, so the chosen preview version survives scrolling away.
    found->shown = false;
    stopProgressTimer(id);
}

void TranscriptionsViewModel::startProgressTimer(const QUuid& id)
{
    const TranscriptionItem* item = itemOf(id);
    if (!item || !item->isActive())
        return;
    // A card joins the running cards once: it never holds two timers. It
    // advances at the next tick of the others, or half a second from now.
    if (!m_tickTimer) {
        const QPointer<TranscriptionsViewModel> self(this);
        m_tickTimer = m_clock->schedule(progressIntervalMs, this, [self] {
            if (self)
                self->tick();
        });
    }
    m_ticking.insert(id);
}

void TranscriptionsViewModel::stopProgressTimer(const QUuid& id)
{
    // The id is removed first, whatever the other tests say. With A and B running, stopping A
    // keeps the timer for B, and stopping B then cancels it. During a tick there may be no timer
    // left to cancel.
    if (!m_ticking.remove(id) || !m_ticking.isEmpty() || !m_tickTimer)
        return;
    m_clock->cancel(*m_tickTimer);
    m_tickTimer.reset();
}

void TranscriptionsViewModel::tick()
{
    // This timer has fired. Unless it is cleared, startProgressTimer would take it for a pending
    // one and never schedule the next.
    m_tickTimer.reset();
    // Those told of their progress may stop others: each is looked up again.
    const QList<QUuid> ticking = m_ticking.values();
    for (const QUuid& id : ticking) {
        const auto found = m_cards.find(id);
        if (!m_ticking.contains(id) || found == m_cards.end())
            continue;
        // The card's latest item, so cloud cards advance with their status too.
        const TranscriptionItem* item = itemOf(id);
        if (!item || !item->isActive()) {
            m_ticking.remove(id);
            continue;
        }
        // Never below the floor: with 12 shown and an estimate of 8 the card stays at 12
        // unsignalled; an estimate of 15 becomes the new floor.
        const int progress = std::max(item->displayProgress(m_clock->now()), found->activeFloor);
        found->activeFloor = progress;
        if (progress != found->currentProgress) {
            // Stored before the signal so that listeners read the new figure; found is not used
            // afterwards, as they may change m_cards.
            found->currentProgress = progress;
            Q_EMIT progressChanged(id);
        }
    }
    // The ones still running tick on together.
    const QList<QUuid> running = m_ticking.values();
    // Emptied and filled again through startProgressTimer, which leaves out items no longer
    // active. The first to join schedules the timer if none is pending.
    m_ticking.clear();
    for (const QUuid& id : running)
        startProgressTimer(id);
}

void TranscriptionsViewModel::itemsChanged()
{
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // A copy, because stopProgressTimer still needs the id after erase has destroyed the key.
        const QUuid id = it.key();
        const TranscriptionItem* item = itemOf(id);
        if (!item) {
            // The item left the list, and its card with it.
            it = m_cards.erase(it);
            stopProgressTimer(id);
            continue;
        }
        // Hidden cards are passed over: cardShown reads their activity and progress afresh.
        if (it->shown && item->isActive() != it->wasActive) {
            it->wasActive = item->isActive();
            if (it->wasActive) {
                // A new run may start low. A job that stopped at 60 and is retried can show 5 at
                // the next tick; with the old floor it would stay at 60.
                it->activeFloor = 0;
                startProgressTimer(id);
            } else {
                stopProgressTimer(id);
                // No tick follows the end of a run, so a bar last seen at 93 is filled here. Other
                // endings keep their last figure.
                if (item->status == TranscriptionJobStatus::completed
                    || item->status == TranscriptionJobStatus::enhanced) {
                    m_cards[id].currentProgress = 100;
                    Q_EMIT progressChanged(id);
                }
            }
        }
        ++it;
    }
}

} // namespace corvane
