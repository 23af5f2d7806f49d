#include "app/transcription/models/FileWindows.h"

#include "app/transcription/models/EnergyDetector.h"
#include "core/media/AudioFileReader.h"
#include "core/media/MediaError.h"
#include "tests/support/MediaFixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::test {
namespace {

const QString kClip
    = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");

// Speech over and over with a second of near silence between, as a long
// recording has it; `seconds` long in all, at 16 kHz.
QString speechFile(const QString& folder, double seconds, const QString& source)
{
    const std::vector<float> clip = AudioFileReader::readMono(source, 16000);
    const size_t period = clip.size() + 16000;
    const QString path = folder + QStringLiteral("/speech-%1.wav").arg(seconds);
    writeWav(path, 16000, 1, qint64(std::llround(seconds * 16000)), [&](qint64 frame, int) {
        const size_t at = size_t(frame) % period;
        return at < clip.size() ? double(clip[at]) : 0.001 * std::sin(double(frame));
    });
    return path;
}

// A file handed out window by window is cut where the whole of it is, and
// the frames' loudness measured on the way is that of the whole: the
// recognizer and the speaker separation see what they saw when the file was
// read at once. Lengths around the window's: under a second, exactly one
// window, one sample over, and several windows with a short last one.
TEST(FileWindows, AFileIsCutAndMeasuredAsTheWholeOfItIs)
{
    if (!QFileInfo::exists(kClip))
        GTEST_SKIP() << "pocketsphinx-testdata is missing";
    QTemporaryDir folder;
    for (const double seconds : { 0.5, 30.0, 30.0 + 1.0 / 16000, 95.3 }) {
        const QString path = speechFile(folder.path(), seconds, kClip);
        const std::vector<qint16> whole = AudioFileReader::readMono16(path, 16000);
        const auto expected = EnergyDetector::utterances(whole, 30.0);

        FileWindows windows(path, 30.0);
        std::vector<std::pair<size_t, size_t>> cuts;
        while (windows.next()) {
            const std::span<const qint16> samples = windows.samples();
            ASSERT_EQ(samples.size(), windows.end() - windows.begin());
            ASSERT_LE(windows.end(), whole.size()) << seconds;
            EXPECT_TRUE(std::equal(samples.begin(), samples.end(), whole.begin() + std::ptrdiff_t(windows.begin())))
                << seconds << " s, window at " << windows.begin();
            EXPECT_EQ(windows.isLast(), windows.end() == whole.size()) << seconds;
            cuts.emplace_back(windows.begin(), windows.end());
        }
        EXPECT_EQ(cuts, expected) << seconds << " s";
        EXPECT_EQ(windows.expectedSamples(), whole.size());
        const HeardFile heard = std::move(windows).heard();
        EXPECT_EQ(heard.path, path);
        EXPECT_EQ(heard.sampleCount, whole.size());
        EXPECT_EQ(heard.frameEnergies, EnergyDetector::frameEnergies(whole)) << seconds << " s";
        EXPECT_EQ(EnergyDetector::speechRegions(heard.frameEnergies, heard.sampleCount, 0.6, 0.4),
            EnergyDetector::speechRegions(whole, 0.6, 0.4));
    }
}

// A file that is no audio fails as the reader fails, before any window.
TEST(FileWindows, AFileThatIsNoAudioFailsAtOnce)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are not samples");
    file.close();
    EXPECT_THROW(FileWindows(path, 30.0), MediaError);
}

} // namespace
} // namespace corvane::test
