/*
 * Exports the stretches a plan keeps into a new MP4 file. The blocking export checks the paths,
 * probes the recording and compares the plan with it, then builds the result in a temporary
 * folder: a byte copy when nothing is cut, otherwise a stream copy guided by a segment map and
 * probed again afterwards. Only then is the file moved to its destination, and the temporary
 * folder is removed after success and in the exception handlers alike. The coroutine runs this on
 * the thread pool.
 */
#include "app/screen-recording/ScreenRecordingMP4Export.h"

#include "app/screen-recording/ScreenRecordingMP4Composition.h"
#include "app/screen-recording/ScreenRecordingMP4ExportError.h"
#include "app/screen-recording/ScreenRecordingMP4StreamCopy.h"
#include "app/screen-recording/ScreenRecordingPassthroughCheck.h"
#include "core/async/CancellationError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using ExportCase = ScreenRecordingMP4ExportError::Case;

[[noreturn]] void failExport(ExportCase value) { throw ScreenRecordingMP4ExportError(value); }

constexpr double planTolerance = 0.001;
// Ticks per second. Common frame rates come out as whole ticks: a frame lasts 20000 at 30 FPS and
// 25000 at 24 FPS.
constexpr std::int64_t keptTimeScale = 600000;

bool pathOccupied(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isMP4Url(const QUrl& url) { return QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("mp4"); }

// Where a path that may not exist yet leads once symbolic links are resolved.
QString resolvedExportPath(const QString& path)
{
    const QFileInfo info(path);
    const QString whole = info.canonicalFilePath();
    if (!whole.isEmpty())
        return whole;
    // canonicalFilePath is empty for a path that does not exist, so the folder is resolved and the
    // name appended. If the folder is missing too, the cleaned absolute path has to do.
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

// Owns one descriptor and closes it on every way out, exceptions included. It cannot be copied,
// since two owners would close the same number twice. A negative value means nothing is open.
class ExportFileDescriptor {
public:
    explicit ExportFileDescriptor(int fd) : m_fd(fd) {}
    ~ExportFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ExportFileDescriptor(const ExportFileDescriptor&) = delete;
    ExportFileDescriptor& operator=(const ExportFileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes early so the caller learns the result, which the destructor drops; a delayed write
    // error may surface only here. The member is cleared first so that the destructor does not
    // close the number again.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A byte copy in slices, so a cancellation is noticed within one slice; the
// kernel copies without passing the data through here where it can.
void copyRecordingBytes(const QString& from, const QString& to, const CancellationToken& token)
{
    ExportFileDescriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        failExport(ExportCase::exportFailed);
    ExportFileDescriptor out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0)
        failExport(ExportCase::exportFailed);
    constexpr size_t slice = 32 << 20;
    bool kernelCopy = true;
    std::vector<char> buffer;
    // With null offsets copy_file_range advances both file positions, so when it turns out to be
    // unsupported, the read and write branch carries on from the same place. The switch happens
    // once and is not undone. A result of 0 means the end of the source.
    for (;;) {
        token.throwIfCancelled();
        ssize_t copied = -1;
        if (kernelCopy) {
            copied = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, slice, 0);
            if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            copied = ::read(in.get(), buffer.data(), buffer.size());
            // write may take fewer bytes than asked, so the rest of the buffer is offered again
            // from where it stopped.
            for (ssize_t done = 0; copied > 0 && done < copied;) {
                const ssize_t written = ::write(out.get(), buffer.data() + done, size_t(copied - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    failExport(ExportCase::exportFailed);
                done += written;
            }
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0)
            failExport(ExportCase::exportFailed);
        if (copied == 0)
            break;
    }
    // The data is forced to disk before the caller moves the file, so a late write error fails the
    // export instead of going unnoticed.
    if (::fsync(out.get()) != 0 || !out.close())
        failExport(ExportCase::exportFailed);
}

// The edited recording's stretches in the exact time scale the export works in.
QList<ScreenRecordingEditRange> keptTimes(const ScreenRecordingEditPlan& plan)
{
    QList<ScreenRecordingEditRange> result;
    for (const ScreenRecordingEditRange& range : plan.keptRanges()) {
        // Rounds to whole ticks and back to seconds: 1.2345678 becomes 740741 ticks, about
        // 1.2345683 seconds. A stretch so short that both ends fall on the same tick is refused by
        // the start < end test.
        const double start = std::round(range.start * keptTimeScale);
        const double end = std::round(range.end * keptTimeScale);
        constexpr double limit = 9.2233720368547758e18;
        if (!std::isfinite(start) || !std::isfinite(end) || std::abs(start) >= limit || std::abs(end) >= limit
            || !(start < end))
            failExport(ExportCase::invalidEdit);
        result.append({start / keptTimeScale, end / keptTimeScale});
    }
    return result;
}

} // namespace

void removeItemIgnoringErrors(const QString& path)
{
    // The export's handlers pass an empty path when it fails before the temporary folder exists;
    // QDir would take that for the current directory.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A symbolic link to a folder is removed as a link, leaving the contents of its target alone.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

ScreenRecordingMoveOutcome moveFileWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return ScreenRecordingMoveOutcome::moved;
    if (errno == EEXIST)
        return ScreenRecordingMoveOutcome::occupied;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without the flag: a hard link refuses an existing name too.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            // Once the link exists the file is in place, so the result of unlink does not matter
            // here. A name left behind sits in the temporary folder, which the export removes
            // next.
            return ScreenRecordingMoveOutcome::moved;
        }
        if (errno == EEXIST)
            return ScreenRecordingMoveOutcome::occupied;
    }
    // The remaining errors do not say whether the name was taken, so the target is looked at to
    // choose the answer.
    return pathOccupied(to) ? ScreenRecordingMoveOutcome::occupied : ScreenRecordingMoveOutcome::failed;
}

QUrl exportScreenRecordingMP4Now(const QUrl& source, const QUrl& destination, const ScreenRecordingEditPlan& plan,
    const CancellationToken& token, const std::function<void(ScreenRecordingMP4ExportPoint)>& observe)
{
    const auto reach = [&](ScreenRecordingMP4ExportPoint point) {
        if (observe)
            observe(point);
    };
    token.throwIfCancelled();
    if (!source.isLocalFile() || !destination.isLocalFile() || !isMP4Url(source) || !isMP4Url(destination))
        failExport(ExportCase::invalidInput);
    const QString sourcePath = source.toLocalFile();
    const QString destinationPath = destination.toLocalFile();
    const QFileInfo sourceInfo(sourcePath);
    if (!sourceInfo.isFile() || sourceInfo.size() < 1)
        failExport(ExportCase::invalidInput);
    if (pathOccupied(destinationPath))
        failExport(ExportCase::outputExists);
    if (resolvedExportPath(sourcePath) == resolvedExportPath(destinationPath))
        failExport(ExportCase::outputExists);

    QString temporaryFolder;
    try {
        const ScreenRecordingMP4Facts facts = probeScreenRecordingMP4(sourcePath);
        if (!std::isfinite(facts.duration) || !(facts.duration > 0) || facts.video.size() != 1)
            failExport(ExportCase::invalidInput);
        if (!facts.readable)
            failExport(ExportCase::invalidInput);
        // A plan made for a recording of another length is refused: its times would point at
        // different moments. The negated comparison also refuses NaN.
        if (!plan.isExportable() || !(std::abs(plan.sourceDuration - facts.duration) <= planTolerance))
            failExport(ExportCase::invalidEdit);
        const QList<ScreenRecordingEditRange> kept = plan.keptRanges();
        const QList<ScreenRecordingEditRange> times = keptTimes(plan);
        token.throwIfCancelled();

        // Beside the destination, so the final move stays on one file system.
        QTemporaryDir folder(QFileInfo(destinationPath).absoluteDir().filePath(QStringLiteral(".corvane-export-XXXXXX")));
        if (!folder.isValid())
            failExport(ExportCase::exportFailed);
        // Removal is left to the code below, which works from the path held outside the try block,
        // where the handlers can still reach it.
        folder.setAutoRemove(false);
        temporaryFolder = folder.path();
        const QString temporaryFile = folder.filePath(QStringLiteral("recording.mp4"));

        // Compares the plan's own times, not the rounded ones: a source duration of 1.2345678
        // would round to about 1.2345683, and an uncut recording would no longer match. Such a
        // plan takes the plain byte copy and needs no segment map.
        if (kept.size() == 1 && kept.front().start == 0 && kept.front().end == plan.sourceDuration) {
            copyRecordingBytes(sourcePath, temporaryFile, token);
            reach(ScreenRecordingMP4ExportPoint::written);
            token.throwIfCancelled();
        } else {
            QList<ScreenRecordingSourceTrackRange> audio;
            for (const ScreenRecordingAudioTrackFacts& track : facts.audio)
                audio.append({track.start, track.duration});
            const ScreenRecordingVideoTrackFacts& video = facts.video.front();
            const ScreenRecordingSegmentMap map
                = ScreenRecordingSegmentMap::make({video.start, video.duration}, audio, times, token);
            copyKeptStretchesToMP4(sourcePath, temporaryFile, map, times, token);
            reach(ScreenRecordingMP4ExportPoint::written);
            token.throwIfCancelled();
            // Expects just the audio tracks the map kept. A track with nothing inside the kept
            // stretches is absent from the output, so comparing with the full source list would
            // fail a correct export.
            std::vector<ScreenRecordingMediaSubtypes> compositionAudio;
            for (const int track : map.audioTracks())
                compositionAudio.push_back(facts.audio[size_t(track)].subtypes);
            verifyPassthroughExport(probeScreenRecordingMP4(temporaryFile), video, compositionAudio, map.duration);
            token.throwIfCancelled();
        }

        const QFileInfo written(temporaryFile);
        if (!written.isFile() || written.isSymLink() || written.size() < 1)
            failExport(ExportCase::exportFailed);
        // The token is not checked from here on, so a file already moved into place is not
        // reported as cancelled.
        reach(ScreenRecordingMP4ExportPoint::beforeMove);
        switch (moveFileWithoutReplacing(temporaryFile, destinationPath)) {
        case ScreenRecordingMoveOutcome::moved:
            break;
        // The failing cases need no break because failExport does not return.
        case ScreenRecordingMoveOutcome::occupied:
            failExport(ExportCase::outputExists);
        case ScreenRecordingMoveOutcome::failed:
            failExport(ExportCase::exportFailed);
        }
        removeItemIgnoringErrors(temporaryFolder);
        return destination;
    } catch (const CancellationError&) {
        removeItemIgnoringErrors(temporaryFolder);
        throw;
    } catch (const ScreenRecordingMP4ExportError&) {
        removeItemIgnoringErrors(temporaryFolder);
        throw;
    } catch (...) {
        removeItemIgnoringErrors(temporaryFolder);
        // An unexpected error while cancellation is pending is reported as the cancellation rather
        // than as a failed export.
        token.throwIfCancelled();
        failExport(ExportCase::exportFailed);
    }
}

// Takes its arguments by value because they must survive the suspension; the lambda copies them
// once more for the pool thread.
QCoro::Task<QUrl> exportScreenRecordingMP4(
    QUrl source, QUrl destination, ScreenRecordingEditPlan plan, CancellationToken token)
{
    token.throwIfCancelled();
    struct Outcome {
        QUrl url;
        std::exception_ptr error;
    };
    // The pool would wrap our errors in its own type; carry them as they are.
    auto work = QtConcurrent::run([=]() -> Outcome {
        try {
            return {exportScreenRecordingMP4Now(source, destination, plan, token), nullptr};
        } catch (...) {
            return {QUrl(), std::current_exception()};
        }
    });
    const Outcome outcome = co_await work;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.url;
}

} // namespace corvane
