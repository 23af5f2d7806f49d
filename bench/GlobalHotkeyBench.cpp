// The global hotkeys.
//
// processKeyEvent: the matcher on the listener thread for one key event,
// an ordinary key (every keystroke of the desktop passes through it) and
// the dictation hotkey's press and release (which queue main-thread work).
//
// keyPressToRecordingStart: on a private X server, from an XTest press of
// Option+Space to `onRecordingStart` running on the main thread; reports
// the median, p99 and worst of 300 presses (skipped with the reason when
// Xvfb is missing).
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"
#include "platform/x11/X11Keyboard.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeKeyboard.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace corvane;

// A manager as the application builds it, on the given keyboard.
struct Hotkeys {
    explicit Hotkeys(KeyboardSystem& keyboard, const HotkeyConfig& hotkey)
    {
        UserDefaults::resetForTesting();
        hotkey.store(defaults, QString::fromLatin1(HotkeyConfig::dictationKey));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = &keyboard;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        d.hidrawClassFolder = dir.path();
        manager = std::make_unique<GlobalHotkeyManager>(d);
    }

    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(QStringLiteral("defaults.json")) };
    test::FakeClock clock;
    SessionEvents session;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<GlobalHotkeyManager> manager;
};

void processKeyEvent(benchmark::State& state)
{
    test::FakeKeyboardSystem keyboard;
    Hotkeys h(keyboard, HotkeyConfig::defaultDictation());
    const bool hotkey = state.range(0) == 1;
    const HotkeyKeyEvent events[2] = {
        { HotkeyKeyEvent::keyDown, hotkey ? std::uint16_t(49) : std::uint16_t(0), HotkeyConfig::option, false },
        { HotkeyKeyEvent::keyUp, hotkey ? std::uint16_t(49) : std::uint16_t(0), HotkeyConfig::option, false },
    };
    long long n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.manager->processKeyEvent(events[n & 1]));
        if ((++n & 1023) == 0) {
            // The queued press logic runs on the main thread, not here.
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(n);
}

void keyPressToRecordingStart(benchmark::State& state)
{
    test::XvfbDisplay x;
    if (!x.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(x.skipReason()));
        return;
    }
    X11KeyboardSystem keyboard(x.name());
    // Hold mode: every press starts, every release stops, no cooldown.
    Hotkeys h(keyboard, { 49, HotkeyConfig::option, DictationHotkeyMode::hold });
    std::chrono::steady_clock::time_point started;
    std::vector<double> ms;
    bool recording = false;
    h.manager->onRecordingStart = [&] {
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        recording = true;
    };
    h.manager->onRecordingStop = [&] { recording = false; };
    h.manager->ensureListening(QStringLiteral("benchmark"));
    if (!h.manager->isTapHealthy()) {
        state.SkipWithError("the hotkey could not be grabbed");
        return;
    }
    const auto waitFor = [](auto done) {
        const QDeadlineTimer deadline(2000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return done();
    };
    for (auto _ : state) {
        x.press(XK_Alt_L);
        started = std::chrono::steady_clock::now();
        x.press(XK_space);
        if (!waitFor([&] { return recording; })) {
            state.SkipWithError(qPrintable(QStringLiteral("press %1 never started a recording").arg(ms.size() + 1)));
            return;
        }
        x.release(XK_space);
        x.release(XK_Alt_L);
        waitFor([&] { return !recording; });
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    state.counters["max_ms"] = ms.back();
}

} // namespace

BENCHMARK(processKeyEvent)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(keyPressToRecordingStart)->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("io.velbor.*=false\nio.velbor.*.critical=true"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
