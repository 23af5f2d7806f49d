// A speech model load that nobody awaits any more when the application
// quits (its pane or service went first): the recognizer's thread must not
// outlive the application, or it builds a decoder while the process tears
// down what the engine uses.

#include "app/transcription/models/SpeechRecognizer.h"
#include "app/transcription/models/LiveRecognition.h"
#include "core/async/CancellationError.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>

namespace corvane {
namespace {

const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

// Whether a thread of this process carries the recognizer's name.
bool speechThreadRunning()
{
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "cv.speech")
            return true;
    }
    return false;
}

// Added before any recognizer, so it runs after the recognizers' own
// routine as the application goes (the last added runs first).
// A thread whose QThread has finished still leaves the task list a moment
// later; one still building its decoder would stay for good.
void failIfASpeechThreadOutlivesTheApplication()
{
    QDeadlineTimer deadline(3000);
    while (speechThreadRunning()) {
        if (deadline.hasExpired())
            std::_Exit(3);
        QThread::msleep(5);
    }
}

TEST(SpeechRecognizerExit, DISABLED_ALoadNobodyAwaitsChild)
{
    qAddPostRoutine(&failIfASpeechThreadOutlivesTheApplication);
    {
        // Dropped while the decoder is being built.
        QCoro::Task<std::shared_ptr<SpeechRecognizer>> loading = SpeechRecognizer::load(kModelFolder);
    }
    // Its thread names itself once it runs.
    QDeadlineTimer deadline(5000);
    while (!speechThreadRunning() && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_TRUE(speechThreadRunning());
}

TEST(SpeechRecognizerExit, ALoadNobodyAwaitsEndsWithTheApplication)
{
    if (!QFile::exists(kModelFolder))
        GTEST_SKIP() << "no installed speech model";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=SpeechRecognizerExit.DISABLED_ALoadNobodyAwaitsChild") });
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// An engine that fails in the ways a real one can: what it throws is set
// per call; it recognises "ok" otherwise.
class ThrowingEngine final : public SpeechEngine {
public:
    std::function<void()> fail;
    bool isNeural() const override { return false; }
    RecognitionResult recognize(std::span<const qint16>, const CancellationToken&, const std::optional<QString>&,
        const RecognitionProgress&) override
    {
        failIfAsked();
        return { QStringLiteral("ok"), std::nullopt };
    }
    std::optional<RecognitionResult> recognizeLive(LiveRecognition&, const std::optional<QString>&) override
    {
        failIfAsked();
        return RecognitionResult { QStringLiteral("ok"), std::nullopt };
    }
    void close() override { }

private:
    void failIfAsked()
    {
        if (auto once = std::exchange(fail, {}))
            once();
    }
};

// Whatever an engine throws on the recognizer's thread reaches the caller
// as an error it can show, and the recognizer goes on working; the engine's
// own errors and a cancellation keep their kind.
TEST(SpeechRecognizerErrors, AnythingAnEngineThrowsIsAClearErrorAndTheRecognizerGoesOn)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* contains; // in the SpeechEngineError's text; none: not one
    };
    const Case cases[] = {
        { "length", [] { throw std::length_error("vector::_M_default_append"); }, "vector::_M_default_append" },
        { "logic", [] { throw std::logic_error("basic_string: construction from null"); }, "construction from null" },
        { "memory", [] { throw std::bad_alloc(); }, "bad_alloc" },
        { "runtime", [] { throw std::runtime_error("ggml graph"); }, "ggml graph" },
        { "not an exception", [] { throw 42; }, "unknown" },
        { "engine's own", [] { throw SpeechEngineError::invalidAudioData(); }, "at least 1 second" },
    };
    auto* engine = new ThrowingEngine;
    std::shared_ptr<SpeechRecognizer> recognizer = test::runTask(SpeechRecognizer::load(
        QStringLiteral("/nowhere"), [engine](const QString&) { return std::unique_ptr<SpeechEngine>(engine); }));
    for (const Case& c : cases) {
        engine->fail = c.fail;
        try {
            test::runTask(recognizer->transcribe(std::vector<qint16>(16000)));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SpeechEngineError& error) {
            EXPECT_TRUE(error.description().contains(QLatin1String(c.contains)))
                << c.name << ": " << qPrintable(error.description());
        }
        EXPECT_EQ(test::runTask(recognizer->transcribe(std::vector<qint16>(16000))).text, "ok") << c.name;
    }
    // The engine's own kind of error is kept for the callers that pad short
    // audio.
    engine->fail = [] { throw SpeechEngineError::invalidAudioData(); };
    try {
        test::runTask(recognizer->transcribe(std::vector<qint16>(16000)));
    } catch (const SpeechEngineError& error) {
        EXPECT_EQ(error.kind(), SpeechEngineError::Case::invalidAudioData);
    }
    engine->fail = [] { throw CancellationError(); };
    EXPECT_THROW(test::runTask(recognizer->transcribe(std::vector<qint16>(16000))), CancellationError);
    // A live utterance and other work on the thread alike.
    engine->fail = [] { throw std::length_error("live"); };
    EXPECT_THROW(test::runTask(recognizer->transcribeLive(std::make_shared<LiveRecognition>())), SpeechEngineError);
    EXPECT_THROW(test::runTask(recognizer->run([] { throw std::out_of_range("map::at"); })), SpeechEngineError);
    EXPECT_EQ(test::runTask(recognizer->transcribeLive(std::make_shared<LiveRecognition>()))->text, "ok");
    test::runTask(recognizer->cleanup());
}

// An engine that notes what it is asked, in order; the recognition numbered
// `failAt` fails.
class NotingEngine final : public SpeechEngine {
public:
    QStringList calls; // written on the recognizer's thread, read after a task
    int failAt = -1;
    bool isNeural() const override { return true; }
    RecognitionResult recognize(std::span<const qint16>, const CancellationToken&, const std::optional<QString>&,
        const RecognitionProgress&) override
    {
        calls.append(QStringLiteral("recognize"));
        if (failAt >= 0 && calls.count(QStringLiteral("recognize")) == failAt + 1)
            throw SpeechEngineError(QStringLiteral("the window failed"));
        return { QStringLiteral("ok"), std::nullopt };
    }
    void keepWorkingMemory(bool keep) override
    {
        calls.append(keep ? QStringLiteral("keep") : QStringLiteral("let go"));
    }
    std::optional<RecognitionResult> recognizeLive(LiveRecognition&, const std::optional<QString>&) override
    {
        return std::nullopt;
    }
    void close() override { }
};

// A file, or held samples, longer than one window is recognised window by
// window with the engine's working memory kept from one to the next, and let
// go of after the last, or after a window that fails; audio of one window
// keeps nothing.
TEST(SpeechRecognizerWindows, TheWindowsOfOneFileShareTheEnginesWorkingMemory)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 70 s of bursts with a quiet second between them: three windows.
    const auto sample
        = [](qint64 frame) { return (frame / 16000) % 5 == 4 ? 0.0 : 0.3 * std::sin(double(frame) * 0.05); };
    const QString path = folder.path() + QStringLiteral("/long.wav");
    test::writeWav(path, 16000, 1, 70 * 16000, [&sample](qint64 frame, int) { return sample(frame); });
    std::vector<qint16> samples(70 * 16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(sample(qint64(i)) * 32767);

    auto* engine = new NotingEngine;
    std::shared_ptr<SpeechRecognizer> recognizer = test::runTask(SpeechRecognizer::load(
        QStringLiteral("/nowhere"), [engine](const QString&) { return std::unique_ptr<SpeechEngine>(engine); }));
    const std::function<void()> file = [&] { test::runTask(recognizer->transcribeFile(path)); };
    const std::function<void()> held = [&] { test::runTask(recognizer->transcribe(samples)); };
    const std::function<void()> oneWindow = [&] { test::runTask(recognizer->transcribe(std::vector<qint16>(16000))); };
    struct Case {
        const char* name;
        const std::function<void()>& run;
        int failAt;
        const char* calls;
    };
    const Case cases[] = {
        { "a file", file, -1, "keep, recognize, recognize, recognize, let go" },
        { "held samples", held, -1, "keep, recognize, recognize, recognize, let go" },
        { "a file whose second window fails", file, 1, "keep, recognize, recognize, let go" },
        { "held samples whose second window fails", held, 1, "keep, recognize, recognize, let go" },
        { "one window", oneWindow, -1, "recognize" },
    };
    for (const Case& c : cases) {
        engine->calls.clear();
        engine->failAt = c.failAt;
        if (c.failAt >= 0)
            EXPECT_THROW(c.run(), SpeechEngineError) << c.name;
        else
            c.run();
        EXPECT_EQ(engine->calls.join(QStringLiteral(", ")).toStdString(), c.calls) << c.name;
    }
    test::runTask(recognizer->cleanup());
}

TEST(SpeechRecognizerErrors, ALoadThatThrowsAnythingIsAClearError)
{
    const std::pair<const char*, std::function<std::unique_ptr<SpeechEngine>(const QString&)>> loaders[] = {
        { "negative tensor shape",
            [](const QString&) -> std::unique_ptr<SpeechEngine> {
                throw std::length_error("cannot create std::vector larger than max_size()");
            } },
        { "no memory", [](const QString&) -> std::unique_ptr<SpeechEngine> { throw std::bad_alloc(); } },
        { "nothing", [](const QString&) { return std::unique_ptr<SpeechEngine>(); } },
    };
    for (const auto& [name, loader] : loaders)
        EXPECT_THROW(test::runTask(SpeechRecognizer::load(QStringLiteral("/nowhere"), loader)), SpeechEngineError)
            << name;
}

} // namespace
} // namespace corvane
