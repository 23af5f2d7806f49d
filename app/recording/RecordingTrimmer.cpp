/*
 * Cuts a recording down to a time range, both on disk and in its model, and can put the original
 * audio back. trim() has exportRange() write the range to a temporary file on a worker thread,
 * where AAC packets are copied unchanged and other codecs are decoded and encoded again. Only when
 * that file proves playable is the original renamed to a snapshot and the new file moved into its
 * place; the duration and transcription follow. restoreOriginal() reverses the file swap using the
 * snapshot path stored on the recording. Failures surface as TrimError.
 */
#include "app/recording/RecordingTrimmer.h"

#include "app/diagnostics/AppLogs.h"
#include "app/recording/WaveformRenderer.h"
#include "core/async/Clock.h"
#include "core/media/AacFileWriter.h"
#include "core/media/AudioFileDuration.h"
#include "core/media/AudioFileReader.h"
#include "core/media/FFmpeg.h"
#include "core/media/MediaError.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"
#include "platform/paths/StandardPaths.h"
#include "platform/persistence/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <cmath>
#include <variant>
#include <vector>

namespace corvane {

namespace {

using TrimError = RecordingTrimmer::TrimError;

TrimError exportFailed(const QString& message) { return TrimError(TrimError::Case::exportFailed, message); }

// Copies the AAC packets of the range into an M4A container.
void copyPackets(AVFormatContext* input, int index, const QString& output, double start, double end)
{
    AVStream* in = input->streams[index];
    AVFormatContext* raw = nullptr;
    // The muxer reopens the file by name to move its index to the front.
    if (avformat_alloc_output_context2(&raw, nullptr, "ipod", QFile::encodeName(output).constData()) < 0 || !raw)
        throw exportFailed(QStringLiteral("could not create export session"));
    ffmpeg::OutputPtr out(raw);
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->codecpar) < 0)
        throw exportFailed(QStringLiteral("could not create export session"));
    // Clears the tag taken from the source container, so the muxer picks one that is valid in its
    // own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->time_base;
    // Once this succeeds, the file has to be closed by hand before each throw below.
    if (int error = avio_open(&out->pb, QFile::encodeName(output).constData(), AVIO_FLAG_WRITE); error < 0)
        throw exportFailed(ffmpeg::errorText(error));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0); // network-optimised: the index first
    const int header = avformat_write_header(out.get(), &options);
    // The muxer leaves options it did not use in the dictionary, so it is freed whether or not the
    // header was written.
    av_dict_free(&options);
    if (header < 0) {
        avio_closep(&out->pb);
        throw exportFailed(ffmpeg::errorText(header));
    }
    const double tb = av_q2d(in->time_base);
    // Rounded down so that the seek never aims past the start: 1.5 s in a 1/48000 time base is
    // 72000. The backward flag then lands on a packet at or before it, and the loop drops what
    // comes too early.
    const int64_t startTs = int64_t(std::floor(start / tb));
    av_seek_frame(input, index, startTs, AVSEEK_FLAG_BACKWARD);
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    std::optional<int64_t> firstPts;
    int error = 0;
    while ((error = av_read_frame(input, packet.get())) >= 0) {
        if (packet->stream_index != index || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        const double at = double(packet->pts) * tb;
        const double length = double(packet->duration) * tb;
        // Packets are kept whole, so the cut is only as fine as one packet. With 1024-sample
        // packets at 48000 Hz and a start of 72000, the packet covering 71680 to 72704 stays, and
        // the audio begins 320 samples early.
        if (at + length <= start) { // wholly before the range
            av_packet_unref(packet.get());
            continue;
        }
        if (at >= end) {
            av_packet_unref(packet.get());
            // Leaves error non-negative, so the check after the loop does not take this exit for a
            // read failure.
            break;
        }
        // The first kept packet becomes time zero: timestamps 71680 and 72704 turn into 0 and
        // 1024.
        if (!firstPts)
            firstPts = packet->pts;
        packet->pts -= *firstPts;
        // Relies on pts having been shifted already; a packet without a decode time takes its
        // shifted presentation time.
        packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts - *firstPts;
        packet->stream_index = stream->index;
        // The byte position in the source means nothing in the new file.
        packet->pos = -1;
        // Writing the header may have changed the output stream's time base, so the timestamps are
        // converted to the one now in force.
        av_packet_rescale_ts(packet.get(), in->time_base, stream->time_base);
        // Takes over the packet's data and leaves the packet blank, so this path needs no unref.
        if (int written = av_interleaved_write_frame(out.get(), packet.get()); written < 0) {
            avio_closep(&out->pb);
            throw exportFailed(ffmpeg::errorText(written));
        }
    }
    const int trailer = av_write_trailer(out.get());
    avio_closep(&out->pb);
    // A read error is reported ahead of a trailer error, but only after the file has been closed.
    if (error < 0 && error != AVERROR_EOF)
        throw exportFailed(ffmpeg::errorText(error));
    if (trailer < 0)
        throw exportFailed(ffmpeg::errorText(trailer));
    // No packet touched the range, so the finished file holds no audio; trim() deletes it when
    // this error arrives.
    if (!firstPts)
        throw exportFailed(QStringLiteral("export failed (no audio in the range)"));
}

// Decodes the range and encodes it as AAC.
void encodeRange(const QString& source, const QString& output, double start, double end, int rate)
{
    try {
        AudioFileReader reader(source, rate, 1);
        AacFileWriter::Settings settings;
        settings.sampleRate = rate;
        settings.channels = 1;
        settings.bitRate = 64000;
        AacFileWriter writer(output, settings);
        // Sample positions of a half-open range: 1.0 s to 2.0 s at 48000 Hz covers 48000 up to,
        // but not including, 96000.
        const int64_t first = int64_t(std::llround(start * rate));
        const int64_t last = int64_t(std::llround(end * rate));
        std::vector<float> block(1 << 15);
        float* planes[] = { block.data() };
        int64_t position = 0;
        while (position < last) {
            const int n = reader.read(planes, int(block.size()));
            if (n <= 0)
                break;
            // from and to are offsets within the block just read. For samples 48000 to 96000 and
            // full blocks of 32768, the first block gives nothing, the second its samples from
            // 15232 on (17536) and the third its first 30464, together 48000.
            const int64_t from = std::max<int64_t>(first - position, 0);
            const int64_t to = std::min<int64_t>(last - position, n);
            if (to > from) {
                const float* slice[] = { block.data() + from };
                writer.write(slice, int(to - from));
            }
            position += n;
        }
        writer.finish();
    } catch (const MediaError& error) {
        // The worker in trim() catches TrimError only, so reader and writer errors are converted
        // here.
        throw exportFailed(error.description());
    }
}

// Gives the path below the storage folder, which restoreOriginal() joins to that folder again. The
// slash in the comparison keeps a sibling such as "rec2" from matching "rec". A path outside the
// folder, or no folder at all, leaves just the file name.
QString relativeToBase(const QString& path)
{
    if (const auto base = NoteRecording::storageBaseURL()) {
        const QString root = QDir::cleanPath(base->toLocalFile());
        const QString clean = QDir::cleanPath(path);
        if (clean.startsWith(root + QLatin1Char('/')))
            return clean.mid(root.size() + 1);
    }
    return QFileInfo(path).fileName();
}

} // namespace

// Members initialise in the order of their declaration, so m_what has to be declared after m_case
// and m_detail, which description() reads.
RecordingTrimmer::TrimError::TrimError(Case c, QString detail)
    : m_case(c)
    , m_detail(std::move(detail))
    , m_what(description().toUtf8())
{
}

QString RecordingTrimmer::TrimError::description() const
{
    switch (m_case) {
    case Case::exportFailed:
        return fillPlaceholders(
            localized("trim.error_export_failed", "The trimmed audio could not be written: %@"), { m_detail });
    case Case::fileSystem:
        // The detail is already the complete message here, while exportFailed inserts it into a
        // sentence and the other cases ignore it.
        return m_detail;
    case Case::transcriptionInProgress:
        return localized("trim.error_transcription_in_progress",
            "This recording is still being transcribed. Try again when the transcription has finished.");
    case Case::invalidRange:
        return localized("trim.error_invalid_range", "Keep at least one second of the recording.");
    case Case::sourceNotFound:
        return localized("trim.error_source_not_found", "The audio file could not be found.");
    case Case::iCloudStorageNotSupported:
        return localized("trim.error_icloud_storage", "Recordings kept in iCloud cannot be trimmed.");
    case Case::insufficientDiskSpace:
        return localized("trim.error_disk_space", "There is not enough disk space to trim this recording.");
    }
    return {};
}

void RecordingTrimmer::exportRange(const QString& source, const QString& output, double start, double end)
{
    ffmpeg::routeLogs();
    // Clears what an earlier attempt may have left under the same name.
    QFile::remove(output);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(source).constData(), nullptr, nullptr) < 0)
        throw exportFailed(QStringLiteral("could not create export session"));
    ffmpeg::InputPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        throw exportFailed(QStringLiteral("could not create export session"));
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        throw exportFailed(QStringLiteral("could not create export session"));
    const AVCodecParameters* codec = input->streams[index]->codecpar;
    if (codec->codec_id == AV_CODEC_ID_AAC) {
        copyPackets(input.get(), index, output, start, end);
        return;
    }
    // Has to be read before the reset below, because codec points into the input context. A source
    // that states no rate is encoded at 48000 Hz.
    const int rate = codec->sample_rate > 0 ? codec->sample_rate : 48000;
    input.reset();
    encodeRange(source, output, start, end, rate);
}

// The recording is kept alive by its shared pointer across the wait, but context and clock are
// plain pointers and must outlive the coroutine. Failures before the file swap leave the source
// and the model unchanged.
QCoro::Task<> RecordingTrimmer::trim(
    std::shared_ptr<NoteRecording> recording, ModelContext* context, double start, double end, const Clock* clock)
{
    const Clock& now = clock ? *clock : Clock::system();
    if (const auto transcription = recording->transcription()) {
        // Only a finished or failed transcription may be trimmed, since its segments are rewritten
        // below. A recording without a transcription passes.
        const TranscriptionStatus status = transcription->status();
        if (status != TranscriptionStatus::completed && status != TranscriptionStatus::enhanced
            && status != TranscriptionStatus::failed)
            throw TrimError(TrimError::Case::transcriptionInProgress);
    }
    // Stated as what must hold and then negated, so a NaN bound is refused too.
    if (!(start >= 0 && start < end && end <= recording->duration()) || end - start < minimumLength)
        throw TrimError(TrimError::Case::invalidRange);
    const std::optional<QUrl> resolved = recording->resolvedFileURL();
    if (!resolved || !QFileInfo::exists(resolved->toLocalFile()))
        throw TrimError(TrimError::Case::sourceNotFound);
    const QString source = resolved->toLocalFile();
    const QString id = uuidString(recording->id());
    QDir().mkpath(StandardPaths::temporaryFolder());
    const QString output = StandardPaths::temporaryFolder() + QLatin1Char('/') + id + QStringLiteral(".trimming.m4a");
    // Placed beside the source, so that moving the original aside is a rename within one folder.
    const QString snapshot = QFileInfo(source).absolutePath() + QLatin1Char('/') + id + QStringLiteral(".original.m4a");

    // The export and the check of its result run off the main thread; the
    // error comes back as a value to keep its text.
    using Outcome = std::optional<TrimError>;
    auto exporting = QtConcurrent::run([source, output, start, end]() -> Outcome {
        try {
            exportRange(source, output, start, end);
            // Opens the result again to prove that it holds audio before the original is touched.
            const std::optional<AudioFileDuration> length = AudioFileDuration::of(output);
            if (!length || length->frames <= 0) {
                QFile::remove(output);
                return exportFailed(QStringLiteral("trimmed file is not playable"));
            }
            return std::nullopt;
        } catch (const TrimError& error) {
            QFile::remove(output);
            return error;
        }
    });
    const Outcome failure = co_await exporting;
    if (failure)
        throw *failure;

    // Original aside, new file in; a failure puts the original back.
    QFile::remove(snapshot);
    if (!QFile::rename(source, snapshot)) {
        QFile::remove(output);
        throw TrimError(TrimError::Case::fileSystem, QStringLiteral("Could not move the original audio aside."));
    }
    // Falls back to a copy when the rename fails. A copy whose temporary file cannot be deleted
    // counts as a failure too and is rolled back.
    if (!QFile::rename(output, source) && !(QFile::copy(output, source) && QFile::remove(output))) {
        // A partly copied file may occupy the source path and has to go before the snapshot can be
        // renamed back.
        QFile::remove(source);
        QFile::rename(snapshot, source);
        QFile::remove(output);
        throw TrimError(TrimError::Case::fileSystem, QStringLiteral("Could not put the trimmed audio in place."));
    }

    // This is the requested length, not the measured one; copied packets can make the file
    // slightly longer.
    const double kept = end - start;
    recording->setDuration(kept);
    recording->setOriginalSnapshotPath(relativeToBase(snapshot));
    recording->setTrimmedAt(now.now());
    recording->setIsLocallyTrimmed(true);
    if (const auto transcription = recording->transcription()) {
        QList<StoredSegment> segments;
        QStringList texts;
        for (StoredSegment segment : transcription->segments()) {
            // Segments that only touch the range are dropped, the others are shifted and clamped.
            // For a trim to 10-20 s, 5-10 goes, 8-12 becomes 0-2 and 19-23 becomes 9-10. A clipped
            // segment keeps its whole text.
            if (segment.end <= start || segment.start >= end)
                continue;
            segment.start = std::clamp(segment.start - start, 0.0, kept);
            segment.end = std::clamp(segment.end - start, 0.0, kept);
            texts << segment.text;
            segments << segment;
        }
        transcription->setSegments(segments);
        transcription->setText(texts.join(QLatin1Char(' ')));
        transcription->setAudioDuration(kept);
        transcription->markCleanedTextStale();
    }
    // Without a context the changes stay unsaved here.
    if (context)
        context->save();
    // The audio changed under an unchanged path, so a waveform cached for that path no longer
    // fits.
    WaveformRenderer::invalidateCache(source);
    qCInfo(AppLogs::audio, "Trimmed recording %s to %.1fs", qPrintable(id), kept);
}

// Puts the snapshot back under the recording's current file path and clears the trim fields. As in
// trim(), context and clock must outlive the wait.
QCoro::Task<> RecordingTrimmer::restoreOriginal(
    std::shared_ptr<NoteRecording> recording, ModelContext* context, const Clock* clock)
{
    const Clock& now = clock ? *clock : Clock::system();
    const auto base = NoteRecording::storageBaseURL();
    const std::optional<QUrl> current = recording->resolvedFileURL();
    // The snapshot path is dereferenced below without a further test, so this check has to cover
    // that it is set.
    if (!recording->canRestoreOriginal(now) || !base || !current)
        throw TrimError(TrimError::Case::sourceNotFound);
    const QString snapshot
        = QDir::cleanPath(base->toLocalFile() + QLatin1Char('/') + *recording->originalSnapshotPath());
    const QString target = current->toLocalFile();
    auto measuring = QtConcurrent::run([snapshot] { return AudioFileDuration::of(snapshot); });
    // Measured while the snapshot still has its own name. If no length can be read, the restore
    // goes on and the stored duration stays as it is.
    const std::optional<AudioFileDuration> length = co_await measuring;
    const QString aside = target + QStringLiteral(".restoring");
    QFile::remove(aside);
    // A missing trimmed file is no obstacle; the snapshot then simply takes the free path.
    if (QFileInfo::exists(target) && !QFile::rename(target, aside))
        throw TrimError(TrimError::Case::fileSystem, QStringLiteral("Could not move the trimmed audio aside."));
    if (!QFile::rename(snapshot, target)) {
        // Returns the trimmed file to its place, so the recording still has audio after a failed
        // restore.
        QFile::rename(aside, target);
        throw TrimError(TrimError::Case::fileSystem, QStringLiteral("Could not put the original audio back."));
    }
    // The trimmed audio is deleted only once the original is back in place.
    QFile::remove(aside);
    if (length)
        recording->setDuration(length->seconds());
    recording->setOriginalSnapshotPath(std::nullopt);
    recording->setTrimmedAt(std::nullopt);
    recording->setIsLocallyTrimmed(false);
    if (context)
        context->save();
    WaveformRenderer::invalidateCache(target);
    co_return;
}

} // namespace corvane
