/*
 * Times three parts of dictation and read-aloud without a microphone or a voice: painting the
 * recording pill, cutting text into chunks and searching the history. The inputs are synthetic and
 * prepared ahead of the timed loops, except for the pill, whose state has to change with every
 * tick. The history search keeps its files in a temporary folder.
 */
#include "app/overlay/UnifiedDictationPillView.h"
#include "app/readaloud/TTSCoordinator.h"
#include "app/ui/dictation/DictationViewModel.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include "bench/OffscreenApp.h"

#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

QApplication& app() { return bench::offscreenApp(); }

} // namespace

// One recording tick: a new state with the clock and eight levels reaches
// the pill, which paints its 360 x 100 frame.
static void BM_PillRecordingTick(benchmark::State& state)
{
    app();
    UnifiedDictationPillView view;
    UnifiedDictationPill pill;
    pill.hotkeyString = QStringLiteral("Alt Space");
    pill.state = DictationPillState::recording(0, {});
    // Puts the pill into its recording state before the image takes the view's size, as that size
    // is then used for all ticks.
    view.model().setPill(pill);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    double seconds = 0;
    QList<double> levels(8, 0.3);
    for (auto _ : state) {
        seconds += 0.1;
        // The oldest level leaves and a new one enters, so there are always eight. The new one is
        // the fraction of the clock, about 0.2 at 1.2 seconds, so each tick differs from the one
        // before.
        levels.removeFirst();
        levels << std::fmod(seconds, 1.0);
        pill.state = DictationPillState::recording(seconds, levels);
        view.model().setPill(pill);
        // With DrawChildren alone, render does not paint the widget's background, so the previous
        // frame would shine through without this.
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PillRecordingTick)->Unit(benchmark::kMicrosecond);

// Cutting 20,000 characters of prose into read-aloud chunks.
static void BM_ChunkText20k(benchmark::State& state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const QString sentence = QStringLiteral("The quarterly report covers revenue, costs and the hiring plan. ");
    QString text;
    // The sentence has 64 characters, so the loop stops at 313 copies, or 20,032; the cut to
    // 20,000 ends the text in the middle of a sentence.
    while (text.size() < 20000)
        text += sentence;
    text.truncate(20000);
    for (auto _ : state) {
        QStringList chunks = TTSCoordinator::chunkText(text);
        benchmark::DoNotOptimize(chunks);
    }
}
BENCHMARK(BM_ChunkText20k)->Unit(benchmark::kMillisecond);

// A search over a full history of 100 dictations.
static void BM_SearchHistory100(benchmark::State& state)
{
    // Declared first, so the folder outlives the defaults and the history that keep files in it.
    QTemporaryDir dir;
    UserDefaults defaults(QDir(dir.path()).filePath(QStringLiteral("defaults.json")));
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
    RemoteLogger::Options o;
    o.ownThread = false;
    o.tokenProvider = [] { return std::optional<QString>(); };
    RemoteLogger logger(defaults, Bundle(QString(), info), std::nullopt, o);
    DictationService::Dependencies h;
    h.defaults = &defaults;
    h.remoteLogger = &logger;
    h.recoveryDirectory = QDir(dir.path()).filePath(QStringLiteral("Recovery"));
    DictationService history(h);
    for (int i = 0; i < 100; ++i) {
        DictationRecord record;
        record.text = QStringLiteral("Dictation %1: please send the draft agenda to the team before the Thursday "
                                     "review, and copy the finance lead on the budget notes.")
                          .arg(i);
        history.addRecord(record);
    }
    DictationViewModel::Dependencies d;
    d.history = &history;
    DictationViewModel model(d);
    // The records say "finance lead" in small letters, so the search has to ignore case to find
    // them. All 100 contain it, at the end of the text.
    model.setSearchText(QStringLiteral("FINANCE LEAD"));
    for (auto _ : state) {
        QList<DictationRecord> found = model.filteredRecords();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchHistory100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
