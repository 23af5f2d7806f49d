// On-device recognition of the five LibriVox clips of pocketsphinx-testdata
// (word error rate and real-time factor), and the merger over a two-hour
// stream of words and speaker segments.
#include "app/entry/SettingsModel.h"
#include "app/transcription/local/TranscriptionMerger.h"
#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/OnDeviceSpeechService.h"
#include "core/telemetry/AnalyticsService.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

const QString kFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

QStringList words(const QString& text)
{
    QString plain = text.toLower();
    plain.remove(QRegularExpression(QStringLiteral("</?s>|\\([^)]*\\)")));
    return plain.split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// Word-level edit distance.
int edits(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<int> row(size_t(hypothesis.size() + 1));
    for (qsizetype j = 0; j <= hypothesis.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min(
                { above + 1, row[size_t(j - 1)] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[size_t(hypothesis.size())];
}

void BM_LibriVoxWordErrorRate(benchmark::State& state)
{
    test::TestHome home;
    SpeechModelCatalog::setInstalledModelFolderForTesting(QStringLiteral("/usr/share/pocketsphinx/model/en-us"));
    AnalyticsService analytics(false, nullptr);
    ModelHubDownloader downloader;
    OnDeviceSpeechService service(OnDeviceSpeechService::Services { SettingsModel::shared().transcription(),
        UserDefaults::standard(), analytics, downloader, Clock::system(), {}, {} });
    service.asrRuntime().setKeepWarm(true);
    test::waitUntil([&] { return service.asrRuntime().hasResource(); }, 60000);

    QFile transcription(kFolder + QStringLiteral("transcription"));
    transcription.open(QIODevice::ReadOnly);
    QList<std::pair<QString, QStringList>> clips;
    for (const QByteArray& line : transcription.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("\\(([^)]+)\\)\\s*$")).match(text);
        if (id.hasMatch())
            clips.append({ kFolder + id.captured(1) + QStringLiteral(".wav"), words(text) });
    }
    int errors = 0, total = 0;
    double audioSeconds = 0, runSeconds = 0;
    for (auto _ : state) {
        errors = total = 0;
        audioSeconds = runSeconds = 0;
        for (const auto& [path, reference] : clips) {
            QElapsedTimer timer;
            timer.start();
            const LocalTranscriptionResult result
                = test::runTask(service.transcribe(path, QStringLiteral("en")), 120000);
            runSeconds += timer.nsecsElapsed() / 1e9;
            audioSeconds += result.duration;
            errors += edits(reference, words(result.text));
            total += int(reference.size());
        }
    }
    state.counters["wer_percent"] = 100.0 * errors / std::max(1, total);
    state.counters["errors"] = errors;
    state.counters["words"] = total;
    state.counters["rtf"] = audioSeconds > 0 ? runSeconds / audioSeconds : 0;
    SpeechModelCatalog::setInstalledModelFolderForTesting({});
}
BENCHMARK(BM_LibriVoxWordErrorRate)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two hours: 20,000 words and 2,500 speaker segments; with `outside`, every
// other word falls between the segments.
void BM_MergeTwoHours(benchmark::State& state)
{
    const bool outside = state.range(0) != 0;
    constexpr int kWords = 20000;
    constexpr int kSegments = 2500;
    constexpr double kSeconds = 7200;
    std::vector<RecognizedToken> tokens;
    const double step = kSeconds / kWords;
    for (int i = 0; i < kWords; ++i)
        tokens.push_back({ i % 10 == 0 ? QStringLiteral(" Word.") : QStringLiteral(" word"), i, i * step,
            i * step + step * 0.8, 0.9f });
    std::vector<DiarizedSegment> segments;
    const double length = kSeconds / kSegments;
    for (int i = 0; i < kSegments; ++i) {
        const double start = i * length;
        const double end = outside ? start + length * 0.5 : start + length;
        segments.push_back({ QStringLiteral("S%1").arg(i % 3), float(start), float(end) });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptionMerger::merge(tokens, segments));
}
BENCHMARK(BM_MergeTwoHours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
