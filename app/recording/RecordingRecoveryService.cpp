/*
 * Turns audio left in the temp folder by interrupted recording sessions into recordings attached
 * to notes, and clears away leftovers. Discovery lists the folder once, inspects sessions that
 * have markers, then those known only from file names, and yields one info record per session
 * worth keeping. Recovery converts the raw tracks when no finished M4A exists, stores one
 * recording per segment, saves, and only then removes the sources and the marker. The remaining
 * parts delete empty placeholders, undo half-done trims and expire old temp files and trim
 * snapshots.
 */
#include "app/recording/RecordingRecoveryService.h"

#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/RecordingLogText.h"
#include "app/recording/StorageManager.h"
#include "core/async/Promise.h"
#include "core/media/AudioFileDuration.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/telemetry/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/StandardPaths.h"
#include "platform/persistence/Persistence.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvane {

using namespace recordinglog;

namespace {

// The session id follows directly after the prefix. None of these prefixes begins another, so a
// name matches at most one of them, whatever the order of the tests.
const QString kSys = QStringLiteral("corvane_sys_");
const QString kMic = QStringLiteral("corvane_mic_");
const QString kMixed = QStringLiteral("corvane_mixed_");
const QString kRecovered = QStringLiteral("corvane_recovered_");
const QString kSegment = QStringLiteral("corvane_segment_");
const QString kDismissedKey = QStringLiteral("RecoveryDismissedSessionIds");

Clock& clockOf(const RecordingRecoveryService::Services& services)
{
    return services.clock ? *services.clock : Clock::system();
}

QString tempFolderOf(const RecordingRecoveryService::Services& services)
{
    return services.tempFolder ? services.tempFolder() : StorageManager::tempRecordingsDirectory();
}

// Whether `name` is `prefix`, the session id, then "_" or the extension: ids
// that merely begin alike are other sessions.
bool belongsTo(const QString& name, const QString& prefix, const QString& sessionId)
{
    // For id `170`, `corvane_sys_170_60.aac` and `corvane_sys_170.aac` match, while
    // `corvane_sys_1700.aac` has a digit next and is refused. The size test keeps `at` from
    // reading past the end of a name that stops right after the id.
    const QString head = prefix + sessionId;
    if (!name.startsWith(head) || name.size() == head.size())
        return false;
    const QChar next = name.at(head.size());
    return next == QLatin1Char('_') || next == QLatin1Char('.');
}

bool isRawTrack(const QString& name)
{
    return name.endsWith(QLatin1String(".aac")) || name.endsWith(QLatin1String(".caf"));
}

// Seconds of audio a file holds; nothing when it holds none.
std::optional<double> audioSeconds(const QString& path)
{
    // A file that can't be read, has no sample rate or holds no frames gives nothing, so callers
    // can also use the result as a test for real audio.
    const std::optional<AudioFileDuration> length = AudioFileDuration::of(path);
    if (!length || length->sampleRate <= 0 || length->frames <= 0)
        return std::nullopt;
    return length->seconds();
}

QCollator numericCollator()
{
    // The "C" locale's collator ignores numeric mode: "10" would sort before "2".
    QCollator collator(QLocale::system().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                  : QLocale::system());
    collator.setNumericMode(true);
    return collator;
}

// Capture files in recording order: a track's first segment (no suffix),
// then later ones by the seconds in their names.
struct TimeKey {
    // -1 for a name without a suffix, so it sorts before any timed segment; the largest value for
    // a suffix without digits, so it sorts last.
    qint64 seconds;
    QString rest;
};

TimeKey timeKeyOf(const QString& name, const QString& prefix, const QString& sessionId)
{
    // For prefix `corvane_sys_` and id `abc`, `corvane_sys_abc_95.aac` leaves `_95`, giving the
    // key 95 with `_95` as tie-breaker. The caller must pass the prefix the name really has, since
    // the cut is made by length alone.
    QString rest = QFileInfo(name).completeBaseName().mid(prefix.size() + sessionId.size());
    if (rest.isEmpty())
        return { -1, rest };
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = digits.match(rest);
    return { match.hasMatch() ? match.captured(1).toLongLong() : std::numeric_limits<qint64>::max(), rest };
}

// A failed fetch and a missing note both give null, and attachment then makes a new note for the
// audio.
std::shared_ptr<Note> fetchNoteById(const QUuid& id, ModelContext& context)
{
    try {
        FetchDescriptor<Note> descriptor;
        descriptor.predicate = Where(QStringLiteral("id")) == id;
        const auto found = context.fetch(descriptor);
        return found.empty() ? nullptr : found.front();
    } catch (const std::exception&) {
        return nullptr;
    }
}

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The recording manager's conversion of one track pair, resumed on the main
// thread once its completion has run.
QCoro::Task<QStringList> convertWithRecordingManager(
    QString systemURL, std::optional<QString> micURL, QString outputURL)
{
    // The coroutine frame holds this pointer, which keeps the manager alive until the wait below
    // is over. The parameters are taken by value because references could dangle while the
    // coroutine is suspended.
    auto manager = std::make_shared<ParallelRecordingManager>();
    Promise<QStringList> done;
    manager->startBackgroundConversion(
        systemURL, micURL, outputURL, {}, {}, [done](const ParallelRecordingManager::ConversionResult& result) mutable {
            // Success gives one file and partial success gives each piece; other outcomes leave
            // the list empty, so the unit adds no segment.
            QStringList files;
            using Kind = ParallelRecordingManager::ConversionResult::Kind;
            if (result.kind == Kind::success)
                files << result.url;
            else if (result.kind == Kind::partialSuccess)
                for (const auto& piece : result.pieces)
                    files << piece.url;
            // Queued to the thread of the application object, so the promise is resolved there and
            // not on the thread that ran the completion.
            QMetaObject::invokeMethod(
                qApp, [done, files]() mutable { done.resolve(files); }, Qt::QueuedConnection);
        });
    QStringList files = co_await done;
    co_return files;
}

} // namespace

// ---- Discovery

std::optional<QString> RecordingRecoveryService::sessionIdOf(const QString& fileName)
{
    // The id is the text between the prefix and the first underscore. The extension is cut at the
    // last dot, so an id with a fraction survives: `corvane_sys_1700000000.25_60.aac` gives
    // `1700000000.25`. An empty id gives nothing.
    for (const QString& prefix : { kMixed, kRecovered, kSys, kMic, kSegment }) {
        if (!fileName.startsWith(prefix))
            continue;
        QString rest = fileName.mid(prefix.size());
        const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            rest.truncate(dot);
        const qsizetype underscore = rest.indexOf(QLatin1Char('_'));
        if (underscore >= 0)
            rest.truncate(underscore);
        if (rest.isEmpty())
            return std::nullopt;
        return rest;
    }
    return std::nullopt;
}

// Splits the session's raw tracks into system and microphone lists. Files of zero bytes are
// deleted here and only their names are returned, so the caller can tell a session with empty
// tracks from one without files.
RecordingRecoveryService::RawSegments RecordingRecoveryService::collectRawSegments(
    const QString& sessionId, const std::vector<QFileInfo>& listing)
{
    RawSegments segments;
    for (const QFileInfo& entry : listing) {
        const QString name = entry.fileName();
        if (!isRawTrack(name))
            continue;
        const bool system = belongsTo(name, kSys, sessionId);
        const bool mic = !system && belongsTo(name, kMic, sessionId);
        if (!system && !mic)
            continue;
        // The listing was taken earlier, and a file may have grown or gone since. Its size is read
        // again before a decision that can delete it.
        QFileInfo fresh(entry.absoluteFilePath());
        fresh.refresh();
        if (fresh.exists() && fresh.size() > 0) {
            (system ? segments.system : segments.mic) << fresh.absoluteFilePath();
        } else {
            (system ? segments.removedSystem : segments.removedMic) << name;
            QFile::remove(fresh.absoluteFilePath());
        }
    }
    return segments;
}

// Picks the finished M4A files that can be attached without a conversion. A mixed file with audio
// wins alone. Otherwise nothing is offered while system segments exist, since recovery converts
// those; without them, recovered files are preferred to converted segments, and the two groups are
// never combined.
QStringList RecordingRecoveryService::collectFinalizedFiles(
    const QString& sessionId, const std::vector<QFileInfo>& listing, bool hasNoSystemSegments)
{
    QStringList recovered;
    QStringList converted;
    std::optional<QString> mixed;
    for (const QFileInfo& entry : listing) {
        const QString name = entry.fileName();
        if (!name.endsWith(QLatin1String(".m4a")))
            continue;
        const bool isMixed = name == kMixed + sessionId + QStringLiteral(".m4a");
        const bool isRecovered = belongsTo(name, kRecovered, sessionId);
        const bool isSegment = name.startsWith(kSegment + sessionId + QLatin1Char('_'));
        if (!isMixed && !isRecovered && !isSegment)
            continue;
        if (!audioSeconds(entry.absoluteFilePath()))
            continue;
        if (isMixed)
            mixed = entry.absoluteFilePath();
        else if (isRecovered)
            recovered << entry.absoluteFilePath();
        else
            converted << entry.absoluteFilePath();
    }
    if (mixed)
        return { *mixed };
    if (!hasNoSystemSegments)
        return {};
    QStringList chosen = recovered.isEmpty() ? converted : recovered;
    const QCollator collator = numericCollator();
    // The order of names becomes the order of the parts on the note.
    std::sort(chosen.begin(), chosen.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
    });
    return chosen;
}

// Decides whether a session has anything to recover, and describes it if so. It also cleans up:
// empty raw tracks and whole recordings below the minimum length are deleted, so a call is not a
// read-only query. An empty result covers both a session without usable files and a discarded
// recording.
std::optional<RecordingRecoveryService::RecoveryInfo> RecordingRecoveryService::inspectSession(const QString& sessionId,
    const std::optional<QUuid>& noteId, const std::optional<QDateTime>& startTime,
    const std::vector<QFileInfo>& listing, const Services& services)
{
    const QString source = startTime ? QStringLiteral("marker") : QStringLiteral("scan");
    const RawSegments raw = collectRawSegments(sessionId, listing);
    if (!raw.removedSystem.isEmpty() || !raw.removedMic.isEmpty()) {
        qCCritical(Log::audio(), "Recovery: skipped %lld sys + %lld mic zero-byte segments for session %s",
            static_cast<long long>(raw.removedSystem.size()), static_cast<long long>(raw.removedMic.size()),
            qUtf8Printable(sessionId));
        services.remoteLog.write(QStringLiteral("Recovery: zero-byte segments skipped"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), sessionId },
                { QStringLiteral("skipped_system_count"), QString::number(raw.removedSystem.size()) },
                { QStringLiteral("skipped_mic_count"), QString::number(raw.removedMic.size()) },
                { QStringLiteral("remaining_system_count"), QString::number(raw.system.size()) },
                { QStringLiteral("remaining_mic_count"), QString::number(raw.mic.size()) } });
    }
    const QStringList finalized = collectFinalizedFiles(sessionId, listing, raw.system.isEmpty());

    double estimate = 0;
    const auto sumOf = [](const QStringList& files) {
        double total = 0;
        for (const QString& file : files)
            total += audioSeconds(file).value_or(0);
        return total;
    };
    // Just one group is summed, because the groups can cover the same stretch of time and adding
    // them would count it repeatedly. With 600 s of system and 600 s of microphone audio the
    // estimate is 600.
    if (!raw.system.isEmpty()) {
        estimate = sumOf(raw.system);
    } else if (!finalized.isEmpty()) {
        estimate = sumOf(finalized);
    } else if (!raw.mic.isEmpty()) {
        // The microphone alone is still the meeting's audio.
        estimate = sumOf(raw.mic);
    } else {
        if (!raw.removedSystem.isEmpty())
            services.remoteLog.write(QStringLiteral("Recovery: session lost — all segments zero-byte"),
                RemoteLogger::Level::error, RemoteLogger::Category::audio,
                { { QStringLiteral("session_id"), sessionId },
                    { QStringLiteral("zero_byte_system_count"), QString::number(raw.removedSystem.size()) },
                    { QStringLiteral("zero_byte_mic_count"), QString::number(raw.removedMic.size()) },
                    { QStringLiteral("source"), source } });
        return std::nullopt;
    }
    qCInfo(Log::audio(), "Recovery: session %s — %lld sys + %lld mic files, ~%ss", qUtf8Printable(sessionId),
        static_cast<long long>(raw.system.size()), static_cast<long long>(raw.mic.size()),
        qUtf8Printable(QString::asprintf("%.0f", estimate)));

    // The comparison is strict, so an estimate equal to the minimum is kept.
    if (estimate < minimumSeconds) {
        qCInfo(Log::audio(), "Recovery: auto-discarding trivial recording for session %s (~%ss)",
            qUtf8Printable(sessionId), qUtf8Printable(oneDecimal(estimate)));
        for (const QStringList& files : { raw.system, raw.mic, finalized })
            for (const QString& file : files)
                QFile::remove(file);
        services.remoteLog.write(QStringLiteral("Recovery: auto-discarded trivial recording"),
            RemoteLogger::Level::info, RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), sessionId },
                { QStringLiteral("estimated_duration_sec"), oneDecimal(estimate) } });
        return std::nullopt;
    }

    RecoveryInfo info;
    info.sessionId = sessionId;
    info.noteId = noteId;
    info.systemFiles = raw.system;
    info.micFiles = raw.mic;
    info.finalizedM4AFiles = finalized;
    info.estimatedDuration = estimate;
    if (startTime) {
        info.startTime = *startTime;
    } else {
        // Without a marker the id itself is tried as seconds since the epoch: `1700000000.25`
        // becomes 1700000000250 ms in UTC. An id that isn't a finite number falls back to the
        // current time.
        bool numeric = false;
        const double seconds = sessionId.toDouble(&numeric);
        info.startTime = numeric && std::isfinite(seconds)
            ? QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000)), Qt::UTC)
            : clockOf(services).now();
    }
    // The remote logger queues the record itself; the inspection never waits.
    services.remoteLog.write(QStringLiteral("Recovery: orphaned recording detected"), RemoteLogger::Level::info,
        RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), sessionId },
            { QStringLiteral("system_files"), QString::number(raw.system.size()) },
            { QStringLiteral("mic_files"), QString::number(raw.mic.size()) },
            { QStringLiteral("estimated_duration_sec"), QString::asprintf("%.0f", estimate) },
            { QStringLiteral("source"), source } });
    return info;
}

// Finds sessions without a marker by reading ids out of file names. Each id is inspected once,
// however many files carry it, in the order of its first appearance. Ids with a marker are left to
// the marker pass, and dismissed ids are passed over.
QList<RecordingRecoveryService::RecoveryInfo> RecordingRecoveryService::scanUnmarkedSessions(
    const std::vector<QFileInfo>& listing, const QList<RecordingSessionMarker>& markers, const Services& services)
{
    QStringList ids;
    for (const QFileInfo& entry : listing) {
        const QString name = entry.fileName();
        // These names introduce a session; once the id is known, the inspection looks through the
        // whole listing for its other files.
        const bool candidate = ((name.startsWith(kMixed) || name.startsWith(kRecovered)) && name.endsWith(".m4a"))
            || ((name.startsWith(kSys) || name.startsWith(kMic)) && name.endsWith(".aac"));
        if (!candidate)
            continue;
        if (const std::optional<QString> id = sessionIdOf(name); id && !ids.contains(*id))
            ids << *id;
    }
    QSet<QString> skipped;
    for (const RecordingSessionMarker& marker : markers)
        skipped.insert(marker.sessionId);
    const QVariant dismissed = UserDefaults::standard().value(kDismissedKey);
    for (const QString& id : dismissed.toStringList())
        skipped.insert(id);

    QList<RecoveryInfo> found;
    for (const QString& id : ids) {
        if (skipped.contains(id))
            continue;
        if (std::optional<RecoveryInfo> info = inspectSession(id, std::nullopt, std::nullopt, listing, services))
            found << *info;
    }
    if (!found.isEmpty())
        qCInfo(Log::audio(), "Recovery: filesystem scan found %lld additional orphaned session(s)",
            static_cast<long long>(found.size()));
    return found;
}

// Marker sessions come first because a marker supplies the note id and start time. Both passes
// share one listing, which is not refreshed after the first pass has deleted files.
QList<RecordingRecoveryService::RecoveryInfo> RecordingRecoveryService::findOrphanedSessions(const Services& services)
{
    const std::optional<std::vector<QFileInfo>> listing = StorageManager::listEntries(tempFolderOf(services));
    // The markers must not be touched when the folder can't be listed: every session would look
    // empty and its marker would be cleared.
    if (!listing) {
        qCCritical(Log::audio(), "Recovery: couldn't list temp directory");
        return {};
    }
    const QList<RecordingSessionMarker> markers = RecordingSessionMarker::loadAll();
    QList<RecoveryInfo> result;
    for (const RecordingSessionMarker& marker : markers) {
        std::optional<RecoveryInfo> info
            = inspectSession(marker.sessionId, marker.noteId, marker.startTime, *listing, services);
        if (!info) {
            qCInfo(Log::audio(), "Recovery: no files found for marker session %s, clearing stale marker",
                qUtf8Printable(marker.sessionId));
            // Also reached when the inspection discarded a trivial recording; a marker left behind
            // would bring the session up again at the next search.
            RecordingSessionMarker::clear(marker.sessionId);
            continue;
        }
        result << *info;
    }
    for (const RecoveryInfo& scanned : scanUnmarkedSessions(*listing, markers, services)) {
        const bool known = std::any_of(
            result.cbegin(), result.cend(), [&](const RecoveryInfo& r) { return r.sessionId == scanned.sessionId; });
        if (!known)
            result << scanned;
    }
    if (!result.isEmpty())
        qCInfo(
            Log::audio(), "Recovery: found %lld orphaned session(s) to recover", static_cast<long long>(result.size()));
    return result;
}

// ---- Recovery into notes

std::optional<RecordingRecoveryService::RecoveryResult> RecordingRecoveryService::findPersistedRecovery(
    const QString& sessionId, ModelContext& context)
{
    // Recovered recordings carry the session id, so finding one means that an earlier recovery was
    // saved, even if its sources are still there. The first part stands for the session, and the
    // duration is the sum over the parts: 60 and 45 s give 105.
    std::vector<std::shared_ptr<NoteRecording>> found;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("sourceRecordingSessionId")) == sessionId;
        found = context.fetch(descriptor);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (found.empty())
        return std::nullopt;
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // A missing part index counts as 0; the stable sort keeps such parts in fetch order.
        return a->sourceRecordingPartIndex().value_or(0) < b->sourceRecordingPartIndex().value_or(0);
    });
    RecoveryResult result;
    result.recording = found.front();
    if (const auto note = found.front()->note())
        result.noteId = note->id();
    for (const auto& recording : found)
        result.duration += recording->duration();
    return result;
}

// Call this only once the store holds the session's recordings, because it deletes the audio they
// were made from. A set is used since finalized files can also be listed as segments and would
// otherwise be removed twice.
void RecordingRecoveryService::removeSessionSources(const RecoveryInfo& info, const QList<Segment>& segments)
{
    QSet<QString> files;
    for (const QStringList& list : { info.systemFiles, info.micFiles, info.finalizedM4AFiles })
        for (const QString& file : list)
            files.insert(file);
    for (const Segment& segment : segments)
        files.insert(segment.url);
    for (const QString& file : files)
        QFile::remove(file);
    // The marker goes last, so an interruption among the deletions leaves a session that the next
    // search can still finish or clear.
    RecordingSessionMarker::clear(info.sessionId);
}

// Runs the recovery of one session as a coroutine. `info`, `language` and `services` are copies
// held in its frame, while `context` is a reference that must outlive the task. The result is
// empty if no audio could be attached, and the sources then stay for another try.
QCoro::Task<std::optional<RecordingRecoveryService::RecoveryResult>> RecordingRecoveryService::recoverAndAttach(
    RecoveryInfo info, ModelContext& context, std::optional<QString> language, Services services)
{
    if (std::optional<RecoveryResult> stored = findPersistedRecovery(info.sessionId, context)) {
        removeSessionSources(info, {});
        qCInfo(Log::audio(), "Recovery: session %s already persisted — cleaned duplicate sources",
            qUtf8Printable(info.sessionId));
        co_return stored;
    }
    // Finished files need no conversion, so raw tracks are not read here; they are removed with
    // the other sources after the save.
    if (!info.finalizedM4AFiles.isEmpty()) {
        QList<Segment> segments;
        for (const QString& file : info.finalizedM4AFiles)
            if (const std::optional<double> seconds = audioSeconds(file))
                segments << Segment { file, *seconds };
        if (segments.isEmpty())
            co_return std::nullopt;
        co_return attachRecoveredSegments(segments, info, context, language, services);
    }

    // Each system segment with its microphone counterpart, and every
    // microphone segment without one on its own, in recording order.
    struct Unit {
        QString primary;
        std::optional<QString> mic;
        TimeKey key;
    };
    std::vector<Unit> units;
    QSet<QString> pairedMic;
    for (const QString& system : info.systemFiles) {
        const QString stem = QFileInfo(system).completeBaseName();
        std::optional<QString> mic;
        for (const QString& candidate : info.micFiles) {
            // `corvane_mic_abc_60` turns into `corvane_sys_abc_60`, so tracks pair only if session
            // id and suffix are equal. A microphone file whose suffix differs becomes a unit of
            // its own below and isn't lost.
            if (QFileInfo(candidate).completeBaseName().replace(kMic, kSys) == stem) {
                mic = candidate;
                pairedMic.insert(candidate);
                break;
            }
        }
        units.push_back({ system, mic, timeKeyOf(QFileInfo(system).fileName(), kSys, info.sessionId) });
    }
    for (const QString& mic : info.micFiles)
        if (!pairedMic.contains(mic))
            units.push_back({ mic, std::nullopt, timeKeyOf(QFileInfo(mic).fileName(), kMic, info.sessionId) });
    const QCollator collator = numericCollator();
    // All units sort together on the time key, so a lone microphone segment with key 60 lands
    // between system segments with keys -1 and 95. Equal seconds are settled by the rest of the
    // name.
    std::stable_sort(units.begin(), units.end(), [&collator](const Unit& a, const Unit& b) {
        if (a.key.seconds != b.key.seconds)
            return a.key.seconds < b.key.seconds;
        return collator.compare(a.key.rest, b.key.rest) < 0;
    });

    const Converter convert = services.convert ? services.convert : Converter(convertWithRecordingManager);
    const QString folder = tempFolderOf(services);
    QList<Segment> segments;
    for (const Unit& unit : units) {
        // The primary's base name keeps outputs of different units apart, as in
        // `corvane_recovered_abc_corvane_sys_abc_60.m4a`. The prefix and id let discovery assign
        // the file to the session if the run ends before it is attached.
        const QString output = folder + QLatin1Char('/') + kRecovered + info.sessionId + QLatin1Char('_')
            + QFileInfo(unit.primary).completeBaseName() + QStringLiteral(".m4a");
        QCoro::Task<QStringList> converting = convert(unit.primary, unit.mic, output);
        // Units are converted one after another, so the segments keep the sorted order.
        const QStringList produced = co_await std::move(converting);
        // Every salvaged piece is kept, not only the first.
        for (const QString& file : produced) {
            if (!QFileInfo::exists(file))
                continue;
            // An unreadable length is replaced by an even share of the estimate: 120 s over 4
            // system files gives 30. The lower bound of 1 avoids dividing by zero for a session
            // with microphone files alone.
            const double seconds = audioSeconds(file).value_or(
                info.estimatedDuration / double(std::max<qsizetype>(1, info.systemFiles.size())));
            segments << Segment { file, seconds };
            qCInfo(Log::audio(), "Recovery: M4A created at %s (%ss)", qUtf8Printable(fileName(file)),
                qUtf8Printable(oneDecimal(seconds)));
        }
    }
    if (!segments.isEmpty())
        co_return attachRecoveredSegments(segments, info, context, language, services);

    // No files are deleted on this path, so the raw tracks and the marker remain.
    qCCritical(Log::app(), "Recording recovery failed for session %s", qUtf8Printable(info.sessionId));
    services.remoteLog.write(QStringLiteral("Recovery: recoverAndAttach failed"), RemoteLogger::Level::error,
        RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), info.sessionId },
            { QStringLiteral("system_files"), QString::number(info.systemFiles.size()) } });
    co_return std::nullopt;
}

// Works in a fixed order: store the audio files, change the context, save, then remove the
// sources. A failure to store or save deletes the files already stored and leaves the sources, so
// the session can be recovered again.
std::optional<RecordingRecoveryService::RecoveryResult> RecordingRecoveryService::attachRecoveredSegments(
    const QList<Segment>& segments, const RecoveryInfo& info, ModelContext& context,
    const std::optional<QString>& language, const Services& services)
{
    if (segments.isEmpty())
        return std::nullopt;
    // Checked again because the conversion may have been suspended long enough for another
    // recovery of the session to be saved. The fresh segments are then removed with the other
    // sources.
    if (std::optional<RecoveryResult> stored = findPersistedRecovery(info.sessionId, context)) {
        removeSessionSources(info, segments);
        return stored;
    }
    Clock& clock = clockOf(services);
    const QString title = NoteRecording::defaultFileName(info.startTime);
    // A note that is unknown or can't be fetched is replaced by a new one. It isn't inserted yet,
    // so a failure while storing files leaves the context as it was.
    std::shared_ptr<Note> note = info.noteId ? fetchNoteById(*info.noteId, context) : nullptr;
    const bool createdNote = !note;
    if (createdNote) {
        note = std::make_shared<Note>(title, QString(), std::nullopt, QString(), std::nullopt, std::nullopt,
            std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
        qCInfo(Log::app(), "Recovery: no existing note found — created one to hold %lld recovered segment(s)",
            static_cast<long long>(segments.size()));
    }

    // Only an empty placeholder is replaced: one that reached the server or
    // holds a transcript is the user's and stays.
    std::shared_ptr<NoteRecording> placeholder;
    for (const auto& recording : note->recordings()) {
        if (recording->localFilePath() || recording->serverId())
            continue;
        const auto transcription = recording->transcription();
        if (transcription && !transcription->text().isEmpty())
            continue;
        placeholder = recording;
        break;
    }

    std::vector<std::shared_ptr<NoteRecording>> made;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto recording = std::make_shared<NoteRecording>(segments[i].duration, 0, language, clock);
        recording->setOriginalFilename(title);
        // The first part takes the placeholder's time and position, so the recovered audio appears
        // where the empty entry was.
        if (i == 0 && placeholder) {
            recording->setRecordedAt(placeholder->recordedAt());
            recording->setSortOrder(placeholder->sortOrder());
        }
        if (!recording->storeAudioFile(QUrl::fromLocalFile(segments[i].url), false, true)) {
            // One failed part abandons the whole session. Files stored for the earlier parts are
            // deleted, as no saved recording would refer to them.
            for (const auto& copy : made)
                if (const std::optional<QUrl> stored = copy->fileURL())
                    QFile::remove(stored->toLocalFile());
            return std::nullopt;
        }
        // These two fields are what the check for a persisted recovery searches and sorts by;
        // without them a repeat would attach the audio twice.
        recording->setSourceRecordingSessionId(info.sessionId);
        recording->setSourceRecordingPartIndex(i);
        made.push_back(recording);
    }

    if (createdNote)
        context.insert(note);
    if (placeholder)
        context.deleteObject(placeholder);
    for (size_t i = 0; i < made.size(); ++i) {
        if (!(i == 0 && placeholder)) {
            // Each further part goes after the note's highest live position, computed afresh
            // because the previous part has just been added. With positions 0 and 1 present, two
            // new parts get 2 and 3; an empty note starts at 0.
            qint64 highest = -1;
            for (const auto& existing : note->recordings())
                if (!existing->isDeleted())
                    highest = std::max(highest, existing->sortOrder());
            made[i]->setSortOrder(highest + 1);
        }
        note->addToRecordings(made[i]);
        context.insert(made[i]);
    }
    try {
        context.save();
    } catch (const std::exception& error) {
        qCCritical(Log::audio(), "Recovery: store save failed for session %s: %s", qUtf8Printable(info.sessionId),
            qUtf8Printable(errorText(error)));
        services.remoteLog.write(QStringLiteral("Recovery: store save failed during recovery"),
            RemoteLogger::Level::error, RemoteLogger::Category::audio,
            { { QStringLiteral("session_id"), info.sessionId }, { QStringLiteral("error"), errorText(error) },
                { QStringLiteral("segments"), QString::number(segments.size()) } });
        // The rollback drops the pending inserts and the placeholder's deletion; the stored files
        // lie outside the context and have to be deleted separately.
        context.rollback();
        for (const auto& copy : made)
            if (const std::optional<QUrl> stored = copy->fileURL())
                QFile::remove(stored->toLocalFile());
        return std::nullopt;
    }
    removeSessionSources(info, segments);

    double total = 0;
    for (const Segment& segment : segments)
        total += segment.duration;
    qCInfo(Log::app(), "Recording recovered: %lld segment(s), %ss total", static_cast<long long>(segments.size()),
        qUtf8Printable(oneDecimal(total)));
    // Measured from the note as it stands after the save, not from the segment list, so a part
    // that didn't end up on the note shows up as missing time.
    double attached = 0;
    const auto onNote = note->recordings();
    for (const auto& recording : onNote)
        if (recording->localFilePath() && recording->sourceRecordingSessionId() == info.sessionId)
            attached += recording->duration();
    reportSegmentLoss(info.sessionId, attached, total, segments.size(), qsizetype(onNote.size()), services);
    services.remoteLog.write(QStringLiteral("Recovery: recording restored"), RemoteLogger::Level::info,
        RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), info.sessionId }, { QStringLiteral("duration_sec"), oneDecimal(total) },
            { QStringLiteral("attached_sec"), oneDecimal(attached) },
            { QStringLiteral("segments_recovered"), QString::number(segments.size()) },
            { QStringLiteral("segments_on_note"), QString::number(onNote.size()) },
            { QStringLiteral("created_new_note"), boolText(createdNote) },
            { QStringLiteral("system_files_found"), QString::number(info.systemFiles.size()) } });
    return RecoveryResult { made.front(), note->id(), total };
}

// Reports when less than 80 percent of the recovered time is on the note: of 100 s, 70 attached is
// reported with 30 lost, and 85 is not. A total of zero is left out, as there is nothing to
// compare.
void RecordingRecoveryService::reportSegmentLoss(const QString& sessionId, double attached, double total,
    qsizetype segmentsRecovered, qsizetype segmentsOnNote, const Services& services)
{
    if (total <= 0 || attached >= 0.8 * total)
        return;
    services.remoteLog.write(
        QStringLiteral("Recovery: attached audio far shorter than recovered — possible segment loss"),
        RemoteLogger::Level::error, RemoteLogger::Category::audio,
        { { QStringLiteral("session_id"), sessionId },
            { QStringLiteral("attached_sec"), QString::asprintf("%.0f", attached) },
            { QStringLiteral("recovered_sec"), QString::asprintf("%.0f", total) },
            { QStringLiteral("lost_sec"), QString::asprintf("%.0f", total - attached) },
            { QStringLiteral("segments_recovered"), QString::number(segmentsRecovered) },
            { QStringLiteral("segments_on_note"), QString::number(segmentsOnNote) } });
}

// ---- Placeholders

int RecordingRecoveryService::cleanupOrphanedPlaceholders(
    ModelContext& context, double ageSeconds, const Services& services)
{
    // With an age of 3600 s, only placeholders recorded more than an hour ago qualify. Newer ones
    // are spared, since their audio may still be on its way.
    const QDateTime cutoff = clockOf(services).now().addMSecs(-qint64(std::llround(ageSeconds * 1000)));
    std::vector<std::shared_ptr<NoteRecording>> found;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate = Where(QStringLiteral("localFilePath")).isNull()
            && Where(QStringLiteral("recordedAt")) < cutoff && Where(QStringLiteral("serverId")).isNull();
        found = context.fetch(descriptor);
    } catch (const std::exception&) {
        return 0;
    }
    int deleted = 0;
    for (const auto& recording : found) {
        const auto transcription = recording->transcription();
        const bool hasText = transcription && !transcription->text().isEmpty();
        // Transcript text or a positive duration shows that there was real content, so the entry
        // stays and is reported instead.
        if (hasText || recording->duration() > 0) {
            const auto note = recording->note();
            services.remoteLog.write(QStringLiteral("orphan-cleanup: kept placeholder with real content (not deleted)"),
                RemoteLogger::Level::warning, RemoteLogger::Category::audio,
                { { QStringLiteral("event_type"), QStringLiteral("orphan_cleanup_skip") },
                    { QStringLiteral("recording_id"), uuidText(recording->id()) },
                    { QStringLiteral("duration"), oneDecimal(recording->duration()) },
                    { QStringLiteral("has_transcript_text"), boolText(hasText) },
                    { QStringLiteral("note_id"), note ? uuidText(note->id()) : QStringLiteral("nil") } });
            continue;
        }
        context.deleteObject(recording);
        ++deleted;
    }
    try {
        context.save();
    } catch (const std::exception& error) {
        // The deletions were not written: none is counted.
        qCCritical(
            Log::audio(), "Recovery: failed to save the placeholder clean-up: %s", qUtf8Printable(errorText(error)));
        services.remoteLog.write(QStringLiteral("Recovery: placeholder clean-up save failed"),
            RemoteLogger::Level::error, RemoteLogger::Category::audio,
            { { QStringLiteral("error"), errorText(error) } });
        context.rollback();
        return 0;
    }
    if (deleted > 0)
        qCInfo(Log::audio(), "Recovery: cleaned up %d empty orphaned placeholder recording(s)", deleted);
    return deleted;
}

// ---- Interrupted trims

void RecordingRecoveryService::rollbackOrphanTrims(const Services& services)
{
    const std::optional<QUrl> base = NoteRecording::storageBaseURL();
    if (!base)
        return;
    // Three names per stem matter here: `X.trimming.m4a` for the unfinished output,
    // `X.original.m4a` for the snapshot and `X.m4a` for the primary.
    const QString recordings = base->toLocalFile() + QStringLiteral("/recordings");
    const QString suffix = QStringLiteral(".trimming.m4a");
    QList<QPair<QString, QString>> candidates; // path, stem
    // `uuidOnly` is set for the system's temporary folder, which other programs use too; there the
    // stem must be a UUID. Candidates from both folders are collected before any file is renamed
    // or removed.
    const auto collect = [&](const QString& folder, bool uuidOnly) {
        const std::optional<std::vector<QFileInfo>> entries = StorageManager::listEntries(folder);
        if (!entries)
            return;
        for (const QFileInfo& entry : *entries) {
            const QString name = entry.fileName();
            if (!name.endsWith(suffix))
                continue;
            const QString stem = name.left(name.indexOf(suffix));
            if (uuidOnly && QUuid::fromString(stem).isNull())
                continue;
            candidates.append({ entry.absoluteFilePath(), stem });
        }
    };
    collect(recordings, false);
    collect(services.systemTemporaryFolder ? services.systemTemporaryFolder() : StandardPaths::temporaryFolder(), true);
    for (const auto& [path, stem] : candidates) {
        const QString primary = recordings + QLatin1Char('/') + stem + QStringLiteral(".m4a");
        const QString snapshot = recordings + QLatin1Char('/') + stem + QStringLiteral(".original.m4a");
        // A missing primary beside an existing snapshot means the trim stopped after the original
        // was set aside and before a result took its place, so the original goes back. If the
        // primary exists it is left alone, along with any snapshot.
        if (!QFileInfo::exists(primary) && QFileInfo::exists(snapshot)) {
            QFile::rename(snapshot, primary);
            qCInfo(Log::storage(), "RecordingRecovery: rolled back orphan trim, restored primary for %s",
                qUtf8Printable(stem));
        }
        QFile::remove(path);
        qCInfo(Log::storage(), "RecordingRecovery: removed orphan .trimming.m4a for %s", qUtf8Printable(stem));
    }
}

// ---- Temporary files

std::optional<QDateTime> TempCleanup::creationTime(const QFileInfo& file)
{
    // Some file systems record no birth time, and then the modification time stands in. With
    // neither, the cleanup keeps the file.
    const QDateTime born = file.birthTime();
    if (born.isValid())
        return born;
    const QDateTime modified = file.lastModified();
    return modified.isValid() ? std::optional(modified) : std::nullopt;
}

// Deletes old temp files whose names have a known prefix. A file goes only if no marker's session
// id occurs in its name and its age is known and above the limit of its class; the totals count
// only removals that succeeded.
void TempCleanup::run(const Services& services)
{
    const QString folder = services.tempFolder ? services.tempFolder() : StorageManager::tempRecordingsDirectory();
    const std::optional<std::vector<QFileInfo>> entries = StorageManager::listEntries(folder);
    if (!entries) {
        qCCritical(Log::storage(), "TempCleanup: couldn't list temp directory");
        return;
    }
    QSet<QString> protectedIds;
    for (const RecordingSessionMarker& marker : RecordingSessionMarker::loadAll())
        protectedIds.insert(marker.sessionId);
    const QDateTime now = (services.clock ? *services.clock : Clock::system()).now();
    struct Class {
        QString prefix;
        qint64 maxAge;
    };
    // Order matters, as the first matching prefix decides: `corvane_sys_concat_` also begins with
    // `corvane_sys_` and would otherwise get that class's limit. Raw tracks stay for 259200 s,
    // three days, and the other classes for 86400 s, one day, which leaves raw audio longer for
    // recovery.
    static const std::vector<Class> classes
        = { { QStringLiteral("corvane_sys_concat_"), 86400 }, { QStringLiteral("corvane_mic_concat_"), 86400 },
              { kMixed, 86400 }, { kRecovered, 86400 }, { kSys, 259200 }, { kMic, 259200 } };
    int deleted = 0;
    qint64 freed = 0;
    for (const QFileInfo& entry : *entries) {
        const QString name = entry.fileName();
        const auto cls
            = std::find_if(classes.begin(), classes.end(), [&](const Class& c) { return name.startsWith(c.prefix); });
        if (cls == classes.end())
            continue;
        // An empty id must be left out, because each name contains the empty string and one such
        // marker would protect all files.
        if (std::any_of(protectedIds.cbegin(), protectedIds.cend(),
                [&](const QString& id) { return !id.isEmpty() && name.contains(id); }))
            continue;
        const std::optional<QDateTime> created = services.fileAge ? services.fileAge(entry) : creationTime(entry);
        if (!created)
            continue;
        // A file exactly as old as the limit stays, and so does one dated in the future, whose age
        // is negative.
        if (created->secsTo(now) <= cls->maxAge)
            continue;
        const qint64 size = entry.size();
        if (!QFile::remove(entry.absoluteFilePath()))
            continue;
        ++deleted;
        freed += size;
    }
    if (deleted == 0) {
        qCDebug(Log::storage(), "TempCleanup: no stale files found");
        return;
    }
    const QString megabytes = QString::asprintf("%.1f", double(freed) / 1'000'000.0);
    qCInfo(Log::storage(), "TempCleanup: deleted %d stale files, freed %s MB", deleted, qUtf8Printable(megabytes));
    services.remoteLog.write(QStringLiteral("Temp cleanup completed"), RemoteLogger::Level::info,
        RemoteLogger::Category::storage,
        { { QStringLiteral("deleted_count"), QString::number(deleted) },
            { QStringLiteral("freed_bytes"), QString::number(freed) }, { QStringLiteral("freed_mb"), megabytes } });
}

// Drops the snapshots of trims older than the restore window and clears both fields that refer to
// them. A recording trimmed exactly at the cutoff is kept for a later run.
void TempCleanup::removeExpiredTrimSnapshots(ModelContext& context, const Services& services)
{
    const QDateTime cutoff
        = (services.clock ? *services.clock : Clock::system()).now().addSecs(-NoteRecording::restoreWindowSeconds);
    std::vector<std::shared_ptr<NoteRecording>> found;
    try {
        FetchDescriptor<NoteRecording> descriptor;
        descriptor.predicate
            = Where(QStringLiteral("trimmedAt")).isNotNull() && Where(QStringLiteral("trimmedAt")) < cutoff;
        found = context.fetch(descriptor);
    } catch (const std::exception&) {
        return;
    }
    if (found.empty())
        return;
    const std::optional<QUrl> base = NoteRecording::storageBaseURL();
    for (const auto& recording : found) {
        if (const std::optional<QString> snapshot = recording->originalSnapshotPath(); snapshot && base) {
            // A stored path never leads out of the base folder.
            const QString path = QDir::cleanPath(base->toLocalFile() + QLatin1Char('/') + *snapshot);
            // The slash at the end matters: with base `/data/notes`, `../x.m4a` cleans to
            // `/data/x.m4a` and fails, but `../notes-old/x.m4a` would pass a test without the
            // slash.
            if (path.startsWith(QDir::cleanPath(base->toLocalFile()) + QLatin1Char('/')))
                QFile::remove(path);
        }
        // Cleared even if no file was deleted, so that once saved the recording isn't picked up
        // again.
        recording->setOriginalSnapshotPath(std::nullopt);
        recording->setTrimmedAt(std::nullopt);
    }
    try {
        context.save();
    } catch (const std::exception&) {
    }
    qCInfo(Log::storage(), "TempCleanup: removed %lld expired trim snapshots", static_cast<long long>(found.size()));
}

} // namespace corvane
