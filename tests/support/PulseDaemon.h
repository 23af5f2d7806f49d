#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane::test {

// A private PulseAudio server for one test: its socket in a temporary
// folder, PULSE_SERVER pointing at it while it lives, a null sink for
// output and pipe sources standing in for microphones. A pipe source gives
// samples only while written to, so each is fed silence at real-time pace
// until a clip is played into it.
class PulseDaemon {
public:
    struct Source {
        QByteArray name;
        QByteArray description;
        QByteArray properties; // extra "key=value" source properties
    };

    // Sources at 16 kHz mono; the first is the default.
    explicit PulseDaemon(QList<Source> sources = { { "mic", "Pipe Microphone", {} } });
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    static constexpr int kRate = 16000;

    // Empty when the server runs; otherwise why not (for GTEST_SKIP).
    QString skipReason() const { return m_skipReason; }

    // Queues 16-bit mono PCM at 16 kHz into source `index`.
    void play(int index, const QByteArray& pcm);
    // Queued PCM goes into source `index` this many times faster than real
    // time (benchmarks of long recordings); silence stays at real time.
    void setPace(int index, int timesRealTime);
    // Seconds of queued PCM not yet written into source `index`.
    double pendingSeconds(int index) const;
    // Ends the server at once (SIGKILL, as a crash would), and starts it again
    // on the same socket with the same sources: true once it answers.
    void kill();
    bool restart();

    // Runs pactl against this server; its standard output, or nothing on failure.
    std::optional<QByteArray> pactl(const QStringList& arguments) const;

    // The samples of a 16-bit PCM WAV file (its data chunk).
    static QByteArray wavSamples(const QString& path);
    // A LibriVox clip from pocketsphinx-testdata (2.99 s of speech).
    static QString speechClip();

private:
    struct Feeder;
    // Starts the server and the feeders; empty, or why it did not start.
    QString launch();
    void stopFeeders();

    QTemporaryDir m_dir;
    QString m_binary;
    QString m_config;
    QProcess m_process;
    QString m_skipReason;
    std::optional<QByteArray> m_savedServer;
    std::vector<std::unique_ptr<Feeder>> m_feeders;
};

} // namespace corvane::test
