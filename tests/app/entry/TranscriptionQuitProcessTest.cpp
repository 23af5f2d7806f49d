// The real application quits promptly on SIGTERM while whisper transcribes
// a long recording on the device, and keeps what it had stored.
#include "app/entry/CorvaneApp.h"
#include "app/entry/FirstLaunchService.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "app/transcription/models/SpeechModelCatalog.h"
#include "core/media/AudioFileReader.h"
#include "core/model/LocalTranscription.h"
#include "core/model/NoteRecording.h"
#include "core/transcription-types/TranscriptionProviderType.h"
#include "tests/app/entry/StartupFixture.h"
#include "tests/app/transcription/WhisperTestModel.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PrivateSecretService.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <fstream>
#include <sstream>

namespace corvane::test {
namespace {

// Keeps its trailing slash because clip names are appended to it directly. The test skips when the
// folder is missing.
const QString kClips = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

// CPU seconds the process `pid` has used, or -1.
double cpuSecondsOf(qint64 pid)
{
    // The file is gone once the process has been reaped; getline then fails and the result is -1.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // Past the command's name, which may hold spaces: fields 14 and 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    // The text after the last ')' and a space begins with field 3, so the count starts there:
    // "4711 (my app) S 1 ..." leaves "S 1 ...". Fields 14 and 15 are user and system time in clock
    // ticks; at 100 ticks a second, 250 and 50 make 3.0 s.
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::stoll(field);
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Prepares on disk what the application will find at launch: the audio file and the store rows
// that point to it. Both must be in place before the process starts.
class TranscriptionQuitProcessTest : public StartupFixture {
protected:
    // Ten minutes of the LibriVox clips, a second apart, in the recordings
    // folder; its size.
    qint64 writeRecording(const QString& path)
    {
        // One pass of the clips, which the writer below repeats. The second of silence after each
        // also keeps the buffer from being empty, so the modulo there never divides by zero.
        std::vector<float> clip;
        for (const char* id : { "0870", "0880", "0890", "0920", "0930" }) {
            const std::vector<float> more = AudioFileReader::readMono(
                kClips + QStringLiteral("sense_and_sensibility_01_austen_64kb-%1.wav").arg(QLatin1String(id)), 16000);
            clip.insert(clip.end(), more.begin(), more.end());
            clip.insert(clip.end(), 16000, 0.0f);
        }
        QDir().mkpath(QFileInfo(path).path());
        // 600 s at 16000 frames a second are 9,600,000 frames; each takes the sample at its index
        // modulo the clip length, so the speech loops until the file is full.
        writeWav(path, 16000, 1, 600 * 16000,
            [&clip](qint64 frame, int) { return double(clip[size_t(frame) % clip.size()]); });
        return QFileInfo(path).size();
    }

    // A note whose recording's on-device transcription an earlier run left
    // cut off: the launch queues it again.
    void storeCutOffTranscription(const QString& fileName)
    {
        // The container lives only as long as this function, so the test has let go of the store
        // before the application opens it.
        ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath()));
        ModelContext& context = container.mainContext();
        auto note = std::make_shared<Note>();
        note->setTitle(QStringLiteral("Long reading"));
        note->setSyncStatusRaw(QStringLiteral("local"));
        context.insert(note);
        auto recording = std::make_shared<NoteRecording>(600.0, 0, QStringLiteral("en"));
        recording->setOriginalFilename(fileName);
        // Relative to the documents folder, where the test writes the audio under recordings/. The
        // two paths must agree, or the launch finds a row without its file.
        recording->setLocalFilePath(QStringLiteral("recordings/") + fileName);
        note->addToRecordings(recording);
        auto transcription = std::make_shared<LocalTranscription>(QString());
        transcription->setProviderType(TranscriptionProviderType::local);
        transcription->setStatus(TranscriptionStatus::transcribing);
        recording->setTranscription(transcription);
        context.save();
    }
};

TEST_F(TranscriptionQuitProcessTest, SigtermDuringAWhisperTranscriptionEndsPromptlyAndKeepsTheStore)
{
    // The skips come before anything is written or launched, so a machine lacking the model, the
    // clips or the keyring tools does no work.
    SKIP_WITHOUT_WHISPER_MODEL();
    if (!QFileInfo::exists(kClips))
        GTEST_SKIP() << "pocketsphinx-testdata is missing";
    // Stays in scope to the end of the test, so both the child that stores the tokens and the
    // application run while it is up.
    PrivateSecretService secrets(home.path());
    if (!secrets.isReady())
        GTEST_SKIP() << "dbus-daemon, dbus-send and gnome-keyring-daemon are needed";
    // A fatal failure inside a helper returns from the helper, not from the test. Without the
    // explicit check the test would go on to launch an application that has no tokens.
    runChildTest(QStringLiteral("LaunchProcessChild.StoreTokens"), QStringLiteral("CORVANE_STORE_TOKENS_CHILD"));
    if (HasFatalFailure() || HasNonfatalFailure())
        return;
    // Written before the launch so that onboarding and the tour count as done, and so that the
    // chosen provider matches the one on the stored transcription.
    defaults().setBool(QStringLiteral("cv.installAttribution.pinged.v1"), true);
    defaults().setBool(CorvaneApp::hasCompletedOnboardingKey, true);
    defaults().setBool(FirstLaunchService::hasSeenTourKey, true);
    defaults().setString(QStringLiteral("settings.transcriptionProvider"), toRaw(TranscriptionProviderType::local));
    // The test model where the application keeps its whisper model.
    const QString place = QFileInfo(OnDeviceSpeechService::defaultModelsDirectory())
                              .dir()
                              .filePath(SpeechModelCatalog::info(SpeechModelRepository::whisper).folderName);
    QDir().mkpath(QFileInfo(place).path());
    // A link spares copying the model. The folder that holds it has to exist first.
    ASSERT_TRUE(QFile::link(whisperTestModel(), place)) << place.toStdString();
    const QString fileName = QStringLiteral("reading.wav");
    const QString recordingPath = home.documents() + QStringLiteral("/recordings/") + fileName;
    const qint64 recordingSize = writeRecording(recordingPath);
    storeCutOffTranscription(fileName);

    QProcess corvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    corvane.setProcessEnvironment(environment);
    // Puts standard error and standard output into one buffer, so the waits below find a log line
    // whichever stream carries it.
    corvane.setProcessChannelMode(QProcess::MergedChannels);
    corvane.start(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/corvane"), {});
    ASSERT_TRUE(corvane.waitForStarted(10000));
    // A failed ASSERT returns at once; this guard then ends the application. Declared after the
    // QProcess, it runs before that is destroyed.
    const auto end = qScopeGuard([&] {
        if (corvane.state() != QProcess::NotRunning) {
            corvane.kill();
            corvane.waitForFinished(5000);
        }
    });
    QByteArray output;
    // Ends when the condition holds, the process exits or the time is up. The 100 ms slices let
    // conditions that do not depend on output, such as CPU time, be tried again. The last read
    // comes before the final test of the condition, so text that arrived just as the process ended
    // still counts.
    const auto waitFor = [&](const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && corvane.state() == QProcess::Running && waited.elapsed() < timeoutMs) {
            corvane.waitForReadyRead(100);
            output += corvane.readAll();
        }
        output += corvane.readAll();
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return output.contains("Loaded the speech model in"); }, 60000)) << output.toStdString();
    ASSERT_TRUE(waitFor([&] { return output.contains("Starting local transcription"); }, 60000))
        << output.toStdString();
    // Into the recognition: the engine has worked for a while.
    const double cpuAtStart = cpuSecondsOf(corvane.processId());
    // CPU time rather than elapsed time, so a loaded machine waits longer instead of signalling
    // too early. From 12.5 s at the start, it waits for more than 15.5 s.
    ASSERT_TRUE(waitFor([&] { return cpuSecondsOf(corvane.processId()) > cpuAtStart + 3; }, 60000))
        << output.toStdString();
    // Had the transcription already finished, the quit would be measured on an idle application
    // and prove nothing.
    ASSERT_FALSE(output.contains("Local transcription completed")) << output.toStdString();

    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(corvane.processId()), SIGTERM);
    // Waits longer than the limit checked below, so a slow quit is still measured: one of 12 s
    // ends here and then fails with its real time.
    const bool ended = corvane.waitForFinished(20000);
    const qint64 endMs = ending.elapsed();
    output += corvane.readAll();
    ASSERT_TRUE(ended) << "still running 20 s after SIGTERM\n" << output.toStdString();
    RecordProperty("quit_ms", int(endMs));
    // QProcess reports a process killed by a signal as CrashExit, so a normal exit shows that
    // SIGTERM was handled.
    EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(corvane.exitCode(), 0) << output.toStdString();
    // The recognition itself stops within about a second of the quit; the
    // rest of the quit and a loaded machine get the remainder.
    EXPECT_LT(endMs, 10000) << output.toStdString();

    // The note, its recording and the unfinished transcription are all
    // there for the next launch to take up again.
    EXPECT_EQ(query(storePath(), QStringLiteral("PRAGMA integrity_check")), QStringList { QStringLiteral("ok") });
    EXPECT_TRUE(titles(storePath()).contains(QStringLiteral("Long reading")))
        << titles(storePath()).join(u',').toStdString();
    EXPECT_EQ(QFileInfo(recordingPath).size(), recordingSize);
    const QStringList statuses = query(storePath(), QStringLiteral("SELECT ZSTATUSRAW FROM ZLOCALTRANSCRIPTION"));
    // One row means the launch neither dropped the transcription nor added a second. Just the
    // failed status is ruled out, so a transcription put back to waiting passes as well as one
    // still marked as running.
    ASSERT_EQ(statuses.size(), 1) << statuses.join(u',').toStdString();
    EXPECT_NE(statuses.front(), toRaw(TranscriptionStatus::failed)) << "the quit failed the transcription";
}

} // namespace
} // namespace corvane::test
