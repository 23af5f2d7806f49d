#include "app/ui/common/InlineMarkdown.h"
#include "app/ui/note/TranscriptMarkdownCache.h"
#include "app/ui/note/TranscriptionBubbleView.h"
#include "app/ui/transcriptions/TranscriptionListModel.h"
#include "core/model/LocalTranscription.h"
#include "core/model/Note.h"
#include "core/model/NoteRecording.h"

#include "bench/OffscreenApp.h"

#include <QImage>
#include <QScrollArea>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// A two-hour meeting: 3,000 segments of about one sentence, three speakers.
QList<StoredSegment> meetingSegments()
{
    QList<StoredSegment> segments;
    for (int i = 0; i < 3000; ++i) {
        StoredSegment s;
        s.id = i;
        s.start = i * 2.4;
        s.end = s.start + 2.2;
        s.text = QStringLiteral("And then we went through item %1 of the roadmap, which needs another look.").arg(i);
        s.speaker = QStringLiteral("speaker_%1").arg(i % 3);
        segments.append(s);
    }
    return segments;
}

const QStringList& meetingSpeakers()
{
    static const QStringList speakers { QStringLiteral("speaker_0"), QStringLiteral("speaker_1"),
        QStringLiteral("speaker_2") };
    return speakers;
}

const QList<WorkspaceIconTone>& palette()
{
    static const QList<WorkspaceIconTone> tones { WorkspaceIconTone::blue, WorkspaceIconTone::teal,
        WorkspaceIconTone::amber, WorkspaceIconTone::plum, WorkspaceIconTone::rose };
    return tones;
}

// About 50 KB of transcript with some inline Markdown on most lines.
QString fiftyKilobytes()
{
    QString text;
    int i = 0;
    while (text.size() < 50 * 1024) {
        text
            += QStringLiteral("Line %1: we **agreed** on the _plan_, see [notes](https://example.com/%1) and `code`.\n")
                   .arg(i++);
    }
    return text;
}

} // namespace

// Row data of every segment of a two-hour meeting: goal 10 ms.
static void BM_BubbleRows3000Segments(benchmark::State& state)
{
    bench::offscreenApp();
    const QList<StoredSegment> segments = meetingSegments();
    for (auto _ : state) {
        auto rows = TranscriptionBubbleView::rows(segments, meetingSpeakers(), palette(), ColorScheme::light);
        benchmark::DoNotOptimize(rows.constData());
    }
}
BENCHMARK(BM_BubbleRows3000Segments)->Unit(benchmark::kMillisecond);

// The bubble view of that meeting made, laid out and painted once in a
// 900 x 700 scroll area: goal 50 ms, with no widget per segment.
static void BM_BubbleFirstPaint3000Segments(benchmark::State& state)
{
    bench::offscreenApp();
    const QList<StoredSegment> segments = meetingSegments();
    QImage image(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(900, 700);
        area.setWidget(new TranscriptionBubbleView(segments, meetingSpeakers(), palette()));
        area.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BubbleFirstPaint3000Segments)->Unit(benchmark::kMillisecond);

// One 50 KB block rendered: goal 15 ms.
static void BM_Render50KBlock(benchmark::State& state)
{
    const QString markdown = fiftyKilobytes();
    for (auto _ : state) {
        QString html = InlineMarkdown::render(markdown);
        benchmark::DoNotOptimize(html.constData());
    }
    state.SetBytesProcessed(state.iterations() * markdown.size() * 2);
}
BENCHMARK(BM_Render50KBlock)->Unit(benchmark::kMillisecond);

// A hit on that block in the cache: goal 0.05 ms.
static void BM_CacheHit50KBlock(benchmark::State& state)
{
    TranscriptMarkdownCache cache;
    const NativeTranscriptItem item { QUuid::createUuid(), fiftyKilobytes() };
    cache.attributedString(item);
    for (auto _ : state) {
        QString html = cache.attributedString(item);
        benchmark::DoNotOptimize(html.constData());
    }
}
BENCHMARK(BM_CacheHit50KBlock)->Unit(benchmark::kMicrosecond);

// The transcript list of a note of ten recordings (one of them the two-hour
// meeting with speakers) evaluated again after one transcription changed:
// goal 2 ms.
static void BM_ListReevaluationAfterOneChange(benchmark::State& state)
{
    bench::offscreenApp();
    auto note = std::make_shared<Note>();
    std::vector<std::shared_ptr<LocalTranscription>> transcriptions;
    for (int i = 0; i < 10; ++i) {
        auto recording = std::make_shared<NoteRecording>();
        recording->setSortOrder(10 - i);
        auto transcription = std::make_shared<LocalTranscription>(QStringLiteral("Recording %1 text.").arg(i));
        transcription->setCleanedText(QStringLiteral("Recording %1 cleaned.").arg(i));
        if (i == 0)
            transcription->setSegments(meetingSegments());
        transcription->setStatus(TranscriptionStatus::completed);
        recording->setTranscription(transcription);
        note->addToRecordings(recording);
        transcriptions.push_back(transcription);
    }
    TranscriptionListModel model(note);
    int n = 0;
    for (auto _ : state) {
        transcriptions[5]->setCleanedText(QStringLiteral("Changed %1").arg(++n));
        model.refresh();
        benchmark::DoNotOptimize(model.transcriptItems().size());
    }
}
BENCHMARK(BM_ListReevaluationAfterOneChange)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
