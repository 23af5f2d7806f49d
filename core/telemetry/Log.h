#pragma once

#include <QLoggingCategory>
#include <QString>

namespace corvane::Log {

// System-log handles of the core library, named "<subsystem>.<Category>".
// Each is made on first use and shared for the life of the process. Use them
// as `qCInfo(Log::app) << ...`.

// The main bundle's identifier, or "io.velbor.corvane" when the process has none.
const QString& subsystem();

// A handle for `category` under `subsystem()`. The same category always gives
// the same handle.
const QLoggingCategory& makeLogger(const QString& category);
// The handle with the whole name `name`; the same name always gives the same handle.
const QLoggingCategory& namedLogger(const QString& name);

const QLoggingCategory& transcription();
const QLoggingCategory& api();
const QLoggingCategory& audio();
const QLoggingCategory& sync();
const QLoggingCategory& memory();
const QLoggingCategory& navigation();
const QLoggingCategory& calendar();
const QLoggingCategory& youtube();
const QLoggingCategory& settings();
const QLoggingCategory& ai();
const QLoggingCategory& app();
const QLoggingCategory& storage();

} // namespace corvane::Log
