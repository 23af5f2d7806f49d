// Dictations longer than any one clip, through the real parts: the hotkey
// pressed and released on a private X server (XTest) and heard by the
// manager's keyboard tap, the private sound server's pipe microphone, the
// recorder, and the whisper model recognising the words while they are said.
#include "tests/app/dictation/RealDictationPipeline.h"

#include "app/dictation/DictationHotkeys.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "platform/power/SessionEvents.h"
#include "platform/x11/X11Keyboard.h"
#include "tests/support/ContinuousSpeech.h"
#include "tests/support/TestHome.h"
#include "tests/support/XvfbDisplay.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace corvane;
using namespace corvane::test;

namespace {

QString whisperModel() { return QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny"); }

class LongDictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(whisperModel() + QStringLiteral("/ggml-model.bin"))) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << "no whisper model in " << qPrintable(whisperModel()) << ": scripts/test.sh fetches it";
            GTEST_SKIP() << "no whisper model in " << qPrintable(whisperModel());
        }
        if (!x.skipReason().isEmpty())
            GTEST_SKIP() << qPrintable(x.skipReason());
        if (!daemon.skipReason().isEmpty())
            GTEST_SKIP() << qPrintable(daemon.skipReason());
        if (!ContinuousSpeech::available())
            GTEST_SKIP() << "pocketsphinx-testdata is not installed (scripts/deps.sh installs it)";
        UserDefaults::resetForTesting();
        RemoteLogger::Options o;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(), std::nullopt, o);
        keyboard = std::make_unique<X11KeyboardSystem>(x.name());
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = keyboard.get();
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        d.hidrawClassFolder = home.path();
        manager = std::make_unique<GlobalHotkeyManager>(d);
        hotkeys = std::make_unique<GlobalHotkeyDictation>(*manager);
        pipeline = std::make_unique<RealDictationPipeline>(home.path(), true, whisperModel(), QString(), hotkeys.get());
        ASSERT_TRUE(pipeline->speechService().whisperModelState().isReady());
        ASSERT_TRUE(pipeline->loadModel());
        pipeline->coordinator->setupHotkeys();
        ASSERT_TRUE(manager->isTapHealthy());
        pipeline->inserter.onInsert = [this](const QString& text) {
            if (release.isValid())
                releaseToTextMs = double(release.nsecsElapsed()) / 1e6;
            inserted = text;
        };
        // The grabs are placed from the tap's own connection; the first
        // synthesised keys could otherwise overtake them.
        RealDictationPipeline::waitFor([] { return false; }, 300);
    }

    void TearDown() override
    {
        pipeline.reset();
        hotkeys.reset();
        manager.reset();
    }

    enum class Style { hold, handsFree };

    // Option+Space held (or tapped on and off) around `speech` played into
    // the microphone; waits for the text at most `timeoutMs` after the stop.
    void dictate(Style style, const ContinuousSpeech& speech, int timeoutMs)
    {
        inserted.reset();
        release.invalidate();
        x.press(XK_Alt_L);
        x.press(XK_space);
        if (style == Style::handsFree) {
            x.release(XK_space);
            x.release(XK_Alt_L);
        }
        ASSERT_TRUE(RealDictationPipeline::waitFor([&] { return pipeline->microphone().isRecording(); }, 10000))
            << "the press started no recording";
        daemon.play(0, speech.pcm);
        ASSERT_TRUE(RealDictationPipeline::waitFor(
            [&] { return daemon.pendingSeconds(0) == 0; }, int(speech.seconds() * 1000) + 30000));
        // The last written samples still travel through the server.
        RealDictationPipeline::waitFor([] { return false; }, 300);
        EXPECT_TRUE(pipeline->microphone().isRecording()) << "the recording ended before the stop";
        release.start();
        if (style == Style::hold) {
            x.release(XK_space);
            x.release(XK_Alt_L);
        } else {
            x.chord({ XK_Alt_L, XK_space });
        }
        RealDictationPipeline::waitFor([&] { return inserted.has_value(); }, timeoutMs);
    }

    void expectText(const ContinuousSpeech& speech)
    {
        ASSERT_TRUE(inserted) << "no text " << ms(release) << " ms after the stop";
        // whisper-tiny mishears a few words where one clip runs into the next.
        EXPECT_LE(speech.wordErrorRate(*inserted), 0.35) << qPrintable(*inserted);
        ASSERT_EQ(pipeline->history->history().size(), 1);
        EXPECT_EQ(pipeline->history->history().back().text, *inserted);
        EXPECT_FALSE(pipeline->microphone().isRecording());
        std::fprintf(stderr, "%.1f s of speech: text %.0f ms after the stop\n", speech.seconds(), releaseToTextMs);
    }

    static qint64 ms(const QElapsedTimer& timer) { return timer.isValid() ? timer.elapsed() : -1; }

    XvfbDisplay x;
    PulseDaemon daemon;
    TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("hotkey-defaults.json")) };
    SessionEvents session;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<X11KeyboardSystem> keyboard;
    std::unique_ptr<GlobalHotkeyManager> manager;
    std::unique_ptr<GlobalHotkeyDictation> hotkeys;
    std::unique_ptr<RealDictationPipeline> pipeline;
    std::optional<QString> inserted;
    QElapsedTimer release;
    double releaseToTextMs = -1;
};

} // namespace

// Sixteen seconds of one reader going on, the hotkey held throughout: the
// release ends the dictation and its words are typed.
TEST_F(LongDictation, SixteenSecondsHeldEndWithTheirText)
{
    const ContinuousSpeech speech = ContinuousSpeech::atLeast(16, 0, { "0870", "0880", "0920" });
    ASSERT_GE(speech.seconds(), 16.0);
    dictate(Style::hold, speech, 60000);
    expectText(speech);
}

// The same hands-free: a tap starts it, the next tap ends it.
TEST_F(LongDictation, SixteenSecondsHandsFreeEndWithTheirText)
{
    const ContinuousSpeech speech = ContinuousSpeech::atLeast(16, 0, { "0920", "0870", "0880" });
    ASSERT_GE(speech.seconds(), 16.0);
    dictate(Style::handsFree, speech, 60000);
    expectText(speech);
}

// A minute and three minutes of speech: played in real time, so they run
// only when CORVANE_LONG_DICTATION is set (scripts/test.sh leaves it unset).
TEST_F(LongDictation, AMinuteAndThreeMinutesEndWithTheirText)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_LONG_DICTATION"))
        GTEST_SKIP() << "set CORVANE_LONG_DICTATION=1 to dictate for a minute and for three";
    for (const double seconds : { 60.0, 180.0 }) {
        SCOPED_TRACE(seconds);
        pipeline->history->clearHistory();
        const ContinuousSpeech speech = ContinuousSpeech::atLeast(seconds);
        // Past two minutes the recorded file is recognised after the stop.
        dictate(seconds > 100 ? Style::handsFree : Style::hold, speech, seconds > 100 ? 600000 : 120000);
        expectText(speech);
        if (HasFatalFailure())
            return;
    }
}
