#pragma once

#include "core/telemetry/Log.h"

namespace corvane {

// The application's shared system-log categories, one per area, named
// "<bundle identifier>.<Area>" like the core library's, whose handles they
// are. Use them as `qCInfo(AppLogs::settings) << ...`.
namespace AppLogs {

using Log::ai;
using Log::api;
using Log::app;
using Log::audio;
using Log::calendar;
using Log::memory;
using Log::settings;
using Log::storage;
using Log::subsystem;
using Log::sync;
using Log::transcription;
using Log::youtube;
const QLoggingCategory& update();

} // namespace AppLogs

// True inside a test program: the GoogleTest runner is linked into the process,
// or the environment names a test configuration ("XCTestConfigurationFilePath").
bool isRunningUnderTests();

} // namespace corvane
