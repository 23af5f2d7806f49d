#pragma once

#include <QLoggingCategory>
#include <QString>

#include <optional>

namespace corvane {

// The application's shared system-log categories, one per area, named
// "<subsystem>.<Area>". Use them as `qCInfo(AppLogs::settings) << ...`.
namespace AppLogs {

// The main bundle's identifier, or "io.velbor.lumenscribe.mac" when the
// bundle has none; resolved once, before the first handle is made.
const QString& subsystem();
// The same rule for a given identifier.
QString subsystemFor(const std::optional<QString>& bundleIdentifier);

const QLoggingCategory& transcription();
const QLoggingCategory& api();
const QLoggingCategory& audio();
const QLoggingCategory& sync();
const QLoggingCategory& memory();
const QLoggingCategory& calendar();
const QLoggingCategory& youtube();
const QLoggingCategory& settings();
const QLoggingCategory& ai();
const QLoggingCategory& app();
const QLoggingCategory& storage();
const QLoggingCategory& update();

} // namespace AppLogs

// True inside a test program: the GoogleTest runner is linked into the process,
// or the environment names a test configuration ("XCTestConfigurationFilePath").
bool isRunningUnderTests();

} // namespace corvane
