/*
 * Plays recorded speech into a Pulse daemon as microphone input and follows it through the
 * coordinator, the recognizer and the inserter to the history. Tests compare what was inserted
 * with what was stored, and check the words loosely, since a real model may mishear some. Each
 * test makes its home folder and daemon first, and resets the user defaults before building a
 * pipeline. A missing daemon or model skips a test, but on CI a missing whisper model is a
 * failure.
 */
#include "tests/app/dictation/RealDictationPipeline.h"

#include "tests/support/TestHome.h"
#include "tests/support/TmpfsMount.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

TEST(RealDictation, SpokenWordsFromTheMicrophoneReachTheInserter)
{
    // Declared first and so destroyed last: the pipeline goes before the daemon, and both go
    // before the folder whose path the pipeline was given.
    TestHome home;
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    if (!QFileInfo::exists(PulseDaemon::speechClip()) || !QFileInfo::exists(RealDictationPipeline::modelFolder))
        GTEST_SKIP() << "pocketsphinx-testdata or pocketsphinx-en-us is not installed (scripts/deps.sh installs them)";
    UserDefaults::resetForTesting();
    RealDictationPipeline pipeline(home.path());
    DictationReplacementRule rule;
    rule.from = QStringLiteral("disposed");
    rule.to = QStringLiteral("DISPOSED");
    // The rule differs from the spoken word only in case, so the output shows whether the
    // replacement ran without changing the number of words.
    pipeline.rules->setRules({ rule });
    pipeline.rules->saveRules();
    ASSERT_TRUE(pipeline.loadModel());

    // "he was not an ill disposed young man"
    const auto run = pipeline.dictate(daemon, PulseDaemon::wavSamples(PulseDaemon::speechClip()));
    ASSERT_TRUE(run.text);
    // Splitting at non-word characters leaves an empty piece after a final full stop, which must
    // not count: "young man." gives two words.
    const QStringList words = run.text->split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
    // Four of the clip's eight words are enough, which leaves room for misheard ones.
    EXPECT_GE(words.size(), 4) << qPrintable(*run.text);
    // The comparison is case sensitive. It fails only when "disposed" is present and "DISPOSED" is
    // not, so a recognizer that misheard the word altogether does not fail the replacement check.
    EXPECT_TRUE(run.text->contains(QStringLiteral("DISPOSED")) || !run.text->contains(QStringLiteral("disposed")));
    // An assertion that stops the test, because the lines below index the first record.
    ASSERT_EQ(pipeline.history->history().size(), 1);
    EXPECT_EQ(pipeline.history->history()[0].text, *run.text);
    EXPECT_TRUE(pipeline.history->history()[0].wasInjected);
    // Catches a recording that was cut short even when enough words were recognised from it.
    EXPECT_GT(*pipeline.history->history()[0].audioDurationSec, 2.5);
}

// A dictation cancelled while its words are being decoded: nothing reaches
// the inserter, the recognizer lets go of the model, and the next dictation
// is recognised as usual.
TEST(RealDictation, CancelWhileDecodingLeavesNoTextAndFreesTheRecognizer)
{
    TestHome home;
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    if (!QFileInfo::exists(PulseDaemon::speechClip()) || !QFileInfo::exists(RealDictationPipeline::modelFolder))
        GTEST_SKIP() << "pocketsphinx-testdata or pocketsphinx-en-us is not installed (scripts/deps.sh installs them)";
    UserDefaults::resetForTesting();
    RealDictationPipeline pipeline(home.path());
    ASSERT_TRUE(pipeline.loadModel());
    // Optional, so that an insertion of empty text would still be told apart from no insertion.
    std::optional<QString> inserted;
    pipeline.inserter.onInsert = [&](const QString& text) { inserted = text; };

    pipeline.coordinator->startDictation(QStringLiteral("hotkey"));
    // Starting is asynchronous. Playing the clip before the microphone records would lose its
    // first words.
    ASSERT_TRUE(RealDictationPipeline::waitFor([&] { return pipeline.microphone().isRecording(); }, 5000));
    // The live utterance holds the model while the user speaks.
    EXPECT_FALSE(pipeline.speechService().asrRuntime().users().isEmpty());
    daemon.play(0, PulseDaemon::wavSamples(PulseDaemon::speechClip()));
    // Cancels with less than a second of the clip still queued, so most of the speech has already
    // gone in by then.
    RealDictationPipeline::waitFor([&] { return daemon.pendingSeconds(0) < 1.0; }, 10000);
    pipeline.coordinator->cancelDictation();
    // The recognizer lets go some time after cancelDictation returns, so the test polls for an
    // empty user list instead of checking it once.
    EXPECT_TRUE(
        RealDictationPipeline::waitFor([&] { return pipeline.speechService().asrRuntime().users().isEmpty(); }, 5000));
    // The condition is never true, so this runs the event loop for the full 300 ms. Without it the
    // two checks below could pass simply because a late insertion had not arrived yet.
    RealDictationPipeline::waitFor([] { return false; }, 300);
    EXPECT_FALSE(inserted);
    EXPECT_TRUE(pipeline.history->history().isEmpty());
    // The callback refers to the local `inserted`, which is declared after the pipeline and so
    // destroyed before it.
    pipeline.inserter.onInsert = nullptr;
    // Whatever was left of the clip drains before the next dictation.
    RealDictationPipeline::waitFor([&] { return daemon.pendingSeconds(0) == 0; }, 10000);

    const auto run = pipeline.dictate(daemon, PulseDaemon::wavSamples(PulseDaemon::speechClip()));
    ASSERT_TRUE(run.text);
    EXPECT_GE(run.text->split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts).size(), 4)
        << qPrintable(*run.text);
}

// The same through the whisper model from the hub (fetched once per build
// folder by scripts/test.sh): the words at release, written as a sentence.
TEST(RealDictation, TheWhisperModelWritesTheSpokenSentence)
{
    const QString model = QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny");
    if (!QFileInfo::exists(model + QStringLiteral("/ggml-model.bin"))) {
        // On CI a missing model fails the test, since a skip there could go unnoticed. FAIL
        // returns from the test, so the skip below is for other machines.
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "no whisper model in " << qPrintable(model) << ": scripts/test.sh fetches it";
        GTEST_SKIP() << "no whisper model in " << qPrintable(model);
    }
    TestHome home;
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    UserDefaults::resetForTesting();
    RealDictationPipeline pipeline(home.path(), true, model);
    // Checked before loadModel: the pipeline must find the model folder usable as soon as it is
    // built.
    ASSERT_TRUE(pipeline.speechService().whisperModelState().isReady());
    ASSERT_TRUE(pipeline.loadModel());

    const auto run = pipeline.dictate(daemon, PulseDaemon::wavSamples(PulseDaemon::speechClip()));
    ASSERT_TRUE(run.text);
    // Everything except letters and apostrophes separates words, so "ill-disposed" counts as "ill"
    // and "disposed", and the lower case makes a capital at the start harmless.
    const QStringList heard
        = run.text->toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    int found = 0;
    // Each expected word counts once however often it was heard, so the highest total is 8 and the
    // limit of 7 forgives one mistake, such as "a" heard for "an".
    for (const char* word : { "he", "was", "not", "an", "ill", "disposed", "young", "man" })
        found += heard.contains(QLatin1String(word)) ? 1 : 0;
    EXPECT_GE(found, 7) << qPrintable(*run.text);
    EXPECT_TRUE(run.text->front().isUpper()) << qPrintable(*run.text);
    ASSERT_EQ(pipeline.history->history().size(), 1);
    EXPECT_EQ(pipeline.history->history()[0].text, *run.text);
}

// A dictation started the moment the one before stops, while that one's
// words are still being decoded: each text reaches the field once, in
// order, and is the words of its own recording, never those of the other.
TEST(RealDictation, ADictationStartedWhileTheLastIsDecodedGetsItsOwnText)
{
    const QString model = QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny");
    if (!QFileInfo::exists(model + QStringLiteral("/ggml-model.bin"))) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "no whisper model in " << qPrintable(model) << ": scripts/test.sh fetches it";
        GTEST_SKIP() << "no whisper model in " << qPrintable(model);
    }
    TestHome home;
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    UserDefaults::resetForTesting();
    RealDictationPipeline pipeline(home.path(), true, model);
    ASSERT_TRUE(pipeline.loadModel());
    // The second clip is looked up in the folder of the first.
    const QString librivox = QFileInfo(PulseDaemon::speechClip()).path();
    // "he was not an ill disposed young man", then "unless to be rather cold
    // hearted and rather selfish is to be ill disposed".
    const QByteArray first = PulseDaemon::wavSamples(PulseDaemon::speechClip());
    const QByteArray second
        = PulseDaemon::wavSamples(librivox + QStringLiteral("/sense_and_sensibility_01_austen_64kb-0890.wav"));
    DictationCoordinator& coordinator = *pipeline.coordinator;
    DictationMicrophone& microphone = pipeline.microphone();
    // Leaves the microphone recording when it returns; stopping is up to the caller. The last 250
    // ms let the end of the clip travel from the daemon into the recording after the queue is
    // empty.
    const auto speak = [&](const QByteArray& pcm) {
        coordinator.startDictation(QStringLiteral("hotkey"));
        EXPECT_TRUE(RealDictationPipeline::waitFor([&] { return microphone.isRecording(); }, 5000));
        daemon.play(0, pcm);
        RealDictationPipeline::waitFor([&] { return daemon.pendingSeconds(0) == 0; }, 30000);
        RealDictationPipeline::waitFor([] { return false; }, 250);
    };
    // The flag is passed as a shared pointer by value, so the coroutine's frame keeps it alive
    // even if a failed assertion ends the test while the stop is still under way.
    const auto stop = [](DictationCoordinator& c, std::shared_ptr<bool> finished) -> QCoro::Task<> {
        QCoro::Task<> stopping = c.stopDictation();
        co_await stopping;
        *finished = true;
    };

    speak(first);
    auto firstDone = std::make_shared<bool>(false);
    // A QCoro task starts running when it is called, so the stop is under way here while the test
    // goes on without waiting for its text.
    [[maybe_unused]] QCoro::Task<> stoppingFirst = stop(coordinator, firstDone);
    // Waits only for the microphone to be free, not for `firstDone`. Waiting for the flag would
    // let the first decoding finish and remove the overlap under test.
    ASSERT_TRUE(RealDictationPipeline::waitFor([&] { return !microphone.isRecording(); }, 5000));
    speak(second);
    auto secondDone = std::make_shared<bool>(false);
    [[maybe_unused]] QCoro::Task<> stoppingSecond = stop(coordinator, secondDone);
    ASSERT_TRUE(RealDictationPipeline::waitFor([&] { return *firstDone && *secondDone; }, 60000));

    // Exactly two: a text inserted twice or lost fails here, before the list is indexed.
    ASSERT_EQ(pipeline.inserter.inserted.size(), 2) << qPrintable(pipeline.inserter.inserted.join(" | "));
    const auto words = [](const QString& text) {
        return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    };
    const QStringList heardFirst = words(pipeline.inserter.inserted[0]);
    const QStringList heardSecond = words(pipeline.inserter.inserted[1]);
    // The marker words each occur in one clip only. "ill" and "disposed" are spoken in both, so
    // they could not show which recording a text came from.
    EXPECT_TRUE(heardFirst.contains("young") && heardFirst.contains("man")) << qPrintable(heardFirst.join(' '));
    EXPECT_FALSE(heardFirst.contains("selfish") || heardFirst.contains("unless")) << qPrintable(heardFirst.join(' '));
    EXPECT_TRUE(heardSecond.contains("selfish") || heardSecond.contains("hearted"))
        << qPrintable(heardSecond.join(' '));
    EXPECT_FALSE(heardSecond.contains("young") || heardSecond.contains("man")) << qPrintable(heardSecond.join(' '));
    const QList<DictationRecord> history = pipeline.history->history();
    ASSERT_EQ(history.size(), 2);
    // Both lists are sorted before they are compared, so the order of the history does not matter,
    // only that it holds the same two texts.
    QStringList recorded { history[0].text, history[1].text };
    QStringList typed = pipeline.inserter.inserted;
    recorded.sort();
    typed.sort();
    EXPECT_EQ(recorded, typed);
}

// A dictation on a full disk: the recording's file cannot be made, or the
// disk fills while the words are spoken. The words were heard as they came,
// so they are recognised from memory and typed, kept in the history, and the
// user is told once that the recording itself was not kept.
TEST(RealDictation, ADictationOnAFullDiskIsRecognisedFromMemoryAndTyped)
{
    TestHome home;
    PulseDaemon daemon;
    if (!daemon.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(daemon.skipReason());
    if (!QFileInfo::exists(PulseDaemon::speechClip()) || !QFileInfo::exists(RealDictationPipeline::modelFolder))
        GTEST_SKIP() << "pocketsphinx-testdata or pocketsphinx-en-us is not installed (scripts/deps.sh installs them)";
    struct Case {
        const char* name;
        qint64 roomBytes; // left free once the disk is filled
    };
    // With 0 the disk stays completely full. With 8 KiB the recording can begin, but the space
    // runs out during the clip.
    for (const Case& c : { Case { "no room for the file", 0 }, Case { "full while it is spoken", 8 * 1024 } }) {
        SCOPED_TRACE(c.name);
        // The size is part of the folder name, giving "recordings-0" and "recordings-8192", so the
        // two cases never share a mount point.
        TmpfsMount disk(home.path() + QStringLiteral("/recordings-") + QString::number(c.roomBytes), 512 * 1024);
        if (!disk.isMounted())
            GTEST_SKIP() << "a small file system cannot be mounted here: " << qPrintable(disk.failure());
        ASSERT_TRUE(disk.fill());
        // Shortening the filler file hands back exactly the room the case asks for.
        if (c.roomBytes > 0) {
            QFile filler(disk.folder() + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.resize(filler.size() - c.roomBytes));
        }
        UserDefaults::resetForTesting();
        // A folder of its own for each case, as each expects exactly one record in its history.
        const QString own = home.path() + QStringLiteral("/dictation-") + QString::number(c.roomBytes);
        ASSERT_TRUE(QDir().mkpath(own));
        // Only the recordings go to the full disk. The pipeline's own folder lies outside it, so
        // the history can still be written.
        RealDictationPipeline pipeline(own, true, {}, disk.folder());
        ASSERT_TRUE(pipeline.loadModel());

        // "he was not an ill disposed young man"
        const auto run = pipeline.dictate(daemon, PulseDaemon::wavSamples(PulseDaemon::speechClip()));
        // Shows that the disk really did run out. Without this the test could pass on an ordinary
        // recording.
        EXPECT_TRUE(pipeline.microphone().lastRecordingLostAudio());
        ASSERT_TRUE(run.text) << "nothing was typed";
        const QStringList words = run.text->split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
        EXPECT_GE(words.size(), 4) << qPrintable(*run.text);
        ASSERT_EQ(pipeline.history->history().size(), 1);
        EXPECT_EQ(pipeline.history->history()[0].text, *run.text);
        // Read after the dictation has ended, so the notice must still be on show then.
        const DictationPillState shown = pipeline.coordinator->overlayController().pillState();
        EXPECT_EQ(shown.kind, DictationPillState::Kind::notice);
        EXPECT_TRUE(shown.message.contains(QStringLiteral("recording could not be saved")))
            << qPrintable(shown.message);
    }
}
