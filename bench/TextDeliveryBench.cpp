// Text delivery on a private desktop (Xvfb, openbox, the accessibility bus):
// the time from the focus restore to the verified insertion into a Qt line
// edit of another process, by the accessibility write and by the guarded
// paste (a browser's window class), with reads answering at once and 25 ms
// late. Each iteration is a fresh field and a fresh delivery process;
// "verified" is the share of insertions confirmed by the intended method.
#include "bench/OffscreenApp.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/JsonChild.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace corvane;
using corvane::test::DesktopSession;
using corvane::test::JsonChild;

void BM_RefocusToVerified(benchmark::State& state)
{
    const bool paste = state.range(0) == 1;
    const int readDelayMs = int(state.range(1));
    bench::offscreenApp();
    DesktopSession session;
    if (!session.skipReason().isEmpty()) {
        state.SkipWithError(qPrintable(session.skipReason()));
        return;
    }
    const QString windowClass = paste ? QStringLiteral("firefox") : QStringLiteral("Editor");
    const QString method = paste ? QStringLiteral("clipboard") : QStringLiteral("ax_selected_text");
    std::vector<double> times;
    int verified = 0;
    for (auto _ : state) {
        JsonChild field(session.environment(), QStringLiteral(CORVANE_TEST_TEXT_FIELD),
            { QStringLiteral("--kind"), QStringLiteral("line"), QStringLiteral("--class"), windowClass,
                QStringLiteral("--text"), QStringLiteral("Hi ") });
        if (field.next(QStringLiteral("ready")).isEmpty()) {
            state.SkipWithError("the field did not start");
            return;
        }
        JsonChild delivery(session.environment(), QStringLiteral(CORVANE_TEST_TEXT_DELIVERY),
            { QStringLiteral("there"), QStringLiteral("--read-delay-ms"), QString::number(readDelayMs) });
        const QJsonObject result = delivery.next(QStringLiteral("result")).value("result").toObject();
        if (result.isEmpty()) {
            state.SkipWithError("the delivery gave no result");
            return;
        }
        // Late reads may leave the text unconfirmed; the time still counts.
        verified += result.value("insertion_outcome").toString() == QLatin1String("verified")
            && result.value("insertion_method").toString() == method;
        const double ms = result.value("refocus_to_verified_ms").toDouble();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (result.value("insertion_method").toString() == QLatin1String("clipboard"))
            delivery.next(QStringLiteral("restored"), 5000);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["max_ms"] = times.back();
        state.counters["verified"] = double(verified) / double(times.size());
    }
}
// {paste, read delay in ms}
BENCHMARK(BM_RefocusToVerified)
    ->ArgNames({ "paste", "read_delay_ms" })
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 0, 25 })
    ->Args({ 1, 25 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

} // namespace

BENCHMARK_MAIN();
