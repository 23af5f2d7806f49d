// Keeping a live result: the fingerprint of a one-hour 64 kbit/s M4A (warm
// cache) on the calling thread, the main thread's longest stall while a
// `store` of a short recording runs with the fingerprint off it, and the
// rest of `store` (decision, write, save, acknowledgement) for a transcript
// of 10,000 segments.
#include "core/account/KeychainHelper.h"
#include "core/account/KeychainStore.h"
#include "core/media/AacFileWriter.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/util/UuidString.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "realtime/persistence/RealtimeRecordingPersistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace corvane;
using Persistence = RealtimeRecordingPersistence;

// Speech-like noise at 48 kHz, so that the encoder spends its 64 kbit/s.
void writeM4a(const QString& path, double seconds)
{
    AacFileWriter::Settings settings;
    settings.sampleRate = 48000;
    settings.bitRate = 64000;
    settings.fastCoder = true;
    AacFileWriter writer(path, settings);
    // One second of mono, reused for every write.
    std::vector<float> block(48000);
    // A fixed start value gives the same samples on every run; the unsigned arithmetic wraps
    // around by definition.
    quint32 noise = 12345;
    const auto frames = qint64(seconds * 48000);
    for (qint64 at = 0; at < frames; at += qint64(block.size())) {
        for (size_t i = 0; i < block.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(at + qint64(i));
            // A tone of about 160 Hz swells and fades about once a second. The noise takes the
            // upper 24 bits of the generator, scaled to between -0.05 and 0.05, so the sum stays
            // within 0.25 of zero and cannot clip.
            block[i] = float(0.2 * std::sin(t * 0.021) * (0.5 + 0.5 * std::sin(t * 0.00013))
                + 0.1 * (double(noise >> 8) / double(1 << 24) - 0.5));
        }
        const float* planes[] = { block.data() };
        // The last write is cut to the frames that remain: 1.5 seconds are 72000 frames, written
        // as 48000 and 24000.
        writer.write(planes, int(std::min<qint64>(qint64(block.size()), frames - at)));
    }
    writer.finish();
}

// One hour, written once for every benchmark that needs it.
const QString& oneHourM4a()
{
    // Both statics are set up on the first call, the folder ahead of the path that lies in it. The
    // folder stays until the program exits, so the returned reference and the file hold for every
    // later benchmark.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("hour.m4a"));
        writeM4a(p, 3600);
        return p;
    }();
    return path;
}

// Runs a task to its end from ordinary code while the event loop keeps turning, which lets timers
// on this thread fire in the meantime. The inner coroutine refers to the locals here, so this
// function must not return before it has finished. The optional spares T a default constructor.
template <typename T> T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        value = co_await std::move(task);
        loop.quit();
    };
    QCoro::Task<> running = run();
    // A QCoro task starts running at once and may be done by now. Its quit then came before exec
    // and had no effect, so entering the loop would wait forever.
    if (!value)
        loop.exec();
    return *value;
}

// The same for a task without a value; the flag stands in for the optional.
void await(QCoro::Task<> task)
{
    bool done = false;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = run();
    if (!done)
        loop.exec();
}

void BM_FingerprintOneHourM4A(benchmark::State& state)
{
    const QUrl url = QUrl::fromLocalFile(oneHourM4a());
    Persistence::fingerprintNow(url, nullptr); // warm cache
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto fingerprint = Persistence::fingerprintNow(url, nullptr);
        if (!fingerprint) {
            state.SkipWithError("no fingerprint");
            return;
        }
        bytes = fingerprint->byteCount;
    }
    state.counters["file_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_FingerprintOneHourM4A)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A signed-in home with the store, one note and its recording.
struct Home {
    // Declared first and so destroyed last: the folder outlives the other members, whose files lie
    // in it.
    QTemporaryDir dir;
    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    QUuid account = QUuid::createUuid();
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<Note> note;

    Home()
    {
        // Set before the rest of the setup, so that code which asks for the XDG data folder from
        // here on gets the temporary one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        KeychainHelper::setStore(keychain);
        // The access token has the three dotted parts of a JWT, with the payload in base64url
        // without padding. Its subject is the same account that liveResult puts into the result's
        // key; the two have to stay in step.
        const QByteArray payload = QStringLiteral(R"({"sub":"%1"})").arg(uuidString(account)).toUtf8();
        KeychainHelper::save(QStringLiteral("e30.")
                + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                + QStringLiteral(".sig"),
            KeychainHelper::accessTokenAccount);
        KeychainHelper::save(QStringLiteral("refresh"), KeychainHelper::refreshTokenAccount);
        // Replaces the remote log with a function that does nothing, for as long as this home
        // lives.
        Persistence::setRemoteLog(
            [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {});
        const QString base = dir.filePath(QStringLiteral("Recordings"));
        QDir().mkpath(base + QStringLiteral("/recordings"));
        // The provider is static and outlives this constructor, so it holds its own copy of the
        // path. Recordings store paths relative to this folder.
        NoteRecording::storageBaseURLProvider = [base] { return std::optional(QUrl::fromLocalFile(base)); };
        container = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(dir.filePath(QStringLiteral("data/store/default.store"))));
        note = std::make_shared<Note>(QStringLiteral("Weekly"), QString(), std::nullopt, QString(), std::nullopt,
            std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_);
        context().insert(note);
        context().save();
    }
    ~Home()
    {
        // The log and the provider are process-wide; the next benchmark builds its own home and
        // must not inherit a path into a removed folder. The container goes before the folder that
        // holds its store file.
        Persistence::setRemoteLog(nullptr);
        NoteRecording::storageBaseURLProvider = nullptr;
        container.reset();
    }
    ModelContext& context() { return container->mainContext(); }

    // Gives each recording its own copy of the audio, named after its new id, so repeated calls do
    // not collide. The path kept in the recording starts at the storage base, while the copy needs
    // the full path. The save puts the recording in the store before an attempt on it begins.
    std::shared_ptr<NoteRecording> addRecording(const QString& m4a)
    {
        auto recording = std::make_shared<NoteRecording>(1.0, 0, QStringLiteral("en"));
        const QString relative = QStringLiteral("recordings/%1.m4a").arg(uuidString(recording->id()));
        QFile::copy(m4a, dir.filePath(QStringLiteral("Recordings/") + relative));
        recording->setLocalFilePath(relative);
        note->addToRecordings(recording);
        context().save();
        return recording;
    }

    // Builds a completed transcript spread evenly over the duration. Each segment fills 80 % of
    // its step: 3600000 ms in 10000 segments make steps of 360 ms, and segment 1 runs from 360 to
    // 648. With 1000 ms the step is 0.1 ms, so the first ten segments all start at 0.
    RealtimeRecordingLiveResult liveResult(const QUuid& recordingID, qint64 duration, int segments) const
    {
        RealtimeCompletedTranscript transcript;
        transcript.sessionID = QStringLiteral("session-bench");
        transcript.maximumSpeakers = 4;
        transcript.audioDurationMilliseconds = duration;
        const double step = double(duration) / double(segments);
        for (int i = 0; i < segments; ++i) {
            const QString word = QStringLiteral("word%1").arg(i % 997);
            // The speaker index runs from 0 to 3, within the maximum of four set above.
            transcript.segments.append({ word, qint64(i * step), qint64(i * step + step * 0.8), i % 4 });
            transcript.text += word + QLatin1Char(' ');
        }
        // 16 frames per millisecond is 16 kHz, so 1000 ms give 16000 frames. The completion and
        // the counts beside it all get this number and therefore agree.
        const qint64 frames = duration * 16;
        // The key takes a new random id on every call, so two results for one recording have
        // different keys.
        return { { { account, recordingID }, QUuid::createUuid() },
            RealtimeStreamCompletion::completed(transcript, frames), { frames, frames, false, false, false, true } };
    }
};

// The part of `store` after the fingerprint, measured as the whole `store`
// of a one-second file less its fingerprint.
void BM_StoreTenThousandSegments(benchmark::State& state)
{
    Home home;
    const QString m4a = home.dir.filePath(QStringLiteral("clip.m4a"));
    writeM4a(m4a, 1);
    // Only its duration is used below, to make the transcript as long as the audio.
    const auto fingerprint = Persistence::fingerprintNow(QUrl::fromLocalFile(m4a), nullptr);
    double fingerprintMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new recording each time, so no pass meets a result stored by an earlier one.
        const auto recording = home.addRecording(m4a);
        const RealtimeRecordingLiveResult result
            = home.liveResult(recording->id(), fingerprint->durationMilliseconds, 10000);
        // The attempt is opened with the key of the very result that is stored afterwards; a
        // second call to liveResult would yield another key.
        await(Persistence::beginAttempt(result.key));
        QElapsedTimer fp;
        fp.start();
        // Timed by hand while the benchmark's clock is paused. With 30 ms per pass and a
        // fingerprint_ms of 4, the rest of the store took 26 ms.
        Persistence::fingerprintNow(*recording->resolvedFileURL(), nullptr);
        fingerprintMs += double(fp.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        const auto outcome = await(Persistence::store(recording->id(), result, &home.context()));
        if (outcome != RealtimeRecordingPersistenceOutcome::stored) {
            state.SkipWithError("not stored");
            return;
        }
    }
    state.counters["fingerprint_ms"] = fingerprintMs / double(state.iterations());
}
// Real time, because work on other threads does not show in the CPU time of the calling thread.
BENCHMARK(BM_StoreTenThousandSegments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The longest gap between turns of the main loop while `store` fingerprints
// a one-hour file and writes a 10,000-segment transcript: overall, and up to
// the end of the fingerprint.
void BM_StoreMainThreadStall(benchmark::State& state)
{
    Home home;
    const QString& m4a = oneHourM4a();
    const auto fingerprint = Persistence::fingerprintNow(QUrl::fromLocalFile(m4a), nullptr);
    double worstMs = 0;
    double worstFingerprintMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto recording = home.addRecording(m4a);
        const RealtimeRecordingLiveResult result
            = home.liveResult(recording->id(), fingerprint->durationMilliseconds, 10000);
        await(Persistence::beginAttempt(result.key));
        state.ResumeTiming();
        QElapsedTimer sinceTick;
        sinceTick.start();
        double longest = 0;
        // Stays at -1 until the hook runs, which tells a missing measurement from a short gap.
        double longestWhileHashing = -1;
        QTimer ticker;
        ticker.setInterval(1);
        // Each tick measures the time since the one before. An idle loop therefore shows about 1
        // ms, the timer's own interval, and a turn that blocks for 12 ms shows at least 12.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        // The gaps up to the end of the fingerprint; the write after it runs
        // in one turn by design.
        Persistence::setAfterFingerprintHook(
            [&] { longestWhileHashing = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6); });
        ticker.start();
        // The ticker fires only because await runs the event loop here; a plain blocking wait
        // would leave it silent.
        const auto outcome = await(Persistence::store(recording->id(), result, &home.context()));
        ticker.stop();
        if (outcome != RealtimeRecordingPersistenceOutcome::stored) {
            state.SkipWithError("not stored");
            return;
        }
        Persistence::setAfterFingerprintHook(nullptr);
        // The worst of all passes is kept, since an average would hide a single long stall.
        worstMs = std::max(worstMs, longest);
        worstFingerprintMs = std::max(worstFingerprintMs, longestWhileHashing);
    }
    state.counters["longest_gap_ms"] = worstMs;
    state.counters["longest_gap_until_fingerprint_ms"] = worstFingerprintMs;
}
BENCHMARK(BM_StoreMainThreadStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // The event loops and timers used above need an application object, so it comes first and
    // lives until the benchmarks are done.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
