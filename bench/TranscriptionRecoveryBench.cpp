// What a launch costs on a library of 10,000 finished transcriptions: the
// four recovery passes together (goal: 50 ms), and one attempt of the
// transcription finder by note id (goal: 5 ms). Each iteration starts from a
// fresh model context, as a launch and a first event do; nothing is left to
// recover, so the figures are the passes' fetches and saves.
// The figures that count come from a Release build (-DCMAKE_BUILD_TYPE=Release).
#include "app/settings/TranscriptionSettings.h"
#include "app/transcription/NoteTranscriptionService.h"
#include "app/transcription/local/TranscriptionRepository.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

// The number of notes, and so of recordings and transcriptions, as each note gets one of both.
constexpr int kCount = 10'000;

// Notes with one recording each, whose transcription is finished: half on
// the device (sent to the server, most enhanced), half in the cloud.
class Library {
public:
    // Builds the whole graph in the main context and writes it with one save at the end. The
    // benchmarks read it through contexts of their own, made from the same container.
    Library()
    {
        store = std::make_unique<ModelContainer>(CorvaneModelSchema::schema(),
            ModelConfiguration::file(home.dataHome() + QStringLiteral("/store/default.store")));
        ModelContext& context = store->mainContext();
        // 18 copies of a 56-character sentence, about 1,000 characters. The same text serves as
        // note content, transcript and cleaned text, so fetched rows carry a realistic weight.
        const QString transcript
            = QStringLiteral("We went through the launch plan and the open questions. ").repeated(18);
        Clock& clock = Clock::system();
        for (int i = 0; i < kCount; ++i) {
            auto note = std::make_shared<Note>(QStringLiteral("Weekly planning call %1").arg(i), QString(),
                std::nullopt, transcript, std::nullopt, std::nullopt, std::nullopt, NoteScope::personal,
                NoteVisibility::private_, clock);
            context.insert(note);
            auto recording = std::make_shared<NoteRecording>(1800.0, 0, QStringLiteral("en"), clock);
            recording->setLocalFilePath(QStringLiteral("recordings/call-%1.m4a").arg(i));
            note->addToRecordings(recording);
            auto transcription = std::make_shared<LocalTranscription>(QString(), clock);
            const bool onDevice = i % 2 == 0;
            transcription->setProviderType(
                onDevice ? TranscriptionProviderType::local : TranscriptionProviderType::cloud);
            recording->setTranscription(transcription);
            transcription->setText(transcript);
            // Multiples of ten stay at completed without cleaned text. They are even, so they all
            // belong to the device half: 4,000 enhanced and 1,000 completed on the device, 5,000
            // enhanced in the cloud.
            const bool enhanced = i % 10 != 0;
            if (enhanced)
                transcription->setCleanedText(transcript);
            transcription->setStatus(enhanced ? TranscriptionStatus::enhanced : TranscriptionStatus::completed);
            if (onDevice)
                transcription->setServerTranscriptionId(QUuid::createUuid());
            noteIds.push_back(note->id());
        }
        context.save();
    }

    // Declared before the store so that it is destroyed after it: the container is closed while
    // the folder that holds its file still stands.
    test::TestHome home;
    std::unique_ptr<ModelContainer> store;
    std::vector<QUuid> noteIds;
};

// Built on the first call and shared by both benchmarks. Google Benchmark may call a function
// several times to settle its iteration count, and the static keeps those calls from filling a new
// store each time. Both callers fetch it before their loop, so the building is not timed.
Library& library()
{
    static Library instance;
    return instance;
}

// One logger for the whole run, without a thread of its own and without a token to send with. It
// is static because the service keeps a plain pointer to it.
RemoteLogger& quietLogger()
{
    static const std::unique_ptr<RemoteLogger> logger = [] {
        RemoteLogger::Options options;
        options.ownThread = false;
        options.tokenProvider = [] { return std::optional<QString>(); };
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.bench"));
        return std::make_unique<RemoteLogger>(UserDefaults::standard(), Bundle(QString(), info), std::nullopt, options);
    }();
    return *logger;
}

// The four passes run in sequence on one context, as at a launch. Making that context is left out
// of the time. The counts they return are summed over all iterations, and anything but 0 fails the
// benchmark, since the figures would then include real recovery work.
void BM_LaunchRecoveryPasses(benchmark::State& state)
{
    Library& books = library();
    NoteTranscriptionService::Services services;
    services.container = books.store.get();
    services.remoteLogger = &quietLogger();
    services.devLog = [](const QString&, bool, const QString&) {};
    NoteTranscriptionService service(services);
    int taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::unique_ptr<ModelContext> context = books.store->makeContext();
        state.ResumeTiming();
        taken += service.recoverActiveTranscriptions(*context);
        taken += service.recoverStuckLocalTranscriptions(*context);
        taken += service.recoverStuckCloudTranscriptions(*context);
        taken += service.recoverRetriableTranscriptions(*context);
    }
    if (taken != 0)
        state.SkipWithError("a finished transcription was taken up again");
}
BENCHMARK(BM_LaunchRecoveryPasses)->Unit(benchmark::kMillisecond);

// Looks up one note per iteration in a context that has loaded nothing yet, so an earlier lookup
// cannot make a later one cheaper through objects already in memory.
void BM_FinderAttemptByNoteId(benchmark::State& state)
{
    Library& books = library();
    size_t next = 0;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::unique_ptr<ModelContext> context = books.store->makeContext();
        TranscriptionRepository repository(*context, [](const QString&, bool) {});
        TranscriptionFinder finder(repository, Clock::system());
        // A server id the store does not know, so the note decides.
        const TranscriptionLookup lookup { QUuid::createUuid(), std::nullopt, books.noteIds[next] };
        // 7919 shares no factor with 10,000, so the walk jumps about the library and reaches each
        // note once before it repeats: 0, 7919, 5838, 3757 and so on.
        next = (next + 7919) % books.noteIds.size();
        state.ResumeTiming();
        // runTask drives the coroutine to its end here, so the measured time covers the whole
        // attempt.
        const auto match = test::runTask(finder.find(lookup, 1, 0));
        found += match ? 1 : 0;
    }
    // Each lookup must succeed; a quick miss would otherwise pass for a good time.
    if (found != int(state.iterations()))
        state.SkipWithError("a note's transcription was not found");
}
BENCHMARK(BM_FinderAttemptByNoteId)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Turns off info messages in all categories, so that writing them does not enter the times.
    // Warnings still come through.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
