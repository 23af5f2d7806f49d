#include "app/diagnostics/MainThread.h"
#include "app/diagnostics/MainThreadSampler.h"

#include <QStringList>

#include <dlfcn.h>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MainThreadSampler::Capture;
using MainThreadSampler::SamplePhase;

bool g_stopSpinning = false;
long g_spins = 0;

// The known function the main thread spins in while it is sampled. The
// builtins stay inline even unoptimised, so the loop calls nothing and every
// capture lands in it.
[[gnu::noinline]] void spinUntilStopped()
{
    while (!__atomic_load_n(&g_stopSpinning, __ATOMIC_RELAXED))
        __atomic_fetch_add(&g_spins, 1, __ATOMIC_RELAXED);
}

long spins() { return __atomic_load_n(&g_spins, __ATOMIC_RELAXED); }

// "<image> +<offset>" split into its parts.
std::pair<QString, qulonglong> imageAndOffset(const QString& frame)
{
    const qsizetype plus = frame.lastIndexOf(QStringLiteral(" +"));
    if (plus < 0)
        return { frame, 0 };
    return { frame.left(plus), frame.mid(plus + 2).toULongLong() };
}

TEST(MainThreadSampler, ClassifiesStacksByTheirFirstKnownLibrary)
{
    struct Case {
        QStringList frames;
        SamplePhase phase;
        bool parked;
    };
    const Case cases[] = {
        { {}, SamplePhase::parked, true },
        { { "libQt6Gui.so.6 +10", "libQt6Core.so.6 +20" }, SamplePhase::render, false },
        { { "corvane +1", "libQt6Widgets.so.6 +2" }, SamplePhase::render, false },
        { { "libsqlite3.so.0 +5", "libQt6Gui.so.6 +2" }, SamplePhase::storage, false },
        { { "libQt6XcbQpa.so.6 +1" }, SamplePhase::commit, false },
        { { "libxcb.so.1 +1" }, SamplePhase::commit, false },
        { { "libGLX.so.0 +1" }, SamplePhase::commit, false },
        { { "libEGL.so.1 +1" }, SamplePhase::commit, false },
        // Below the event loop nothing counts.
        { { "corvane +1", "libglib-2.0.so.0 +2", "libQt6Gui.so.6 +3" }, SamplePhase::other, false },
        { { "libc.so.6 +1", "libglib-2.0.so.0 +2", "libQt6Gui.so.6 +3" }, SamplePhase::parked, true },
        { { "libc.so.6 +1", "libQt6Core.so.6 +2" }, SamplePhase::parked, true },
        { { "libc.so.6 +1", "corvane +2" }, SamplePhase::other, false },
        { { "corvane +1", "libc.so.6 +2", "libQt6Core.so.6 +2" }, SamplePhase::other, false },
        { { "??? 0x1234" }, SamplePhase::other, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainThreadSampler::classify(c.frames), c.phase) << c.frames.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(MainThreadSampler::isParked(c.frames), c.parked) << c.frames.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(toRaw(SamplePhase::attributeGraph), QStringLiteral("ag"));
    EXPECT_EQ(fromRaw<SamplePhase>(QStringLiteral("obs")), SamplePhase::observation);
    EXPECT_FALSE(fromRaw<SamplePhase>(QStringLiteral("Render")).has_value());
}

TEST(MainThreadSampler, SamplingRunCountsPhasesAndRanksBySixFrameSignature)
{
    const QStringList shared { "corvane +1", "corvane +2", "corvane +3", "corvane +4", "corvane +5", "corvane +6" };
    const QList<Capture> captures {
        { shared + QStringList { "corvane +7" }, false },
        {},
        { { "libQt6Gui.so.6 +1", "corvane +9" }, false },
        { shared + QStringList { "corvane +8", "corvane +9" }, false },
        { { "libc.so.6 +1", "libglib-2.0.so.0 +2" }, false },
        { { "corvane +1", "corvane +2" }, true }, // came while the loop waited in poll
        { shared, false },
    };
    qsizetype next = 0;
    const MainThreadSampler::SampleRun run
        = MainThreadSampler::sample(int(captures.size()), 0, [&] { return captures[next++]; });

    EXPECT_EQ(run.sampleCount, 7);
    EXPECT_EQ(run.parkedCount, 2);
    EXPECT_EQ(run.phaseCounts,
        (QMap<SamplePhase, int> { { SamplePhase::other, 3 }, { SamplePhase::render, 1 }, { SamplePhase::parked, 2 } }));
    ASSERT_EQ(run.topStacks.size(), 2);
    // One signature for the three that share six frames; the last one's frames are kept.
    EXPECT_EQ(run.topStacks[0], (MainThreadSampler::RankedStack { shared, 3 }));
    EXPECT_EQ(run.topStacks[1].hits, 1);

    QHash<QString, MainThreadSampler::RankedStack> stacks;
    for (int hits : { 2, 9, 4, 1, 7 })
        stacks.insert(QString::number(hits), { { QString::number(hits) }, hits });
    QList<int> ranked;
    for (const MainThreadSampler::RankedStack& stack : MainThreadSampler::topStacks(stacks, 3))
        ranked << stack.hits;
    EXPECT_EQ(ranked, (QList<int> { 9, 7, 4 }));
}

TEST(MainThreadSampler, CapturesTheSpinningMainThreadAndLetsItRunOn)
{
    if (!MainThreadSampler::isRegistered()) {
        EXPECT_TRUE(MainThreadSampler::captureMainThreadStack(48).isEmpty());
        std::thread([] {
            const MainThreadSampler::SampleRun run = MainThreadSampler::sample(3, 0);
            EXPECT_TRUE(run.phaseCounts.isEmpty());
            EXPECT_TRUE(run.topStacks.isEmpty());
            EXPECT_EQ(run.parkedCount, 0);
            EXPECT_EQ(run.sampleCount, 3);
        }).join();
    }
    MainThread::recordAndName();
    MainThreadSampler::registerMainThread();
    ASSERT_TRUE(MainThreadSampler::isRegistered());
    // On the main thread itself nothing is captured; a second registration
    // from elsewhere changes nothing.
    EXPECT_TRUE(MainThreadSampler::captureMainThreadStack(48).isEmpty());
    std::thread([] { MainThreadSampler::registerMainThread(); }).join();
    EXPECT_TRUE(MainThreadSampler::isRegistered());

    const auto [spinImage, spinOffset]
        = imageAndOffset(MainThreadSampler::frameText(reinterpret_cast<std::uintptr_t>(&spinUntilStopped)));
    QStringList frames;
    QStringList single;
    long spinsAtCapture = 0;
    g_stopSpinning = false;
    g_spins = 0;
    std::thread sampler([&] {
        // Not before the main thread is in the spin: started on a crowded
        // machine, this thread sampled it still inside the C library,
        // starting this one.
        while (spins() == 0) { }
        // The main thread may not be scheduled within the answer time on a
        // loaded machine; a few tries are enough.
        for (int attempt = 0; attempt < 200 && frames.isEmpty(); ++attempt)
            frames = MainThreadSampler::captureMainThreadStack(48);
        spinsAtCapture = spins();
        for (int attempt = 0; attempt < 200 && single.isEmpty(); ++attempt)
            single = MainThreadSampler::captureMainThreadStack(1);
        while (spins() < spinsAtCapture + 1000) { }
        __atomic_store_n(&g_stopSpinning, true, __ATOMIC_RELAXED);
    });
    spinUntilStopped();
    sampler.join();

    ASSERT_FALSE(frames.isEmpty());
    EXPECT_LE(frames.size(), 48);
    const auto [image, offset] = imageAndOffset(frames.first());
    EXPECT_EQ(image, spinImage);
    EXPECT_GE(offset, spinOffset);
    EXPECT_LT(offset, spinOffset + 256) << frames.join(QLatin1Char('\n')).toStdString();
    // The walk goes on into the test that called the spin.
    EXPECT_GE(frames.size(), 2) << frames.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(single.size(), 1);
    EXPECT_GT(spins(), spinsAtCapture);
}

TEST(MainThreadSampler, NamesUnknownAddresses)
{
    EXPECT_EQ(MainThreadSampler::frameText(0x10), QStringLiteral("??? 0x10"));
    // The C library's own strlen: a sanitizer build answers `&strlen` with its
    // interceptor, which lives in the sanitizer's library.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    void* libcStrlen = dlsym(libc, "strlen");
    dlclose(libc);
    ASSERT_NE(libcStrlen, nullptr);
    const auto [image, offset]
        = imageAndOffset(MainThreadSampler::frameText(reinterpret_cast<std::uintptr_t>(libcStrlen)));
    EXPECT_TRUE(image.startsWith(QStringLiteral("libc.so"))) << image.toStdString();
    EXPECT_GT(offset, 0u);
}

} // namespace
} // namespace corvane::test
