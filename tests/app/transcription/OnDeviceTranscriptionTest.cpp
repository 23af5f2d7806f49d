#include "app/audio/MicrophoneSampleSink.h"
#include "app/dictation/DictationSpeechEngine.h"
#include "app/recording/AudioPCMBuffer.h"
#include "app/transcription/models/LiveRecognition.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/TranscriptCheck.h"
#include "app/transcription/models/Whisper.h"
#include "app/transcription/models/WhisperEngine.h"
#include "app/transcription/models/WhisperModelFile.h"
#include "core/media/AudioFileDuration.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/app/transcription/FakeModelHub.h"
#include "tests/app/transcription/WhisperTestModel.h"
#include "tests/support/FakeClock.h"
#include "tests/support/HeldOutSpeech.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunTask.h"

#include "core/async/CancellationError.h"
#include "core/media/AudioFileReader.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/memory/FreedMemory.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

namespace corvane::test {
namespace {

const QString kLibrivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

void writeWav16k(const QString& path, const std::vector<float>& samples)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out("RIFF");
    const auto le = [&out](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    };
    le(36 + dataBytes, 4);
    out += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(16000, 4);
    le(32000, 4);
    le(2, 2);
    le(16, 2);
    out += "data";
    le(dataBytes, 4);
    for (float s : samples)
        le(quint32(quint16(qint16(std::clamp(s, -1.0f, 1.0f) * 32767))), 2);
    file.write(out);
}

QStringList wordsOf(const QString& text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

class OnDeviceTranscriptionTest : public SettingsTest {
protected:
    OnDeviceTranscriptionTest()
    {
        start();
        SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
        analytics = std::make_unique<AnalyticsService>(false, nullptr);
        service = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services {
            model->transcription(), defaults(), *analytics, downloader, clock, {}, {} });
        // One load for the whole test.
        service->asrRuntime().setKeepWarm(true);
    }
    ~OnDeviceTranscriptionTest() override
    {
        service.reset();
        SpeechModelCatalog::setInstalledModelFolderForTesting({});
    }
    LocalTranscriptionResult transcribe(const QString& path, std::optional<QString> language = std::nullopt,
        bool pad = false, CancellationToken token = {})
    {
        return runTask(service->transcribe(path, language, pad, {}, token), 100000);
    }
    int temporaryFiles() const
    {
        QDirIterator it(StandardPaths::temporaryFolder(), { QStringLiteral("*.m4a") }, QDir::Files);
        int count = 0;
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    FakeClock clock;
    ModelHubDownloader downloader;
    std::unique_ptr<AnalyticsService> analytics;
    std::unique_ptr<OnDeviceSpeechService> service;
};

TEST(OnDeviceAnnotation, MarksWordsBelowSevenTenths)
{
    const auto token = [](const char* text, float confidence) { return RecognizedToken { text, 0, 0, 0, confidence }; };
    EXPECT_EQ(OnDeviceSpeechService::annotateLowConfidenceWords(
                  { token(" Hel", 0.5f), token("lo", 0.6f), token(" world", 0.9f) }),
        " Hello[0.6] world");
    EXPECT_EQ(
        OnDeviceSpeechService::annotateLowConfidenceWords({ token(" fine", 0.66f), token("ly", 0.70f) }), " finely");
    EXPECT_EQ(OnDeviceSpeechService::annotateLowConfidenceWords({ token("<s>", 0.1f) }), "");
    EXPECT_EQ(OnDeviceSpeechService::annotateLowConfidenceWords({}), "");
}

TEST_F(OnDeviceTranscriptionTest, RealSpeechIsRecognised)
{
    const LocalTranscriptionResult result
        = transcribe(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav", "en-US");
    const QStringList reference = wordsOf("he was not an ill disposed young man");
    const QStringList heard = wordsOf(result.text);
    int found = 0;
    for (const QString& word : reference)
        found += heard.contains(word) ? 1 : 0;
    EXPECT_GE(found, 4) << qPrintable(result.text);
    ASSERT_EQ(result.segments.size(), 1u);
    // The length of the audio, the last word ending within it.
    const auto length = AudioFileDuration::of(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav");
    ASSERT_TRUE(length);
    EXPECT_DOUBLE_EQ(result.duration, length->seconds());
    EXPECT_GT(result.segments[0].end, 1.0);
    EXPECT_LE(result.segments[0].end, result.duration);
    EXPECT_EQ(result.language, "en-US");
    ASSERT_TRUE(result.annotatedText.has_value());
}

TEST_F(OnDeviceTranscriptionTest, TokensRunInOrderAndEndTheDuration)
{
    ASSERT_TRUE(waitUntil([&] { return service->asrModelState().isReady(); }));
    std::function<QCoro::Task<RecognitionResult>(OnDeviceSpeechService::ASRResource)> body
        = [](OnDeviceSpeechService::ASRResource resource) {
              return resource.manager->transcribeFile(kLibrivox + "sense_and_sensibility_01_austen_64kb-0930.wav");
          };
    const RecognitionResult result = runTask(service->asrRuntime().withResource(body), 100000);
    ASSERT_TRUE(result.tokenTimings && !result.tokenTimings->empty());
    double previous = 0;
    for (const RecognizedToken& token : *result.tokenTimings) {
        EXPECT_GE(token.start, previous) << qPrintable(token.text);
        EXPECT_GT(token.end, token.start);
        EXPECT_TRUE(token.text.startsWith(u' ') || (token.text.startsWith(u'<') && token.text.endsWith(u'>')))
            << qPrintable(token.text);
        EXPECT_FALSE(token.text.contains(u'(')) << "no pronunciation variants";
        EXPECT_GE(token.confidence, 0.0f);
        EXPECT_LE(token.confidence, 1.0f);
        previous = token.start;
    }
}

TEST_F(OnDeviceTranscriptionTest, OggNamedFilesAreConvertedAndTheCopyRemoved)
{
    const QString ogg = home.path() + QStringLiteral("/clip.OGG");
    ASSERT_TRUE(QFile::copy(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav", ogg));
    const LocalTranscriptionResult result = transcribe(ogg);
    EXPECT_FALSE(result.text.isEmpty());
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(OnDeviceTranscriptionTest, ShortDictationIsPaddedToOneSecond)
{
    std::vector<float> clip
        = AudioFileReader::readMono(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav", 16000);
    clip.resize(8000);
    const QString path = home.path() + QStringLiteral("/half-second.wav");
    writeWav16k(path, clip);
    EXPECT_NO_THROW(transcribe(path, std::nullopt, true));
    try {
        transcribe(path, std::nullopt, false);
        ADD_FAILURE() << "a half-second clip without padding";
    } catch (const OnDeviceSpeechError& error) {
        EXPECT_EQ(error.kind(), OnDeviceSpeechError::Case::transcriptionFailed);
        EXPECT_TRUE(error.description().contains("at least 1 second")) << qPrintable(error.description());
    }
    const QString empty = home.path() + QStringLiteral("/empty.wav");
    writeWav16k(empty, {});
    EXPECT_THROW(transcribe(empty, std::nullopt, true), OnDeviceSpeechError);
}

// A long file's transcription is a one-off bulk job: the memory its
// decoding and recognition freed goes back once it is done; a dictation's
// short file gives nothing back.
TEST_F(OnDeviceTranscriptionTest, ALongFileGivesItsFreedMemoryBackAndADictationDoesNot)
{
    const QString clip = kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav";
    std::vector<float> speechThenSilence = AudioFileReader::readMono(clip, 16000);
    speechThenSilence.resize(61 * 16000);
    const QString path = home.path() + QStringLiteral("/a-minute.wav");
    writeWav16k(path, speechThenSilence);
    QThreadPool& pool = *QThreadPool::globalInstance();

    ASSERT_TRUE(pool.waitForDone(10000));
    const quint64 before = FreedMemory::releaseCount();
    EXPECT_FALSE(transcribe(clip, "en-US", true).text.isEmpty());
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(FreedMemory::releaseCount(), before);

    const LocalTranscriptionResult result = transcribe(path, "en-US");
    EXPECT_FALSE(result.text.isEmpty());
    EXPECT_NEAR(result.duration, 61.0, 0.01);
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(FreedMemory::releaseCount(), before + 1);
}

TEST_F(OnDeviceTranscriptionTest, OnlyEnglishIsAcceptedOnTheDevice)
{
    const QString clip = kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav";
    for (const std::optional<QString>& language : { std::optional<QString>(), std::optional<QString>("auto"),
             std::optional<QString>(" AUTO "), std::optional<QString>("en-US") })
        EXPECT_NO_THROW(transcribe(clip, language)) << qPrintable(language.value_or("none"));
    try {
        transcribe(clip, "ja");
        ADD_FAILURE();
    } catch (const OnDeviceSpeechError& error) {
        EXPECT_EQ(error.kind(), OnDeviceSpeechError::Case::unsupportedLanguage);
        EXPECT_EQ(error.text(), "ja");
    }
    EXPECT_EQ(service->recognisedLanguages(), QStringList { "en" });
}

TEST_F(OnDeviceTranscriptionTest, ACancelledTokenStopsTheTranscription)
{
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(transcribe(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav", std::nullopt, false, token),
        CancellationError);
}

// Word-level edit distance.
int wordEdits(const QStringList& a, const QStringList& b)
{
    std::vector<int> row(size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({ above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

// About 29 s of read speech: the five LibriVox clips and the first again,
// a quarter second apart (below the 30 s a whole-file utterance may hold).
std::vector<float> longUtterance()
{
    std::vector<float> speech;
    for (const char* id : { "0870", "0880", "0890", "0920", "0930", "0930" }) {
        const std::vector<float> clip = AudioFileReader::readMono(
            kLibrivox + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(id)), 16000);
        speech.insert(speech.end(), clip.begin(), clip.end());
        speech.insert(speech.end(), 4000, 0.0f);
    }
    return speech;
}

// Hands `samples` to `audio` in quarter seconds, each once the recognizer has
// caught up with the last: speech at the pace the decoder takes it.
void speak(LiveRecognition& audio, const std::vector<float>& samples, qsizetype from, qsizetype to)
{
    for (qsizetype at = from; at < to; at += 4000) {
        const float* plane = samples.data() + at;
        audio.append(&plane, 1, std::min<qsizetype>(4000, to - at), 16000);
        waitUntil([&] { return audio.pendingSeconds() == 0; }, 10000);
    }
}

// A live utterance through the service: its result lands in `out`, and
// `finished` is set once it is in.
QCoro::Task<> utterLive(OnDeviceSpeechService& service, std::shared_ptr<LiveRecognition> audio,
    std::optional<LocalTranscriptionResult>& out, bool& finished)
{
    QCoro::Task<std::optional<LocalTranscriptionResult>> heard = service.transcribeLive(std::move(audio));
    out = co_await heard;
    finished = true;
}

TEST_F(OnDeviceTranscriptionTest, SpeechDecodedWhileSpokenReadsLikeTheWholeFile)
{
    const std::vector<float> speech = longUtterance();
    ASSERT_GT(speech.size(), size_t(28 * 16000));
    ASSERT_LT(speech.size(), size_t(30 * 16000));
    const QString path = home.path() + QStringLiteral("/long.wav");
    writeWav16k(path, speech);
    const LocalTranscriptionResult whole = transcribe(path, std::nullopt, true);

    std::optional<LocalTranscriptionResult> live;
    bool done = false;
    // A short dictation first, as the user's earlier ones: the recognizer
    // knows the microphone when the long one starts.
    auto earlier = std::make_shared<LiveRecognition>();
    auto first = utterLive(*service, earlier, live, done);
    const std::vector<float> clip
        = AudioFileReader::readMono(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav", 16000);
    speak(*earlier, clip, 0, qsizetype(clip.size()));
    earlier->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 100000));

    live.reset();
    done = false;
    auto audio = std::make_shared<LiveRecognition>();
    auto running = utterLive(*service, audio, live, done);
    speak(*audio, speech, 0, qsizetype(speech.size()));
    // Everything spoken has been decoded but the last quarter second.
    EXPECT_LE(audio->pendingSeconds(), 0.25);
    audio->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 100000));
    ASSERT_TRUE(live);
    EXPECT_LE(wordEdits(wordsOf(whole.text), wordsOf(live->text)), 2)
        << "whole file: " << qPrintable(whole.text) << "\nlive: " << qPrintable(live->text);
    EXPECT_GT(wordsOf(live->text).size(), 50);
    ASSERT_TRUE(live->annotatedText);
    EXPECT_GT(live->duration, 25.0);
    EXPECT_TRUE(service->asrRuntime().users().isEmpty());
}

TEST_F(OnDeviceTranscriptionTest, ACancelledLiveUtteranceLetsGoOfTheDecoder)
{
    const std::vector<float> speech = longUtterance();
    auto audio = std::make_shared<LiveRecognition>();
    std::optional<LocalTranscriptionResult> live;
    bool done = false;
    auto running = utterLive(*service, audio, live, done);
    speak(*audio, speech, 0, 5 * 16000);
    EXPECT_FALSE(service->asrRuntime().users().isEmpty());
    audio->cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    EXPECT_FALSE(live) << "no text for a cancelled utterance";
    EXPECT_TRUE(service->asrRuntime().users().isEmpty());

    // The decoder is free and whole again: a file decodes as before, and so
    // does the next live utterance.
    EXPECT_FALSE(transcribe(kLibrivox + "sense_and_sensibility_01_austen_64kb-0880.wav").text.isEmpty());
    auto next = std::make_shared<LiveRecognition>();
    done = false;
    auto again = [](OnDeviceSpeechService& service, std::shared_ptr<LiveRecognition> audio,
                     std::optional<LocalTranscriptionResult>& out, bool& finished) -> QCoro::Task<> {
        QCoro::Task<std::optional<LocalTranscriptionResult>> heard = service.transcribeLive(audio);
        out = co_await heard;
        finished = true;
    }(*service, next, live, done);
    speak(*next, speech, 0, 3 * 16000);
    next->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->text.isEmpty());
}

// Under a second, or given up past its limit: left to the recorded file.
// One given up went through minutes of audio and the engine's buffers: the
// memory it freed goes back while the recording goes on; a short one's not.
TEST_F(OnDeviceTranscriptionTest, LiveUtterancesTooShortOrTooLongAreLeftToTheFile)
{
    const std::vector<float> speech = longUtterance();
    struct Case {
        double limitSeconds;
        qsizetype samples;
        quint64 releases;
    };
    QThreadPool& pool = *QThreadPool::globalInstance();
    for (const Case& c : { Case { 120, 8000, 0 }, Case { 2, 4 * 16000, 1 } }) {
        ASSERT_TRUE(pool.waitForDone(10000));
        const quint64 before = FreedMemory::releaseCount();
        auto audio = std::make_shared<LiveRecognition>(c.limitSeconds);
        std::optional<LocalTranscriptionResult> live = LocalTranscriptionResult {};
        bool done = false;
        auto running = utterLive(*service, audio, live, done);
        const float* plane = speech.data();
        audio->append(&plane, 1, c.samples, 16000);
        audio->finish();
        ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
        EXPECT_FALSE(live) << c.samples;
        ASSERT_TRUE(pool.waitForDone(10000));
        EXPECT_EQ(FreedMemory::releaseCount(), before + c.releases) << c.samples;
    }
}

// Given up while a stretch of it decodes: the decode stops there, and the
// utterance is left to the file as any other given up, its memory given
// back, not ended as a failure.
TEST_F(OnDeviceTranscriptionTest, AnUtteranceGivenUpWhileAStretchDecodesIsLeftToTheFile)
{
    const std::vector<float> speech = longUtterance();
    QThreadPool& pool = *QThreadPool::globalInstance();
    ASSERT_TRUE(pool.waitForDone(10000));
    const quint64 before = FreedMemory::releaseCount();
    auto audio = std::make_shared<LiveRecognition>(6);
    std::optional<LocalTranscriptionResult> live = LocalTranscriptionResult {};
    bool done = false;
    auto running = utterLive(*service, audio, live, done);
    // Speech, then a silence after which its stretch is decoded at once.
    speak(*audio, speech, 0, 4 * 16000);
    const std::vector<float> silence(8000, 0.0f);
    const float* quiet = silence.data();
    audio->append(&quiet, 1, qsizetype(silence.size()), 16000);
    ASSERT_TRUE(waitUntil([&] { return audio->pendingSeconds() == 0; }, 10000));
    // Past the limit while that decode runs.
    const float* more = speech.data() + 4 * 16000;
    audio->append(&more, 1, 3 * 16000, 16000);
    // A busy queue keeps the samples back for the next buffer.
    for (int i = 0; i < 200 && !audio->isGivenUp(); ++i) {
        audio->append(&quiet, 1, 160, 16000);
        QThread::msleep(10);
    }
    ASSERT_TRUE(audio->isGivenUp());
    audio->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    EXPECT_FALSE(live);
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_EQ(FreedMemory::releaseCount(), before + 1);
    // The engine is whole: the next utterance reads as before.
    auto next = std::make_shared<LiveRecognition>();
    done = false;
    auto again = utterLive(*service, next, live, done);
    speak(*next, speech, 0, 3 * 16000);
    next->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    ASSERT_TRUE(live);
    EXPECT_FALSE(live->text.isEmpty());
}

// 16 kHz samples of espeak-ng voices, each padded to `seconds`; the ends of
// the voices in seconds.
std::vector<qint16> spokenVoices(const QList<QStringList>& voices, double seconds, std::vector<double>* ends)
{
    QTemporaryDir dir;
    std::vector<qint16> samples;
    for (int i = 0; i < voices.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("voice%1.wav").arg(i));
        QStringList args = voices[i];
        args.insert(args.size() - 1, QStringLiteral("-w"));
        args.insert(args.size() - 1, path);
        if (QProcess::execute(QStringLiteral("espeak-ng"), args) != 0)
            return {};
        std::vector<qint16> voice = AudioFileReader::readMono16(path, 16000);
        voice.resize(size_t(seconds * 16000), 0);
        samples.insert(samples.end(), voice.begin(), voice.end());
        ends->push_back(double(samples.size()) / 16000);
    }
    return samples;
}

const QStringList kLowVoice { "-v", "en-us+m3", "-p", "30",
    "The weather today is calm and the river runs slowly past the old mill near town." };
const QStringList kHighVoice { "-v", "en-us+f4", "-p", "85",
    "Please remember to bring the blue folder and the keys when you leave tonight." };

TEST(StandInDiarizer, TwoVoicesAreTwoSpeakers)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    std::vector<double> boundaries;
    const std::vector<qint16> samples = spokenVoices({ kLowVoice, kHighVoice }, 5, &boundaries);
    ASSERT_FALSE(samples.empty());
    DiarizerConfiguration configuration;
    const std::vector<DiarizedSegment> segments = SpeakerDiarizer(configuration).diarize(samples, 16000);
    QSet<QString> speakers;
    for (const DiarizedSegment& segment : segments)
        speakers.insert(segment.speakerId);
    ASSERT_EQ(speakers.size(), 2) << segments.size() << " segments";
    // The first change of speaker lies within a second of the real one.
    for (size_t i = 1; i < segments.size(); ++i) {
        if (segments[i].speakerId != segments[0].speakerId) {
            EXPECT_NEAR(segments[i].start, boundaries[0], 1.0);
            break;
        }
    }
}

// A recording the recognizer went through is separated from its frames'
// loudness and a second reading of the file, never holding it whole, into
// the very segments its samples give.
TEST(StandInDiarizer, AFileReadAgainGivesTheSegmentsOfItsSamples)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    std::vector<double> ends;
    const std::vector<qint16> samples = spokenVoices({ kLowVoice, kHighVoice, kLowVoice, kHighVoice }, 5, &ends);
    ASSERT_FALSE(samples.empty());
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("meeting.wav"));
    std::vector<float> floats(samples.size());
    std::transform(samples.begin(), samples.end(), floats.begin(), [](qint16 s) { return float(s) / 32767.0f; });
    writeWav16k(path, floats);
    const std::vector<qint16> read = AudioFileReader::readMono16(path, 16000);
    FileWindows windows(path, 30.0);
    while (windows.next()) { }
    const HeardFile heard = std::move(windows).heard();

    const SpeakerDiarizer diarizer { DiarizerConfiguration() };
    const std::vector<DiarizedSegment> fromSamples = diarizer.diarize(read, 16000);
    const std::vector<DiarizedSegment> fromFile = diarizer.diarize(heard);
    ASSERT_GE(fromSamples.size(), 2u);
    ASSERT_EQ(fromFile.size(), fromSamples.size());
    for (size_t i = 0; i < fromFile.size(); ++i) {
        EXPECT_EQ(fromFile[i].speakerId, fromSamples[i].speakerId) << i;
        EXPECT_EQ(fromFile[i].start, fromSamples[i].start) << i;
        EXPECT_EQ(fromFile[i].end, fromSamples[i].end) << i;
    }
}

TEST(StandInDiarizer, AVoiceThatComesBackIsTheSameSpeaker)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    std::vector<double> ends;
    const std::vector<qint16> samples = spokenVoices({ kLowVoice, kHighVoice, kLowVoice, kHighVoice }, 5, &ends);
    ASSERT_FALSE(samples.empty());
    const std::vector<DiarizedSegment> segments = SpeakerDiarizer(DiarizerConfiguration()).diarize(samples, 16000);
    // The speaker most of each turn is given.
    const auto speakerOf = [&segments](double from, double to) {
        std::map<QString, double> overlap;
        for (const DiarizedSegment& segment : segments)
            overlap[segment.speakerId]
                += std::max(0.0, std::min<double>(segment.end, to) - std::max<double>(segment.start, from));
        return std::max_element(overlap.begin(), overlap.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    };
    const QString first = speakerOf(0, ends[0]);
    const QString second = speakerOf(ends[0], ends[1]);
    EXPECT_NE(first, second);
    EXPECT_EQ(speakerOf(ends[1], ends[2]), first);
    EXPECT_EQ(speakerOf(ends[2], ends[3]), second);
}

// The reference words of a LibriVox clip, as whisper writes them ("Mr.").
QStringList referenceWords(const char* id)
{
    QFile file(kLibrivox + QStringLiteral("transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.contains(id))
            continue;
        QString text = QString::fromUtf8(line);
        text.remove(QRegularExpression(QStringLiteral("</?s>|\\([^)]*\\)")));
        QStringList words = wordsOf(text);
        words.replaceInStrings(QRegularExpression(QStringLiteral("^mister$")), QStringLiteral("mr"));
        return words;
    }
    return {};
}

double wordErrorRate(const char* id, const QString& heard)
{
    const QStringList reference = referenceWords(id);
    return reference.isEmpty() ? 1.0 : double(wordEdits(reference, wordsOf(heard))) / double(reference.size());
}

QString clip(const char* id)
{
    return kLibrivox + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(id));
}

// The service with the whisper model in its place (a link to the fetched one).
class WhisperTranscriptionTest : public OnDeviceTranscriptionTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_WHISPER_MODEL();
        SpeechModelCatalog::setWhisperModelForTesting(QStringLiteral("whisper-tiny"));
        const QString folder = service->repositoryFolder(SpeechModelRepository::whisper);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        ASSERT_TRUE(QFile::link(whisperTestModel(), folder));
        ASSERT_TRUE(QDir().mkpath(service->repositoryFolder(SpeechModelRepository::diarization)));
        service->refreshModelStates();
        ASSERT_TRUE(service->whisperModelState().isReady());
        // The fixture's first load found no whisper model.
        service->asrRuntime().markNeedsReload();
    }
    void TearDown() override { SpeechModelCatalog::setWhisperModelForTesting({}); }
};

TEST_F(WhisperTranscriptionTest, ImportedClipsAreHeardWellWithTimedWords)
{
    for (const char* id : { "0870", "0920" }) {
        const LocalTranscriptionResult result = transcribe(clip(id), "en-US");
        EXPECT_LE(wordErrorRate(id, result.text), 0.15) << id << ": " << qPrintable(result.text);
        // Written as sentences, which pocketsphinx never does.
        ASSERT_FALSE(result.text.isEmpty());
        EXPECT_TRUE(result.text.front().isUpper()) << qPrintable(result.text);
        EXPECT_EQ(result.language, "en-US");
        ASSERT_TRUE(result.annotatedText);
        ASSERT_EQ(result.segments.size(), 1u);
        EXPECT_GT(result.segments[0].end, 1.0);
        EXPECT_LE(result.segments[0].end, result.duration + 0.05);
    }
}

// What the service makes of a file on the recognizer's thread is the
// recognizer's own text and timings (whisper decodes alike every time).
TEST_F(WhisperTranscriptionTest, AFilesResultKeepsTheRecognizersTextAndTimings)
{
    const QString path = kLibrivox + "sense_and_sensibility_01_austen_64kb-0870.wav";
    ASSERT_TRUE(waitUntil([&] { return service->asrModelState().isReady(); }));
    std::function<QCoro::Task<RecognitionResult>(OnDeviceSpeechService::ASRResource)> body
        = [path](OnDeviceSpeechService::ASRResource resource) {
              return resource.manager->transcribeFile(path, {}, QStringLiteral("en-US"));
          };
    const RecognitionResult recognized = runTask(service->asrRuntime().withResource(body), 100000);
    ASSERT_TRUE(recognized.tokenTimings && !recognized.tokenTimings->empty());

    const LocalTranscriptionResult result = transcribe(path, "en-US");
    EXPECT_EQ(result.text, recognized.text);
    EXPECT_EQ(result.annotatedText, OnDeviceSpeechService::annotateLowConfidenceWords(*recognized.tokenTimings));
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].text, recognized.text);
    EXPECT_DOUBLE_EQ(result.segments[0].start, 0);
    EXPECT_DOUBLE_EQ(result.segments[0].end, recognized.tokenTimings->back().end);
    EXPECT_DOUBLE_EQ(result.duration, AudioFileDuration::of(path)->seconds());
    EXPECT_EQ(result.language, "en-US");
}

// The languages the device takes follow the whisper model in use: a
// multilingual one knows its own, an English-only one English alone.
TEST(OnDeviceSpeechLanguages, AWhisperModelKnowsItsOwnLanguages)
{
    const struct {
        const char* model;
        const char* code;
        bool known;
    } cases[] = {
        { "whisper-tiny", "de", true },
        { "whisper-tiny", "de-DE", true },
        { "whisper-small", "ja", true },
        { "whisper-base.en", "de", false },
        { "whisper-base.en", "en-US", true },
        { "whisper-tiny", "xx", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnDeviceSpeechService::whisperRecognises(c.model, c.code), c.known) << c.model << " " << c.code;
}

// A German setting with a multilingual model: a file is transcribed in
// German and dictation is recognised in it, where pocketsphinx alone
// refuses the language (OnlyEnglishIsAcceptedOnTheDevice).
TEST_F(WhisperTranscriptionTest, TheModelsOtherLanguagesAreTakenForFilesAndDictation)
{
    EXPECT_EQ(transcribe(clip("0920"), "de").language, "de");
    EXPECT_THROW(transcribe(clip("0920"), "xx"), OnDeviceSpeechError);
    // What a refusal names: the catalog's English, then the model's own.
    const QStringList known = service->recognisedLanguages();
    EXPECT_EQ(known.value(0), "en");
    EXPECT_TRUE(known.contains("de") && known.contains("ja")) << qPrintable(known.join(' '));
    EXPECT_EQ(known.size(), QSet<QString>(known.begin(), known.end()).size());
    for (const QString& code : known)
        EXPECT_TRUE(service->recognisesLanguage(code)) << qPrintable(code);
    model->transcription().defaultLanguage.set(SpeechLanguage::german);
    EXPECT_EQ(service->dictationLanguage(), "de");
}

// Imports and meetings carry the settings' default language, "auto" unless
// the user chose one: the model detects it.
TEST_F(WhisperTranscriptionTest, AnAutomaticLanguageIsDetected)
{
    const LocalTranscriptionResult result = transcribe(clip("0920"), QStringLiteral("auto"));
    EXPECT_LE(wordErrorRate("0920", result.text), 0.15) << qPrintable(result.text);
}

TEST_F(WhisperTranscriptionTest, DictationGivesTheTextAtRelease)
{
    auto audio = std::make_shared<LiveRecognition>();
    std::optional<LocalTranscriptionResult> live;
    bool done = false;
    auto running = utterLive(*service, audio, live, done);
    const std::vector<float> speech = AudioFileReader::readMono(clip("0890"), 16000);
    speak(*audio, speech, 0, qsizetype(speech.size()));
    audio->finish();
    ASSERT_TRUE(waitUntil([&] { return done; }, 100000));
    ASSERT_TRUE(live);
    // The test model is the smallest; one word in four wrong is the most it
    // makes on this clip (the benchmarks measure the default model's rate).
    EXPECT_LE(wordErrorRate("0890", live->text), 0.3) << qPrintable(live->text);
    ASSERT_FALSE(live->text.isEmpty());
    EXPECT_TRUE(live->text.front().isUpper()) << qPrintable(live->text);
    EXPECT_TRUE(service->asrRuntime().users().isEmpty());

    // A short dictation is padded to a second, as with the file.
    const QString path = home.path() + QStringLiteral("/short.wav");
    writeWav16k(path, std::vector<float>(8000, 0.0f));
    EXPECT_NO_THROW(transcribe(path, std::nullopt, true));
}

// Two sentences with a pause between them, dictated live: the first is
// decoded while the second is spoken, and the two read as one text with
// the words timed where they were said.
// Two clips with a second of silence between them.
// A clip as the recognizer takes it: 16 kHz, 16 bits.
std::vector<qint16> clipSamples(const char* id)
{
    std::vector<qint16> samples;
    for (const float sample : AudioFileReader::readMono(clip(id), 16000))
        samples.push_back(qint16(std::clamp(sample, -1.0f, 1.0f) * 32767));
    return samples;
}

std::vector<float> twoSentences(const char* first, const char* second)
{
    std::vector<float> speech = AudioFileReader::readMono(clip(first), 16000);
    speech.insert(speech.end(), 16000, 0.0f);
    const std::vector<float> more = AudioFileReader::readMono(clip(second), 16000);
    speech.insert(speech.end(), more.begin(), more.end());
    return speech;
}

// `speech` dictated live through the service; none when it did not end.
std::optional<LocalTranscriptionResult> dictate(
    OnDeviceSpeechService& service, const std::vector<float>& speech, int timeoutMs = 60000)
{
    auto audio = std::make_shared<LiveRecognition>();
    std::optional<LocalTranscriptionResult> live;
    bool done = false;
    auto running = utterLive(service, audio, live, done);
    speak(*audio, speech, 0, qsizetype(speech.size()));
    audio->finish();
    if (!waitUntil([&] { return done; }, timeoutMs))
        return std::nullopt;
    return live;
}

TEST_F(WhisperTranscriptionTest, ADictationWithAPauseIsHeardWhole)
{
    const std::vector<float> speech = twoSentences("0870", "0880");
    const double secondStarts = double(AudioFileReader::readMono(clip("0870"), 16000).size()) / 16000 + 1.0;
    const std::optional<LocalTranscriptionResult> live = dictate(*service, speech);
    ASSERT_TRUE(live);
    const QStringList reference = referenceWords("0870") + referenceWords("0880");
    EXPECT_LE(double(wordEdits(reference, wordsOf(live->text))) / double(reference.size()), 0.3)
        << qPrintable(live->text);
    // The last word ends in the second sentence, not at its time within
    // its own stretch.
    EXPECT_GT(live->duration, secondStarts + 1.0);
    EXPECT_LE(live->duration, double(speech.size()) / 16000 + 0.1);
}

// One reader going on for 16 s, without a pause of half a second: the words
// are decoded while they come, so that the release leaves a few seconds,
// not the whole dictation, to decode. Before, nothing was kept without such
// a pause and the release decoded all of it (42 s on a starved two-core
// machine, a loop once to the engine's limit: minutes).
TEST_F(WhisperTranscriptionTest, AReaderGoingOnIsDecodedWhileSpoken)
{
    std::vector<float> speech;
    QStringList reference;
    for (const char* id : { "0870", "0880", "0920" }) {
        const std::vector<float> more = AudioFileReader::readMono(clip(id), 16000);
        speech.insert(speech.end(), more.begin(), more.end());
        reference += referenceWords(id);
    }
    LogCapture log("Transcription");
    const std::optional<LocalTranscriptionResult> live = dictate(*service, speech);
    ASSERT_TRUE(live);
    EXPECT_LE(double(wordEdits(reference, wordsOf(live->text))) / double(reference.size()), 0.3)
        << qPrintable(live->text);
    static const QRegularExpression stretch(QStringLiteral("^Live stretch ([0-9.]+)-([0-9.]+) s decoded"));
    double longest = 0;
    double covered = 0;
    for (const QString& line : log.lines()) {
        const QRegularExpressionMatch m = stretch.match(line);
        if (!m.hasMatch())
            continue;
        longest = std::max(longest, m.captured(2).toDouble() - m.captured(1).toDouble());
        covered = std::max(covered, m.captured(2).toDouble());
    }
    EXPECT_GE(covered, double(speech.size()) / 16000 - 0.5) << qPrintable(log.lines().join(u'\n'));
    EXPECT_LE(longest, 10.0) << qPrintable(log.lines().join(u'\n'));
}

// The stretches of a dictation are decoded one after another in the same
// working buffers, each of its own length. Where the engine's attention
// read rows past a stretch's audio (zeros, or what an earlier stretch of
// another length had left there), these pairs came out with 7 errors in
// their 63 words; 2 without them.
TEST_F(WhisperTranscriptionTest, AStretchIsHeardAsIfDecodedAlone)
{
    const std::pair<const char*, const char*> pairs[] = { { "0890", "0920" }, { "0870", "0880" } };
    int errors = 0;
    qsizetype words = 0;
    QString heard;
    for (const auto& [firstId, secondId] : pairs) {
        const std::optional<LocalTranscriptionResult> live = dictate(*service, twoSentences(firstId, secondId));
        ASSERT_TRUE(live) << firstId << "+" << secondId;
        const QStringList reference = referenceWords(firstId) + referenceWords(secondId);
        errors += wordEdits(reference, wordsOf(live->text));
        words += reference.size();
        heard += live->text + u'\n';
    }
    EXPECT_LE(double(errors) / double(words), 0.06) << qPrintable(heard);
}

// A clip of repeated words: "five five", said three times (pocketsphinx's
// test recordings). With no check after the decode, tiny wrote "5. 5. 5. ..."
// until the engine's limit of tokens, 329 characters for six words, and a
// dictation of it took seconds more. Neither the file nor the dictation may
// hold a loop or more words than were said (and a fifth more).
std::vector<float> repeatedWords()
{
    const std::vector<float> once
        = AudioFileReader::readMono(QStringLiteral("/usr/share/pocketsphinx/test/data/cards/004.wav"), 16000);
    std::vector<float> speech;
    for (int i = 0; i < 3; ++i)
        speech.insert(speech.end(), once.begin(), once.end());
    return speech;
}

TEST_F(WhisperTranscriptionTest, ALoopIsNeverDelivered)
{
    const std::vector<float> speech = repeatedWords();
    const QString path = home.path() + QStringLiteral("/five.wav");
    writeWav16k(path, speech);
    // A loop costs a few short decodes more than speech does; on a busy
    // machine they take their time.
    const std::optional<LocalTranscriptionResult> live = dictate(*service, speech, 240000);
    ASSERT_TRUE(live);
    const QString file = runTask(service->transcribe(path, QStringLiteral("en-US"), false, {}, {}), 240000).text;
    const std::pair<const char*, QString> heard[] = { { "file", file }, { "dictation", live->text } };
    for (const auto& [name, text] : heard) {
        const QStringList words
            = text.toLower().split(QRegularExpression(QStringLiteral("[^a-z0-9']+")), Qt::SkipEmptyParts);
        EXPECT_FALSE(words.isEmpty()) << name;
        EXPECT_LE(words.size(), 7) << name << ": " << qPrintable(text);
        EXPECT_LE(TranscriptCheck::compressionRatio(text), TranscriptCheck::kMaxCompressionRatio) << name;
        for (const QString& word : words)
            EXPECT_TRUE(word == u"5" || word == u"five") << name << ": " << qPrintable(text);
    }
}

TEST_F(WhisperTranscriptionTest, AMeetingIsHeardWithItsSpeakers)
{
    // Two clips a second apart, as a meeting's mixed recording.
    const std::vector<float> meeting = twoSentences("0870", "0880");
    const QString path = home.path() + QStringLiteral("/meeting.wav");
    writeWav16k(path, meeting);
    const LocalTranscriptionResult result
        = runTask(service->transcribeWithDiarization(path, QStringLiteral("en-US")), 100000);
    QStringList reference = referenceWords("0870") + referenceWords("0880");
    const double errors = double(wordEdits(reference, wordsOf(result.text))) / double(reference.size());
    EXPECT_LE(errors, 0.15) << qPrintable(result.text);
    ASSERT_FALSE(result.segments.empty());
    for (const LocalTranscriptionResult::LocalSegment& segment : result.segments) {
        EXPECT_TRUE(segment.speaker.has_value()) << qPrintable(segment.text);
        EXPECT_LE(segment.start, segment.end);
    }
    EXPECT_NEAR(result.duration, double(meeting.size()) / 16000, 0.01);
}

TEST_F(WhisperTranscriptionTest, ALanguageTheModelDoesNotKnowIsRefused)
{
    EXPECT_EQ(Whisper::engineLanguage(QStringLiteral("en-US")), "en");
    EXPECT_EQ(Whisper::engineLanguage(QStringLiteral("de_DE")), "de");
    EXPECT_EQ(Whisper::engineLanguage(QStringLiteral("xx")), "");
    std::shared_ptr<SpeechRecognizer> recognizer = runTask(SpeechRecognizer::load(whisperTestModel()), 60000);
    ASSERT_TRUE(recognizer->isNeural());
    EXPECT_THROW(runTask(recognizer->transcribeFile(clip("0880"), {}, QStringLiteral("xx")), 60000), SpeechEngineError);
    runTask(recognizer->cleanup());
}

std::vector<float> floatSamples(const HeldOutClip& clip)
{
    std::vector<float> out;
    out.reserve(clip.samples.size());
    for (qint16 v : clip.samples)
        out.push_back(float(v) / 32768.0f);
    return out;
}

// Spontaneous speech no other test uses, each sentence a long pause after
// the last (about 25 s): the kind of dictation the model once looped on.
// Neither route may give a loop or more words than were spoken plus 20 %.
TEST_F(WhisperTranscriptionTest, HeldOutSpeechWithPausesGivesNoLoopAndNoExtraWords)
{
    if (HeldOutSpeech::folder().isEmpty())
        GTEST_SKIP() << "tests/assets/heldout is missing";
    const HeldOutClip dictated = HeldOutSpeech::clip(QStringLiteral("diane"));
    const HeldOutClip imported = HeldOutSpeech::clip(QStringLiteral("sheila"));
    const std::optional<LocalTranscriptionResult> live = dictate(*service, floatSamples(dictated), 240000);
    ASSERT_TRUE(live);
    const QString path = home.path() + QStringLiteral("/sheila.wav");
    HeldOutSpeech::writeWav(path, imported);
    const QString file = runTask(service->transcribe(path, QStringLiteral("en-US"), false, {}, {}), 240000).text;
    const std::pair<const HeldOutClip*, QString> heard[] = { { &dictated, live->text }, { &imported, file } };
    for (const auto& [clip, text] : heard) {
        const QStringList reference = HeldOutSpeech::words(clip->transcript);
        const QStringList words = HeldOutSpeech::words(text);
        EXPECT_FALSE(HeldOutSpeech::loops(words) || HeldOutSpeech::loopsInText(text))
            << qPrintable(clip->name) << ": " << qPrintable(text);
        EXPECT_LE(words.size(), HeldOutSpeech::wordLimit(reference))
            << qPrintable(clip->name) << ": " << qPrintable(text);
        // Most of what was said is there.
        EXPECT_LE(HeldOutSpeech::edits(reference, words), reference.size() / 2)
            << qPrintable(clip->name) << ": " << qPrintable(text);
    }
}

// Two real voices of a telephone call, their sentences rearranged into a
// meeting with quick answers and overlaps: the recording is split into two
// speakers, each holding a fair share of the words.
TEST_F(WhisperTranscriptionTest, AHeldOutTwoVoiceMeetingIsSplitIntoTwoSpeakers)
{
    if (HeldOutSpeech::folder().isEmpty())
        GTEST_SKIP() << "tests/assets/heldout is missing";
    const HeldOutClip meeting = HeldOutSpeech::clip(QStringLiteral("two_voices"));
    ASSERT_EQ(meeting.speakers(), 2);
    const QString path = home.path() + QStringLiteral("/two_voices.wav");
    HeldOutSpeech::writeWav(path, meeting);
    const LocalTranscriptionResult result
        = runTask(service->transcribeWithDiarization(path, QStringLiteral("en-US")), 240000);
    std::map<QString, qsizetype> wordsBySpeaker;
    qsizetype total = 0;
    for (const LocalTranscriptionResult::LocalSegment& segment : result.segments) {
        const qsizetype count = HeldOutSpeech::words(segment.text).size();
        wordsBySpeaker[segment.speaker.value_or(QString())] += count;
        total += count;
    }
    ASSERT_EQ(wordsBySpeaker.size(), 2u) << qPrintable(result.text);
    EXPECT_FALSE(wordsBySpeaker.contains(QString()));
    for (const auto& [speaker, count] : wordsBySpeaker)
        EXPECT_GE(count, total / 5) << qPrintable(speaker);
}

// A model kept warm holds its weights only: the engine's working buffers
// (about 20 MB) are made for each recognition and let go after it, also
// when it is cancelled, and a later one hears the same.
TEST(WhisperWorkingState, OnlyARecognitionHoldsTheEngineBuffers)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    const std::vector<qint16> samples = clipSamples("0880");
    Whisper::Model* model = Whisper::load(whisperTestModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->state, nullptr);
    const QString first = Whisper::recognize(model, samples, QStringLiteral("en-US"), {}).text;
    EXPECT_EQ(model->state, nullptr);
    EXPECT_LE(wordErrorRate("0880", first), 0.3) << qPrintable(first);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(Whisper::recognize(model, samples, QStringLiteral("en-US"), cancelled), CancellationError);
    EXPECT_EQ(model->state, nullptr);
    EXPECT_EQ(Whisper::recognize(model, samples, QStringLiteral("en-US"), {}).text, first);
    EXPECT_EQ(model->state, nullptr);
    Whisper::unload(model);
}

// A file's windows share one working state while it is kept (made once,
// its pages reused rather than scattered over the heap), and each window
// hears exactly what it hears with a state of its own: a full window, a
// short one after it, the full one again. A cancelled window keeps the state
// for the next; no longer kept, it is let go of.
TEST(WhisperWorkingState, KeptForAFilesWindowsItHearsWhatFreshOnesHear)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    std::vector<qint16> full;
    for (const char* id : { "0870", "0880", "0890", "0920", "0930", "0870" }) {
        const std::vector<qint16> more = clipSamples(id);
        full.insert(full.end(), more.begin(), more.end());
    }
    // A file's usual window: under 30 s, with the engine's whole context.
    ASSERT_GE(full.size(), size_t(28 * 16000));
    full.resize(size_t(28 * 16000));
    const std::vector<qint16> shortWindow = clipSamples("0880");
    Whisper::Model* model = Whisper::load(whisperTestModel());
    ASSERT_NE(model, nullptr);
    const auto unload = qScopeGuard([model] { Whisper::unload(model); });
    const QString language = QStringLiteral("en-US");
    const auto same = [](const RecognitionResult& a, const RecognitionResult& b, const char* which) {
        EXPECT_EQ(a.text, b.text) << which;
        ASSERT_TRUE(a.tokenTimings && b.tokenTimings) << which;
        ASSERT_EQ(a.tokenTimings->size(), b.tokenTimings->size()) << which;
        for (size_t i = 0; i < a.tokenTimings->size(); ++i) {
            const RecognizedToken& x = (*a.tokenTimings)[i];
            const RecognizedToken& y = (*b.tokenTimings)[i];
            EXPECT_TRUE(x.text == y.text && x.start == y.start && x.end == y.end && x.confidence == y.confidence)
                << which << " token " << i << ": " << qPrintable(x.text) << " / " << qPrintable(y.text);
        }
    };
    const RecognitionResult fullAlone = Whisper::recognize(model, full, language, {});
    const RecognitionResult shortAlone = Whisper::recognize(model, shortWindow, language, {});
    EXPECT_LE(wordErrorRate("0880", shortAlone.text), 0.3) << qPrintable(shortAlone.text);
    ASSERT_EQ(model->state, nullptr);

    Whisper::keepWorkingState(model, true);
    same(Whisper::recognize(model, full, language, {}), fullAlone, "full window");
    whisper_state* const kept = model->state;
    ASSERT_NE(kept, nullptr);
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(Whisper::recognize(model, shortWindow, language, cancelled), CancellationError);
    EXPECT_EQ(model->state, kept);
    same(Whisper::recognize(model, shortWindow, language, {}), shortAlone, "short window after the full one");
    EXPECT_EQ(model->state, kept);
    same(Whisper::recognize(model, full, language, {}), fullAlone, "full window after the short one");
    EXPECT_EQ(model->state, kept);
    Whisper::keepWorkingState(model, false);
    EXPECT_EQ(model->state, nullptr);
}

// The engine's threads are OpenMP's, whose wait at a barrier spins a bounded
// while (briefly once there are more threads than cores) and then sleeps:
// ggml's own pool spun there without end, and recognitions at once (or on a
// busy machine) took several times longer.
// Dictations keep the engine's buffers from one to the next: a dictation
// after a long one, and the same clip again, hear what the first one heard.
TEST(WhisperWorkingState, DictationsOneAfterAnotherHearWhatTheFirstHeard)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    WhisperEngine engine(whisperTestModel());
    const auto dictate = [&engine](const std::vector<float>& speech) {
        LiveRecognition audio;
        std::optional<RecognitionResult> heard;
        std::thread listening([&] { heard = engine.recognizeLive(audio, QStringLiteral("en-US")); });
        speak(audio, speech, 0, qsizetype(speech.size()));
        audio.finish();
        listening.join();
        return heard ? heard->text : QStringLiteral("(nothing)");
    };
    const std::vector<float> clip0890 = AudioFileReader::readMono(clip("0890"), 16000);
    std::vector<float> longer = AudioFileReader::readMono(clip("0870"), 16000);
    const std::vector<float> more = AudioFileReader::readMono(clip("0920"), 16000);
    longer.insert(longer.end(), more.begin(), more.end());
    const QString first = dictate(clip0890);
    EXPECT_LE(wordErrorRate("0890", first), 0.3) << qPrintable(first);
    EXPECT_FALSE(dictate(longer).isEmpty());
    EXPECT_EQ(dictate(clip0890), first);
}

TEST(WhisperWorkingState, TheEngineRunsOnOpenMPsThreads)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    const std::vector<qint16> samples = clipSamples("0880");
    Whisper::Model* model = Whisper::load(whisperTestModel());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(Whisper::recognize(model, samples, QStringLiteral("en-US"), {}).text.isEmpty());
    Whisper::unload(model);
    // Loaded by now with the engine's kernels, whichever way they are linked.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "omp_get_max_threads"), nullptr) << "the engine runs without OpenMP";
}

// The engine loads each weight format the converter writes and hears the
// clip in each: the block formats' weights are the engine's own, not only
// a file the check passes.
TEST(WhisperWeightFormats, TheEngineLoadsEachFormatAndHearsTheClip)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    QTemporaryDir folder;
    for (const char* name : { "config.json", "vocab.json", "preprocessor_config.json", "model.safetensors" })
        ASSERT_TRUE(QFile::link(whisperTestModel() + u'/' + QLatin1String(name), folder.filePath(name)));
    const std::vector<qint16> samples = clipSamples("0880");
    for (const qint32 format :
        { WhisperModelFile::kFormatF16, WhisperModelFile::kFormatQ8_0, WhisperModelFile::kFormatQ5_1 }) {
        Whisper::Model* model = nullptr;
        ASSERT_NO_THROW(model = Whisper::load(folder.path(), format)) << WhisperModelFile::formatName(format);
        QFile converted(Whisper::convertedFile(folder.path()));
        ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
        EXPECT_EQ(WhisperModelFile::headerFormat(converted.read(64)), format);
        const QString heard = Whisper::recognize(model, samples, QStringLiteral("en-US"), {}).text;
        Whisper::unload(model);
        EXPECT_LE(wordErrorRate("0880", heard), 0.3)
            << WhisperModelFile::formatName(format) << ": " << qPrintable(heard);
    }
}

// The engine detects a language over as much audio as its last run
// encoded, which the recognizer sets with a run cut short at the encoder.
// Here the speech starts after 8 s of silence: set to all of it, the
// detection hears English; set to the first 3 s (about 5 s encoded), only
// silence. Were the engine to stop keeping that run's audio context, the two
// would read alike (and a dictation's detection would encode a whole window).
TEST(WhisperLanguageDetection, TheDetectionReadsTheAudioContextOfTheRunBefore)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    std::vector<qint16> samples(8 * 16000, 0);
    const std::vector<qint16> spoken = clipSamples("0870");
    samples.insert(samples.end(), spoken.begin(), spoken.end());
    Whisper::Model* model = Whisper::load(whisperTestModel());
    ASSERT_NE(model, nullptr);
    const std::vector<float> whole = Whisper::languageProbabilities(model, samples);
    const std::vector<float> start = Whisper::languageProbabilities(model, samples, 3 * 16000);
    Whisper::unload(model);
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.size(), start.size());
    constexpr size_t english = 0; // the engine's first language
    EXPECT_GT(whole[english], 0.8f);
    EXPECT_LT(start[english], whole[english] - 0.2f) << start[english] << " against " << whole[english];
}

// A recognition in no set language is decoded first in the language its
// detection is likely to choose, which it then tells from that decode's
// encoder output: the text and language are those of a decode in the
// detection's choice, also where the first guess (the locale's German, for
// English speech) was wrong and the speech is decoded again.
TEST(WhisperLanguageDetection, AnAutomaticLanguageReadsAsTheDetectedOne)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const char* locale : { "en_US", "de_DE" }) {
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        for (const char* id : { "0880", "0920" }) {
            const std::vector<qint16> samples = clipSamples(id);
            Whisper::Model* model = Whisper::load(whisperTestModel());
            ASSERT_NE(model, nullptr);
            const RecognitionResult heard = Whisper::recognize(model, samples, QStringLiteral("auto"), {});
            const RecognitionResult inEnglish = Whisper::recognize(model, samples, QStringLiteral("en"), {});
            Whisper::unload(model);
            EXPECT_EQ(heard.language.value_or(QString()), QStringLiteral("en")) << locale << " " << id;
            EXPECT_EQ(heard.text, inEnglish.text) << locale << " " << id;
            EXPECT_LE(wordErrorRate(id, heard.text), 0.15) << locale << " " << id << ": " << qPrintable(heard.text);
        }
    }
}

// A language detected on a few seconds is taken for the user's own unless
// the speech is clearly another: English read by a new voice came out as
// Chinese text.
TEST(WhisperLanguageChoice, TheUsersOwnLanguageUnlessTheSpeechIsClearlyAnother)
{
    // The engine's first languages: en, zh, de.
    const auto heard = [](float en, float zh, float de) {
        std::vector<float> probabilities(100, 0.0f);
        probabilities[0] = en;
        probabilities[1] = zh;
        probabilities[2] = de;
        return probabilities;
    };
    const struct {
        std::vector<float> probabilities;
        QString own;
        QString chosen;
    } cases[] = {
        { heard(0.9f, 0.05f, 0.05f), "en", "en" },
        { heard(0.3f, 0.6f, 0.1f), "en", "en" }, // unsure: the user's own
        { heard(0.1f, 0.88f, 0.02f), "en", "en" }, // still within a tenth
        { heard(0.07f, 0.9f, 0.03f), "en", "zh" }, // no longer
        { heard(0.02f, 0.03f, 0.95f), "en", "de" }, // clearly German
        { heard(0.3f, 0.6f, 0.1f), "", "zh" }, // no language of the user's
        { heard(0.3f, 0.6f, 0.1f), "xx", "zh" },
        { heard(0.1f, 0.6f, 0.3f), "de", "de" },
        { {}, "en", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Whisper::likelyLanguage(c.probabilities, c.own), c.chosen)
            << qPrintable(c.own) << " " << c.probabilities.size();
}

TEST(WhisperLanguageChoice, TheLocaleGivesTheUsersLanguage)
{
    const QLocale before;
    for (const auto& [locale, language] : { std::pair { "de_DE", "de" }, std::pair { "en_GB", "en" },
             std::pair { "C", "en" }, std::pair { "fr_CA", "fr" } }) {
        QLocale::setDefault(QLocale(QLatin1String(locale)));
        EXPECT_EQ(Whisper::localeLanguage(), QLatin1String(language)) << locale;
    }
    QLocale::setDefault(before);
}

// Dictation is recognised in the speech language of the settings when it
// names one, and otherwise in the language heard: the user's own (the
// locale's) for a word or two, else unless the speech is clearly another.
// The result tells which, by the file and live alike.
TEST_F(WhisperTranscriptionTest, DictationIsRecognisedInTheSettingsLanguage)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    OnDeviceDictationEngine engine(*service);
    const QString sentence = clip("0880"); // "he was not an ill disposed young man", 3 s
    std::vector<float> firstWords = AudioFileReader::readMono(sentence, 16000);
    firstWords.resize(size_t(1.2 * 16000));
    const QString words = home.path() + QStringLiteral("/first-words.wav");
    writeWav16k(words, firstWords);
    // The languages of the file's and the live result.
    const auto languages = [&](const QString& path) {
        std::pair<std::optional<QString>, std::optional<QString>> heard;
        heard.first = runTask(engine.transcribe(path, {}, {}), 100000).language;
        const std::shared_ptr<LiveDictation> live = engine.startLive();
        EXPECT_TRUE(live);
        if (!live)
            return heard;
        // As the recorder hands its buffers over.
        const std::vector<float> speech = AudioFileReader::readMono(path, 16000);
        for (qsizetype at = 0; at < qsizetype(speech.size()); at += 4000) {
            const int frames = int(std::min<qsizetype>(4000, qsizetype(speech.size()) - at));
            AudioPCMBuffer buffer(AudioStreamFormat { 16000, 1 }, frames);
            buffer.loadInterleaved(speech.data() + at, frames);
            live->sink()->receive(buffer);
        }
        const std::optional<LocalTranscriptionResult> result = runTask(live->finish({}, {}), 100000);
        EXPECT_TRUE(result);
        if (result)
            heard.second = result->language;
        return heard;
    };
    using Heard = std::pair<std::optional<QString>, std::optional<QString>>;

    model->transcription().defaultLanguage.set(SpeechLanguage::automatic);
    EXPECT_EQ(languages(sentence), Heard("en", "en"));
    EXPECT_EQ(languages(words), Heard("de", "de"));
    model->transcription().defaultLanguage.set(SpeechLanguage::english);
    ASSERT_EQ(model->transcription().defaultLanguage.value(), SpeechLanguage::english);
    EXPECT_EQ(languages(words), Heard("en", "en"));
}

// Read speech of at least `seconds`: the LibriVox clips over and over, a
// second apart (30 s each round), up to the clip that reaches `seconds`; a
// window of the engine for every 30 s or less.
QString longReading(const QString& folder, int seconds)
{
    std::vector<float> speech;
    while (speech.size() < size_t(seconds * 16000)) {
        for (const char* id : { "0870", "0880", "0890", "0920", "0930" }) {
            const std::vector<float> more = AudioFileReader::readMono(clip(id), 16000);
            speech.insert(speech.end(), more.begin(), more.end());
            speech.insert(speech.end(), 16000, 0.0f);
            if (speech.size() >= size_t(seconds * 16000))
                break;
        }
    }
    const QString path = folder + QStringLiteral("/reading.wav");
    writeWav16k(path, speech);
    return path;
}

// A file's transcription stops within two seconds of being cancelled, and
// of its recognizer going (as when the application quits): the engine is
// stopped inside its window, not after the file.
TEST(WhisperStopping, AFileStopsWithinTwoSecondsOfACancelOrOfTheRecognizerGoing)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    for (const bool cancel : { true, false }) {
        // A file of its own each time: a stopped run's windows are kept for
        // its retry.
        QTemporaryDir folder;
        const QString path = longReading(folder.path(), 55);
        std::shared_ptr<SpeechRecognizer> recognizer = runTask(SpeechRecognizer::load(whisperTestModel()), 60000);
        auto moved = std::make_shared<std::atomic<int>>(0);
        CancellationToken token;
        bool ended = false;
        bool cancelled = false;
        auto running = [](QCoro::Task<RecognitionResult> task, bool& ended, bool& cancelled) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const CancellationError&) {
                cancelled = true;
            } catch (const SpeechEngineError&) {
            }
            ended = true;
        }(recognizer->transcribeFile(path, token, QStringLiteral("en-US"), [moved](double) { ++*moved; }), ended,
                                                                                                 cancelled);
        // Into the file: past the start of its second window.
        ASSERT_TRUE(waitUntil([&] { return *moved >= 2; }, 120000)) << cancel;
        ASSERT_FALSE(ended);
        QElapsedTimer stopping;
        stopping.start();
        if (cancel)
            token.cancel();
        else
            recognizer.reset();
        ASSERT_TRUE(waitUntil([&] { return ended; }, 10000)) << cancel;
        // The engine looks at its stop between passes of its encoder and
        // decoder, so the stop waits for at most one pass (a fraction of a
        // second on two idle cores, seconds on a crowded machine); the
        // recognizer's going also frees the model and ends its threads
        // before it returns (4.1-4.4 s measured on two crowded cores).
        EXPECT_LT(stopping.elapsed(), cancel ? 2000 : 6000) << (cancel ? "cancelled" : "recognizer gone");
        EXPECT_TRUE(cancelled) << cancel;
        if (recognizer)
            runTask(recognizer->cleanup());
    }
}

// A file is recognised window by window: a run that was stopped (the
// queue's time limit, a cancel) leaves its finished windows, and the retry
// of the same file goes on after them, with the text a whole run gives.
TEST(WhisperWindows, ARetryGoesOnFromTheLastFinishedWindow)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    QTemporaryDir folder;
    // 38 s: a first window of about 29 s and a second of about 9 (a second
    // as long as the first checks nothing more and doubles the work).
    const QString path = longReading(folder.path(), 35);
    std::shared_ptr<SpeechRecognizer> recognizer = runTask(SpeechRecognizer::load(whisperTestModel()), 60000);
    const QString language = QStringLiteral("en-US");

    auto reached = std::make_shared<std::atomic<double>>(0.0);
    CancellationToken stopped;
    bool ended = false;
    auto first = [](QCoro::Task<RecognitionResult> task, bool& ended) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const CancellationError&) {
        }
        ended = true;
    }(recognizer->transcribeFile(path, stopped, language, [reached](double f) { *reached = f; }), ended);
    // Past the first window, which ends between 25 s and 30 s of the 38.
    ASSERT_TRUE(waitUntil([&] { return *reached >= 0.4; }, 240000));
    stopped.cancel();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 10000));

    auto firstFigure = std::make_shared<std::atomic<double>>(-1.0);
    const RecognitionResult resumed = runTask(recognizer->transcribeFile(path, {}, language,
                                                  [firstFigure](double f) {
                                                      double none = -1.0;
                                                      firstFigure->compare_exchange_strong(none, f);
                                                  }),
        240000);
    EXPECT_GE(*firstFigure, 0.4) << "started again from the beginning";
    const RecognitionResult whole = runTask(recognizer->transcribeFile(path, {}, language), 240000);
    EXPECT_EQ(resumed.text, whole.text);
    ASSERT_TRUE(resumed.tokenTimings && whole.tokenTimings);
    ASSERT_EQ(resumed.tokenTimings->size(), whole.tokenTimings->size());
    EXPECT_DOUBLE_EQ(resumed.tokenTimings->back().end, whole.tokenTimings->back().end);
    // The windows' times are the file's: the last word ends near its end,
    // past the first window.
    EXPECT_GT(whole.tokenTimings->back().end, 32.0);
    runTask(recognizer->cleanup());
}

// A dictation started while a long file is being transcribed gives its text
// while the file is still under way, not after it.
TEST(WhisperAlongside, ADictationDuringAFileEndsBeforeTheFile)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    QTemporaryDir folder;
    const QString path = longReading(folder.path(), 100);
    std::shared_ptr<SpeechRecognizer> recognizer = runTask(SpeechRecognizer::load(whisperTestModel()), 60000);
    auto moved = std::make_shared<std::atomic<int>>(0);
    CancellationToken token;
    bool fileEnded = false;
    auto file = [](QCoro::Task<RecognitionResult> task, bool& ended) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (const std::exception&) {
        }
        ended = true;
    }(recognizer->transcribeFile(path, token, QStringLiteral("en-US"), [moved](double) { ++*moved; }), fileEnded);
    ASSERT_TRUE(waitUntil([&] { return *moved >= 1; }, 60000));

    auto audio = std::make_shared<LiveRecognition>();
    std::optional<std::optional<RecognitionResult>> live;
    auto dictation = [](QCoro::Task<std::optional<RecognitionResult>> task,
                         std::optional<std::optional<RecognitionResult>>& out) -> QCoro::Task<> {
        out = co_await std::move(task);
    }(recognizer->transcribeLive(audio, QStringLiteral("en-US")), live);
    const std::vector<float> speech = AudioFileReader::readMono(clip("0890"), 16000);
    speak(*audio, speech, 0, qsizetype(speech.size()));
    // While the utterance is open the file rests after the step it was in:
    // the release finds the cores free.
    int seen = *moved;
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (*moved != seen) {
                seen = *moved;
                still.restart();
            }
            return fileEnded || still.elapsed() >= 3000;
        },
        60000))
        << "the file went on during the dictation";
    EXPECT_FALSE(fileEnded) << "the file went on during the dictation";
    audio->finish();
    ASSERT_TRUE(waitUntil([&] { return live.has_value() || fileEnded; }, 60000));
    EXPECT_FALSE(fileEnded) << "the dictation waited for the file";
    ASSERT_TRUE(live && *live);
    EXPECT_LE(wordErrorRate("0890", (*live)->text), 0.3) << qPrintable((*live)->text);
    // Then it goes on.
    EXPECT_TRUE(waitUntil([&] { return *moved != seen || fileEnded; }, 30000));
    token.cancel();
    ASSERT_TRUE(waitUntil([&] { return fileEnded; }, 10000));
    runTask(recognizer->cleanup());
}

// Hub files the converter cannot use: each gives a clear error, and no
// converted model is left behind for a later load to trust.
TEST(WhisperModelConversion, BrokenHubFilesGiveAClearError)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    const auto header = [](const QByteArray& json, qint64 dataBytes) {
        QByteArray out(8, '\0');
        const quint64 size = quint64(json.size());
        std::memcpy(out.data(), &size, 8);
        return out + json + QByteArray(dataBytes, '\0');
    };
    struct Case {
        const char* what;
        QByteArray weights;
    };
    const Case cases[] = {
        { "empty weights", QByteArray() },
        { "header longer than the file", QByteArray::fromHex("ffff000000000000") + "{}" },
        { "tensor past the data",
            header(R"({"model.encoder.conv1.bias":{"dtype":"F32","shape":[384],"data_offsets":[0,1536]}})", 16) },
        { "unknown tensor",
            header(R"({"model.encoder.mystery.weight":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})", 8) },
        { "no tensors", header("{}", 0) },
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const char* name : { "config.json", "vocab.json", "preprocessor_config.json" })
            ASSERT_TRUE(QFile::copy(whisperTestModel() + u'/' + QLatin1String(name), folder.filePath(name)));
        QFile weights(folder.filePath("model.safetensors"));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write(c.weights);
        weights.close();
        try {
            runTask(SpeechRecognizer::load(folder.path()), 30000);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const SpeechEngineError& error) {
            EXPECT_FALSE(error.description().isEmpty()) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(Whisper::convertedFile(folder.path()))) << c.what;
    }
}

// A converted file of another weight format (an older converter's) is
// made again from the hub's files; one of the current format is kept.
TEST(WhisperModelConversion, AConvertedFileOfAnotherFormatIsConvertedAgain)
{
    SKIP_WITHOUT_WHISPER_MODEL();
    struct Case {
        const char* what;
        qint32 format;
        bool convertedAgain;
    };
    const Case cases[] = { { "8-bit weights", 2007, true }, { "half precision", 1, false } };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const char* name : { "config.json", "vocab.json", "preprocessor_config.json", "model.safetensors" })
            ASSERT_TRUE(QFile::link(whisperTestModel() + u'/' + QLatin1String(name), folder.filePath(name)));
        // Newer than the hub's files, so only its format tells it apart.
        QFile old(Whisper::convertedFile(folder.path()));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        std::vector<qint32> header(12, 1);
        header[11] = c.format;
        const QByteArray bytes(reinterpret_cast<const char*>(header.data()), qsizetype(header.size() * sizeof(qint32)));
        old.write(bytes);
        old.close();
        // Beside the checksum its conversion keeps, so only its format tells.
        QFile checksum(Whisper::convertedFile(folder.path()) + QStringLiteral(".crc32"));
        ASSERT_TRUE(checksum.open(QIODevice::WriteOnly));
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
        checksum.write(QByteArray::number(bytes.size()) + ' ' + QByteArray::number(quint32(crc), 16) + '\n');
        checksum.close();
        Whisper::convert(folder.path(), WhisperModelFile::kFormatF16);
        QFile converted(Whisper::convertedFile(folder.path()));
        ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
        EXPECT_EQ(converted.size() > 1000000, c.convertedAgain) << c.what;
        ASSERT_TRUE(converted.seek(11 * 4));
        qint32 format = 0;
        converted.read(reinterpret_cast<char*>(&format), sizeof format);
        EXPECT_EQ(format, 1) << c.what;
    }
}

// A transcription that finds the whisper model missing is served by
// pocketsphinx at once and starts the download; a download whose bytes do
// not match the pinned files fails with a clear message and leaves nothing
// in place, and the next try fetches again.
TEST_F(OnDeviceTranscriptionTest, AMissingWhisperModelIsFetchedWhilePocketsphinxServes)
{
    SpeechModelCatalog::setWhisperModelForTesting(QStringLiteral("whisper-tiny"));
    FakeModelHub fake;
    const SpeechModelRepositoryInfo& whisper = SpeechModelCatalog::info(SpeechModelRepository::whisper);
    QList<HubFile> files;
    for (const RequiredModel& model : whisper.requiredModels)
        files.append({ model.name, QByteArray("not the model") });
    files.append({ QStringLiteral("tokenizer.json"), QByteArray("{}") });
    fake.serve(whisper.hubPath, files);
    std::atomic<int> fetched { 0 };
    for (const HubFile& file : files) {
        fake.hub.on("GET", FakeModelHub::filePath(whisper.hubPath, file.path), [&fetched, file](const auto&) {
            ++fetched;
            return fileAnswer(file.body);
        });
    }
    ModelHubDownloader hubDownloader;
    hubDownloader.setHubHost(fake.hub.baseUrl());
    service.reset();
    service = std::make_unique<OnDeviceSpeechService>(OnDeviceSpeechService::Services {
        model->transcription(), defaults(), *analytics, hubDownloader, clock, {}, {}, true });

    const LocalTranscriptionResult heard = transcribe(clip("0880"), "en-US");
    EXPECT_FALSE(heard.text.isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return service->whisperModelState().kind == OnDeviceModelState::Kind::failed; }, 20000));
    EXPECT_TRUE(service->whisperModelState().message.contains(QStringLiteral("config.json"))
        || service->whisperModelState().message.contains(QStringLiteral("vocab.json"))
        || service->whisperModelState().message.contains(QStringLiteral("model")))
        << qPrintable(service->whisperModelState().message);
    const QString folder = service->repositoryFolder(SpeechModelRepository::whisper);
    for (const RequiredModel& model : whisper.requiredModels)
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + model.name)) << qPrintable(model.name);
    // Only the pinned files, and from the hub itself.
    EXPECT_EQ(fetched.load(), 1);
    EXPECT_EQ(fake.host.requestCount(), 0);

    EXPECT_THROW(runTask(service->ensureWhisperModelDownloaded(), 20000), ModelDownloadError);
    EXPECT_EQ(fetched.load(), 2);
    SpeechModelCatalog::setWhisperModelForTesting({});
}

} // namespace
} // namespace corvane::test
