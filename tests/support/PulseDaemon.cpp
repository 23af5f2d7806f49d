/*
 * Runs a throwaway PulseAudio server and keeps its pipe sources fed. The constructor writes a
 * server script with one pipe per source, and launch() starts the process, waits until pactl gets
 * an answer, and only then starts one feeder thread per pipe. play() appends samples to a feeder's
 * queue under its mutex, and the thread moves them into the pipe in 20 ms chunks, with silence
 * once the queue is empty. Feeders are joined before the server is stopped, so a restart begins
 * with no thread still writing to an old pipe.
 */
#include "tests/support/PulseDaemon.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace corvane::test {

// The mutex guards `queued` and `sent`, which the test's thread and the feeder's thread both
// change; `stop` and `pace` are atomics and are read without it. Bytes before `sent` are already
// in the pipe.
struct PulseDaemon::Feeder {
    QString fifo;
    std::thread thread;
    std::atomic<bool> stop { false };
    std::atomic<int> pace { 1 };
    mutable std::mutex mutex;
    // What is played, shared with the caller's copy, and how much of it went:
    // a ten-minute clip is walked through, never copied (a benchmark measures
    // the memory of the process it plays into).
    QByteArray queued;
    qsizetype sent = 0;

    // Call with the mutex held, since it reads both guarded fields.
    qsizetype pendingBytes() const { return queued.size() - sent; }

    void run()
    {
        // Never blocks: a server that stops reading must not hang the test.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody has the pipe open for reading, so the
        // thread must start after the server has loaded its sources. On failure the thread ends
        // and its queue stays pending.
        if (fd < 0)
            return;
        // 16000 samples/s * 2 bytes / 50 = 640 bytes.
        constexpr int kChunkBytes = kRate * 2 / 50; // 20 ms
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        QByteArray chunk;
        while (!stop.load()) {
            // Queued audio goes `pace` chunks a tick; silence one.
            bool failed = false;
            for (int i = 0; i < std::max(1, pace.load()); ++i) {
                {
                    const std::lock_guard lock(mutex);
                    // The chunk is copied out so the lock is not held during the write. With 1000
                    // bytes queued, the first chunk takes 640 and the second 360, which is then
                    // padded with 280 zero bytes.
                    chunk = QByteArray(queued.constData() + sent, std::min<qsizetype>(kChunkBytes, pendingBytes()));
                }
                const qsizetype fromQueue = chunk.size();
                // Only the first chunk of a tick may be pure silence; a higher pace would
                // otherwise push silence in faster than real time.
                if (fromQueue == 0 && i > 0)
                    break;
                chunk.append(QByteArray(kChunkBytes - chunk.size(), '\0'));
                const ssize_t written = ::write(fd, chunk.constData(), size_t(chunk.size()));
                // EAGAIN means the pipe is full: nothing is counted as sent, so the same bytes are
                // tried again on the next tick. Other errors, such as the reader having gone, end
                // the thread.
                if (written < 0 && errno != EAGAIN) {
                    failed = true;
                    break;
                }
                if (written > 0) {
                    const std::lock_guard lock(mutex);
                    // Padding does not count: a full 640-byte write holding 360 queued bytes
                    // advances `sent` by 360. If play() trimmed the queue since the copy, it also
                    // reset `sent` to 0, so the sum still lands on the first unwritten byte.
                    sent += std::min(fromQueue, qsizetype(written));
                    if (sent == queued.size()) {
                        queued.clear();
                        sent = 0;
                    }
                }
                if (written <= 0)
                    break;
            }
            if (failed)
                break;
            // The wake-up time is absolute and advances by exactly 20 ms, so time spent writing
            // does not add up to drift. Nanoseconds must stay below one second: 990 ms + 20 ms
            // becomes one second and 10 ms.
            next.tv_nsec += 20'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        ::close(fd);
    }
};

PulseDaemon::PulseDaemon(QList<Source> sources)
{
    // A server that goes away must not take the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    const QString binary = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (binary.isEmpty()) {
        m_skipReason = QStringLiteral("pulseaudio is not installed (scripts/deps.sh installs it)");
        return;
    }
    const QString socket = m_dir.filePath(QStringLiteral("native"));
    QByteArray script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(socket)
        + "\nload-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n";
    // The position in `sources` names the pipe and is also the feeder's position, which is the
    // index that play(), setPace() and pendingSeconds() take.
    for (int i = 0; i < sources.size(); ++i) {
        const QString fifo = m_dir.filePath(QStringLiteral("source%1.fifo").arg(i));
        script += "load-module module-pipe-source source_name=" + sources[i].name + " file=" + QFile::encodeName(fifo)
            + " format=s16le rate=16000 channels=1 source_properties=\"device.description='" + sources[i].description
            + "'" + (sources[i].properties.isEmpty() ? QByteArray() : " " + sources[i].properties) + "\"\n";
        auto feeder = std::make_unique<Feeder>();
        feeder->fifo = fifo;
        m_feeders.push_back(std::move(feeder));
    }
    script += "set-default-source " + sources.value(0).name + "\nset-default-sink speakers\n";
    QFile config(m_dir.filePath(QStringLiteral("default.pa")));
    config.open(QIODevice::WriteOnly);
    config.write(script);
    config.close();

    m_config = config.fileName();
    m_binary = binary;
    // Left without a value when the variable was unset, which differs from set but empty.
    if (qEnvironmentVariableIsSet("PULSE_SERVER"))
        m_savedServer = qgetenv("PULSE_SERVER");
    m_skipReason = launch();
}

QString PulseDaemon::launch()
{
    // A killed server leaves its pipes behind, and a pipe source will not
    // take over one that exists.
    for (auto& feeder : m_feeders)
        QFile::remove(feeder->fifo);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    // On a restart the test's own environment already holds this server's address from the earlier
    // launch; the server must not inherit it.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_process.setProcessEnvironment(env);
    // The server goes with the test, however the test ends.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(m_binary,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=0"),
            QStringLiteral("-F"), m_config });
    if (!m_process.waitForStarted(5000))
        return QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
    // Set before the first pactl call, because pactl inherits this environment and finds the
    // server through it.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("native"))));

    const QDeadlineTimer deadline(10000);
    // The deadline is looked at only after a failed attempt, so the server is asked at least once.
    // A server that has exited ends the wait early.
    while (!pactl({ QStringLiteral("info") })) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return QStringLiteral("pulseaudio did not answer");
        QThread::msleep(50);
    }
    for (auto& feeder : m_feeders) {
        // stopFeeders() leaves the flag set, so it is cleared before the new thread reads it. The
        // queue is kept across a restart, and playback goes on from `sent`.
        feeder->stop = false;
        feeder->thread = std::thread([f = feeder.get()] { f->run(); });
    }
    return {};
}

// A feeder looks at `stop` once per tick, so a join normally takes up to about 20 ms. The
// joinable() test covers feeders that never started or were joined before, which makes repeated
// calls harmless.
void PulseDaemon::stopFeeders()
{
    for (auto& feeder : m_feeders) {
        feeder->stop = true;
        if (feeder->thread.joinable())
            feeder->thread.join();
    }
}

void PulseDaemon::kill()
{
    // launch() assigns a new std::thread to each feeder, and assigning over one that is still
    // joinable would terminate the program.
    stopFeeders();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

// The reason for a failed launch is reduced to false here; skipReason() keeps what the constructor
// stored.
bool PulseDaemon::restart()
{
    kill();
    return launch().isEmpty();
}

PulseDaemon::~PulseDaemon()
{
    stopFeeders();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    if (m_savedServer)
        qputenv("PULSE_SERVER", *m_savedServer);
    else
        qunsetenv("PULSE_SERVER");
}

void PulseDaemon::play(int index, const QByteArray& pcm)
{
    Feeder& f = *m_feeders.at(size_t(index));
    const std::lock_guard lock(f.mutex);
    // Drops the part already written, so the buffer does not grow with each clip, and resets
    // `sent` in the same locked step to keep it on the first unwritten byte. An index out of range
    // throws from at().
    if (f.sent > 0) {
        f.queued.remove(0, f.sent);
        f.sent = 0;
    }
    f.queued.append(pcm);
}

// The feeder reads the pace before each chunk and treats values below 1 as 1.
void PulseDaemon::setPace(int index, int timesRealTime) { m_feeders.at(size_t(index))->pace = timesRealTime; }

double PulseDaemon::pendingSeconds(int index) const
{
    const Feeder& f = *m_feeders.at(size_t(index));
    const std::lock_guard lock(f.mutex);
    // 32000 bytes make one second. Audio already in the pipe or the server is not counted, so zero
    // does not mean that it has been recorded.
    return double(f.pendingBytes()) / (kRate * 2);
}

std::optional<QByteArray> PulseDaemon::pactl(const QStringList& arguments) const
{
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    // A failed start, a run past five seconds, a crash and a non-zero exit code all give the same
    // empty result.
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

QByteArray PulseDaemon::wavSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Chunks start after the 12-byte RIFF header. Each has a 4-byte id and a little-endian 4-byte
    // size that leaves out these 8 bytes.
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = quint32(uchar(bytes[at + 4])) | quint32(uchar(bytes[at + 5])) << 8
            | quint32(uchar(bytes[at + 6])) << 16 | quint32(uchar(bytes[at + 7])) << 24;
        // mid() stops at the end of the file, so a size larger than what is there yields the bytes
        // that exist.
        if (id == "data")
            return bytes.mid(at + 8, qsizetype(size));
        // Odd-sized chunks are followed by a pad byte. A 16-byte format chunk at 12 puts the next
        // one at 36.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

// Only names the path; wavSamples() returns an empty array when the file is not there.
QString PulseDaemon::speechClip()
{
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
}

} // namespace corvane::test
