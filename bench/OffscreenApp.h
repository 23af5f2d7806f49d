#pragma once

#include <QApplication>

#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

namespace corvane::bench {

inline std::unique_ptr<QApplication>& offscreenAppSlot()
{
    static std::unique_ptr<QApplication> instance;
    return instance;
}

// The one application object of a benchmark program, on the offscreen
// platform unless QT_QPA_PLATFORM names another ("xcb" under Xvfb, where a
// window's frames are composed as on a desktop).
inline QApplication& offscreenApp()
{
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = { arg0, nullptr };
    auto& instance = offscreenAppSlot();
    if (!instance) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        instance = std::make_unique<QApplication>(argc, argv);
    }
    return *instance;
}

// Runs the benchmarks, then ends the application while the process's other
// statics are still there: Qt's clean-up of web pages reaches thread storage
// that is gone once exit handlers run. `beforeAppEnds` lets a benchmark end
// what must go first (its editor pages).
inline int runBenchmarks(int argc, char** argv, const std::function<void()>& beforeAppEnds = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (beforeAppEnds)
        beforeAppEnds();
    benchmark::Shutdown();
    offscreenAppSlot().reset();
    return 0;
}

} // namespace corvane::bench
