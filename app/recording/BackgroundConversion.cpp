/*
 * Turns the raw track files of a finished recording into one M4A on a low-priority pool thread.
 * The entry point at the end copies what a job needs into a Conversion and queues it; run() first
 * tries convertWhole(), which lays both tracks on one timeline, mixes them and checks the output.
 * If that throws, fallback() converts each input separately and, with two or more salvaged, tries
 * to rebuild the mix. Apart from a mic file too small to use, sources are deleted only after an
 * output made from them has passed validation. The completion receives the outcome on the pool
 * thread.
 */
#include "app/recording/MixingError.h"
#include "app/recording/ParallelRecordingManager.h"
#include "app/recording/StorageManager.h"
#include "app/recording/TimelineAudioReader.h"

#include "app/diagnostics/EnergyMonitor.h"
#include "app/diagnostics/RemoteLogSink.h"
#include "app/settings/DeveloperSettings.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/MediaError.h"
#include "core/media/RawAudioWriter.h"
#include "core/telemetry/Log.h"
#include "core/util/TextValues.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>

namespace corvane {

namespace {

constexpr quint32 kSalvageBitRate = 64000;
// A lone mic file below this size counts as holding no audio: at 1023 bytes it is deleted and the
// system track is converted alone, at 1024 it is read as a track. Files listed as mic segments are
// not held to this limit.
constexpr qint64 kMinimumMicBytes = 1024;

// Separate from Qt's global pool, so long conversions do not occupy its threads. Both statics are
// initialised once even if several threads arrive together; the bool exists only to make the
// priority setting part of that single initialisation.
QThreadPool& conversionPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

QString seconds2(double value) { return QString::number(value, 'f', 2); }

// Gives nothing for a missing path or a folder, and 0 for an empty file. Callers choose what
// absence means: 0 where the size decides whether a file is used, -1 in the failure report.
std::optional<qint64> fileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

// A whole track file as one segment from `start`, as long as its audio.
ParallelRecordingManager::AudioSegment makeSegment(const QString& path, const QDateTime& start)
{
    const std::optional<AudioFileDuration> length = AudioFileDuration::of(path);
    // The negated comparison also rejects a NaN rate, which a test for `<= 0` would let through.
    // During the whole-file attempt this throw leads to the fallback.
    if (!length || !(length->sampleRate > 0))
        throw MediaError::readerSetupFailed(QStringLiteral("cannot open %1").arg(QFileInfo(path).fileName()));
    // The end is cut to whole milliseconds: 12.3456 s of audio ends 12345 ms after `start`.
    return { path, { length->sampleRate, std::max(length->channels, 1) }, start,
        start.addMSecs(qint64(length->seconds() * 1000.0)) };
}

QStringList urls(const QList<ParallelRecordingManager::AudioSegment>& segments)
{
    QStringList out;
    for (const auto& segment : segments)
        out.append(segment.url);
    return out;
}

void removeAll(const QStringList& files, const QString& keep = {})
{
    for (const QString& file : files) {
        if (file != keep)
            QFile::remove(file);
    }
}

} // namespace

// One conversion: the arguments and the manager's fields, copied at the start,
// so it needs nothing of the manager while it runs.
struct ParallelRecordingManager::Conversion {
    // One fallback input and, once converted, its salvaged file.
    struct Piece {
        QString source;
        bool mic = false;
        QDateTime startedAt;
        QString url;
        double duration = 0;
    };

    QString systemURL;
    std::optional<QString> micURL;
    QString outputURL;
    QList<AudioSegment> systemSegments;
    QList<AudioSegment> micSegments;
    ConversionCompletion completion;
    QString sessionId;
    QDateTime recordingStart;
    std::optional<QDateTime> recordingStop;
    QString tempFolder;

    QElapsedTimer elapsed;
    // Sources taken into the whole mix. Filled as each track is taken up, but acted on only after
    // the output has been checked.
    QStringList consumed;

    void run()
    {
        EnergyMonitor::finalizationStarted();
        auto ended = qScopeGuard([] { EnergyMonitor::finalizationEnded(); });
        qCInfo(Log::audio(), "Background ADTS→M4A conversion started (sys segments: %lld, mic segments: %lld)...",
            static_cast<long long>(systemSegments.size()), static_cast<long long>(micSegments.size()));
        // Started before either attempt because both read it through elapsedText(); the time a
        // fallback reports therefore includes the failed whole attempt.
        elapsed.start();
        ConversionResult result;
        try {
            result = convertWhole();
        } catch (const std::exception& error) {
            reportWholeFailure(QString::fromUtf8(error.what()));
            result = fallback();
        }
        completion(result);
    }

    ConversionResult convertWhole()
    {
        const QList<AudioSegment> system = systemSegments.isEmpty()
            ? QList<AudioSegment> { makeSegment(systemURL, recordingStart) }
            : systemSegments;
        consumed += urls(system);
        // Both readers are given the highest system rate, so the tracks meet in the mix at one
        // rate: system segments at 44100 and 48000 give 48000, and a 16000 Hz mic is asked for at
        // 48000 too. The mic's own rate has no influence.
        double rate = 0;
        for (const AudioSegment& segment : system)
            rate = std::max(rate, segment.format.sampleRate);

        QList<AudioSegment> mic = micSegments;
        if (mic.isEmpty() && micURL) {
            // A missing file counts as 0 bytes and takes the same branch as a nearly empty one,
            // where removing it does nothing. `mic` then stays empty and no mic reader is made.
            const qint64 bytes = fileSize(*micURL).value_or(0);
            if (bytes >= kMinimumMicBytes) {
                mic = { makeSegment(*micURL, recordingStart) };
            } else {
                qCCritical(Log::audio(), "Skipping empty mic file: %s (%lld bytes)",
                    qUtf8Printable(QFileInfo(*micURL).fileName()), static_cast<long long>(bytes));
                QFile::remove(*micURL);
            }
        }
        // Without a known stop (a recovered session) the mix runs to the end
        // of the longer track, the shorter one padded with silence.
        std::optional<QDateTime> stop = recordingStop;
        // The latest segment end wins: a system track ending at 60 s and a mic ending at 58 s give
        // 60 s. std::cref lets the braced list hold references instead of copying the tracks.
        if (!stop) {
            for (const QList<AudioSegment>& track : { std::cref(system), std::cref(mic) })
                for (const AudioSegment& segment : track)
                    if (!stop || segment.endedAt > *stop)
                        stop = segment.endedAt;
        }
        TimelineAudioReader systemReader(system, recordingStart, stop, rate);
        std::unique_ptr<TimelineAudioReader> micReader;
        if (!mic.isEmpty()) {
            consumed += urls(mic);
            micReader = std::make_unique<TimelineAudioReader>(mic, recordingStart, stop, rate);
        }

        const QString output = stitchAndMixStreaming(systemReader, micReader.get(), outputURL, sessionId);
        if (const std::optional<QString> reason = validateSegmentFile(output)) {
            finishingLog().write(QStringLiteral("M4A validation failed post-conversion"), RemoteLogger::Level::error,
                RemoteLogger::Category::audio,
                { { QStringLiteral("session_id"), sessionId },
                    { QStringLiteral("output_m4a"), QFileInfo(output).fileName() },
                    { QStringLiteral("reason"), *reason },
                    { QStringLiteral("system_segments"), QString::number(systemSegments.size()) },
                    { QStringLiteral("mic_segments"), QString::number(micSegments.size()) } });
            QFile::remove(output);
            throw MixingError::outputValidationFailed(*reason);
        }
        verifyOutputDuration(QStringLiteral("Background conversion output"), output, expectedDuration(), sessionId);

        // An exception anywhere above skips this step and keeps the sources for fallback().
        // Preserving has to come before removeAll(), which leaves nothing on disk to preserve.
        DeveloperSettings::preserveSourceSegments(consumed, sessionId);
        removeAll(consumed);
        qCInfo(Log::audio(), "Background ADTS→M4A conversion complete: %ss", qUtf8Printable(elapsedText()));
        return { ConversionResult::Kind::success, output, {} };
    }

    // A size of -1 means there is no such file, including a lone mic file that convertWhole() has
    // just dropped as too small; 0 means it exists but is empty. A recording without a mic also
    // gives -1, which has_mic tells apart.
    void reportWholeFailure(const QString& error) const
    {
        qCCritical(Log::audio(), "Background ADTS→M4A conversion failed: %s", qUtf8Printable(error));
        finishingLog().write(QStringLiteral("ADTS→M4A conversion failed"), RemoteLogger::Level::error,
            RemoteLogger::Category::audio,
            { { QStringLiteral("error"), error }, { QStringLiteral("has_mic"), boolText(micURL.has_value()) },
                { QStringLiteral("system_adts_bytes"), QString::number(fileSize(systemURL).value_or(-1)) },
                { QStringLiteral("mic_adts_bytes"), QString::number(micURL ? fileSize(*micURL).value_or(-1) : -1) },
                { QStringLiteral("system_segments"), QString::number(systemSegments.size()) },
                { QStringLiteral("mic_segments"), QString::number(micSegments.size()) },
                { QStringLiteral("system_adts_exists"), boolText(QFileInfo::exists(systemURL)) },
                { QStringLiteral("output_m4a"), QFileInfo(outputURL).fileName() } });
    }

    // Both tracks, segment by segment: the microphone carries the user's voice.
    QList<Piece> fallbackInputs() const
    {
        QList<Piece> inputs;
        // A track contributes either its segments or its single file, never both, so no audio is
        // salvaged twice. The single file is taken to begin at recordingStart.
        auto add = [&](const QList<AudioSegment>& segments, const std::optional<QString>& whole, bool mic) {
            for (const AudioSegment& segment : segments)
                inputs.append({ segment.url, mic, segment.startedAt, {}, 0 });
            if (segments.isEmpty() && whole)
                inputs.append({ *whole, mic, recordingStart, {}, 0 });
        };
        add(systemSegments, systemURL, false);
        add(micSegments, micURL, true);
        return inputs;
    }

    // Works on one input at a time, so a damaged segment costs only itself. It ends in one of
    // three ways: a default result when nothing was salvaged, success when the pieces were rebuilt
    // into one output, or partialSuccess listing the salvaged files.
    ConversionResult fallback()
    {
        const QFileInfo target(outputURL);
        QFile::remove(target.dir().filePath(target.completeBaseName() + QStringLiteral(".caf")));
        const QList<Piece> inputs = fallbackInputs();
        QList<Piece> salvaged;
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            Piece piece = inputs[i];
            if (fileSize(piece.source).value_or(0) <= 0)
                continue;
            // The number is the position in `inputs`, not a count of successes, so names are
            // unique within the session and match the log lines: if input 1 of 3 is empty, the
            // files end in _0 and _2.
            const QString destination
                = QDir(tempFolder).filePath(QStringLiteral("corvane_segment_%1_%2.m4a").arg(sessionId).arg(i));
            try {
                piece.url = RawAudioWriter::convertToM4A(piece.source, destination, false, kSalvageBitRate, 1);
            } catch (const std::exception& error) {
                qCCritical(Log::audio(), "Fallback: segment %lld conversion also failed: %s", static_cast<long long>(i),
                    error.what());
                continue;
            }
            const std::optional<double> duration = audioFileDuration(piece.url);
            if (!duration)
                continue;
            piece.duration = *duration;
            salvaged.append(piece);
            qCInfo(Log::audio(), "Fallback: segment %lld converted successfully (%ss)", static_cast<long long>(i),
                qUtf8Printable(QString::number(*duration, 'f', 1)));
        }
        // Stable, so pieces that start together keep their input order, system ahead of mic. The
        // per-track lists of the reassembly and the partial result both inherit this order.
        std::stable_sort(
            salvaged.begin(), salvaged.end(), [](const Piece& a, const Piece& b) { return a.startedAt < b.startedAt; });

        if (salvaged.isEmpty()) {
            qCCritical(Log::audio(), "Background ADTS→M4A conversion failed after %ss — no segments recoverable",
                qUtf8Printable(elapsedText()));
            return {};
        }
        // A single piece has nothing to be joined with and goes straight to the partial result. A
        // failed reassembly ends there too, with the converted pieces still on disk.
        if (salvaged.size() >= 2) {
            try {
                const QString output = reassembleFallbackSegments(salvaged);
                // Only sources whose audio is in the output go.
                QStringList cleanup;
                for (const Piece& piece : salvaged)
                    cleanup << piece.url;
                for (const Piece& piece : salvaged)
                    cleanup << piece.source;
                DeveloperSettings::preserveSourceSegments(cleanup, sessionId);
                removeAll(cleanup, output);
                const QString name = QFileInfo(output).fileName();
                qCInfo(Log::audio(), "Fallback segments reassembled into %s", qUtf8Printable(name));
                finishingLog().write(QStringLiteral("Fallback segments reassembled"), RemoteLogger::Level::info,
                    RemoteLogger::Category::audio,
                    { { QStringLiteral("segments"), QString::number(salvaged.size()) },
                        { QStringLiteral("session_id"), sessionId }, { QStringLiteral("output_m4a"), name } });
                return { ConversionResult::Kind::success, output, {} };
            } catch (const std::exception& error) {
                const QString text = QString::fromUtf8(error.what());
                qCCritical(Log::audio(), "Fallback segment reassembly failed: %s", qUtf8Printable(text));
                finishingLog().write(QStringLiteral("Fallback segment reassembly failed"), RemoteLogger::Level::warning,
                    RemoteLogger::Category::audio,
                    { { QStringLiteral("segments"), QString::number(salvaged.size()) },
                        { QStringLiteral("session_id"), sessionId }, { QStringLiteral("error"), text } });
            }
        }
        qCInfo(Log::audio(), "Fallback: recovered %lld/%lld segments in %ss", static_cast<long long>(salvaged.size()),
            static_cast<long long>(inputs.size()), qUtf8Printable(elapsedText()));
        finishingLog().write(QStringLiteral("ADTS→M4A partial recovery"), RemoteLogger::Level::info,
            RemoteLogger::Category::audio,
            { { QStringLiteral("recovered_segments"), QString::number(salvaged.size()) },
                { QStringLiteral("total_segments"), QString::number(inputs.size()) },
                { QStringLiteral("session_id"), sessionId } });
        // Nothing is deleted on this path: the sources stay, and the result points to the salvaged
        // files.
        ConversionResult partial { ConversionResult::Kind::partialSuccess, {}, {} };
        for (const Piece& piece : salvaged)
            partial.pieces.append({ piece.url, piece.duration });
        return partial;
    }

    // Lays each track's salvaged files at their recorded offsets and mixes
    // the tracks as the whole-file attempt would have.
    QString reassembleFallbackSegments(const QList<Piece>& salvaged)
    {
        if (salvaged.isEmpty())
            throw MixingError::noAudioData();
        QList<AudioSegment> tracks[2];
        // The end begins at the known stop and only moves later: a stop at 60 s and a piece
        // running 11 s from 50 s give 61 s, so no salvaged tail is cut. Without a stop it grows
        // from recordingStart.
        QDateTime end = recordingStop.value_or(recordingStart);
        for (const Piece& piece : salvaged) {
            const std::optional<AudioFileDuration> length = AudioFileDuration::of(piece.url);
            if (!length || !(length->sampleRate > 0) || length->frames < 1)
                throw MixingError::noAudioData();
            const QDateTime endedAt = piece.startedAt.addMSecs(qint64(length->seconds() * 1000.0));
            tracks[piece.mic ? 1 : 0].append({ piece.url, { length->sampleRate, 1 }, piece.startedAt, endedAt });
            end = std::max(end, endedAt);
        }

        const QFileInfo target(outputURL);
        QStringList intermediates;
        // Registered before anything is written, and each path is listed before its file is made,
        // so a throw from the concatenation or the mix also removes half-written intermediates.
        auto cleanUp = qScopeGuard([&] { removeAll(intermediates); });
        for (const QList<AudioSegment>& track : tracks) {
            if (track.isEmpty())
                continue;
            intermediates << target.dir().filePath(target.completeBaseName() + QStringLiteral(".reassembly-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a"));
            // Both tracks get the same start and end, which is why each intermediate can later be
            // read as one segment beginning at recordingStart.
            concatenateSegments(track, intermediates.last(), recordingStart, end, QString());
        }
        // One intermediate means only one track had pieces, so there is nothing to mix. With two,
        // the loop order guarantees that index 0 is system and index 1 is mic.
        if (intermediates.size() == 1) {
            RawAudioWriter::convertToM4A(intermediates.first(), outputURL, false, kSalvageBitRate, 1);
        } else {
            auto laidOut
                = [&](const QString& path) { return QList<AudioSegment> { makeSegment(path, recordingStart) }; };
            const QList<AudioSegment> system = laidOut(intermediates[0]);
            const QList<AudioSegment> mic = laidOut(intermediates[1]);
            const double rate = std::max(system.first().format.sampleRate, mic.first().format.sampleRate);
            TimelineAudioReader systemReader(system, recordingStart, end, rate);
            TimelineAudioReader micReader(mic, recordingStart, end, rate);
            stitchAndMixStreaming(systemReader, &micReader, outputURL, sessionId);
        }
        if (const std::optional<QString> reason = validateSegmentFile(outputURL)) {
            QFile::remove(outputURL);
            throw MixingError::outputValidationFailed(*reason);
        }
        return outputURL;
    }

    std::optional<double> expectedDuration() const
    {
        if (!recordingStop)
            return std::nullopt;
        return double(recordingStart.msecsTo(*recordingStop)) / 1000.0;
    }

    QString elapsedText() const { return seconds2(double(elapsed.elapsed()) / 1000.0); }
};

void ParallelRecordingManager::startBackgroundConversion(const QString& systemURL, const std::optional<QString>& micURL,
    const QString& outputURL, const QList<AudioSegment>& systemSegments, const QList<AudioSegment>& micSegments,
    ConversionCompletion completion)
{
    // Shared ownership lets a copyable job function hold the conversion and keeps it alive until
    // run() returns. The fields are read here on the calling thread, so later changes to the
    // manager cannot reach a queued job.
    auto conversion = std::make_shared<Conversion>();
    conversion->systemURL = systemURL;
    conversion->micURL = micURL;
    conversion->outputURL = outputURL;
    conversion->systemSegments = systemSegments;
    conversion->micSegments = micSegments;
    conversion->completion = std::move(completion);
    conversion->sessionId = m_sessionId;
    conversion->recordingStart = m_recordingStartTime;
    conversion->recordingStop = m_recordingStopTime;
    conversion->tempFolder = m_folder.isEmpty() ? StorageManager::tempRecordingsDirectory() : m_folder;
    conversionPool().start([conversion] { conversion->run(); });
}

} // namespace corvane
