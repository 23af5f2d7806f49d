#pragma once

#include "tests/support/PulseDaemon.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace corvane::bench {

// False, with the benchmark skipped for its reason, where the private sound
// server did not start.
inline bool soundServerStarted(benchmark::State& state, const test::PulseDaemon& daemon)
{
    if (daemon.skipReason().isEmpty())
        return true;
    state.SkipWithError(qPrintable(daemon.skipReason()));
    return false;
}

// The main of a benchmark program that needs no window system: the
// benchmarks under a QCoreApplication, the application's info and debug
// logs off so that they do not bury the report.
inline int runQuietBenchmarks(int& argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace corvane::bench
