/*
 * Hands out logging categories named after the application's bundle identifier plus an area such
 * as "API". Each area function asks for its category once and keeps the reference, while direct
 * lookups go through a table guarded by a mutex. Entries are never removed, so returned references
 * stay valid for the rest of the process.
 */
#include "core/telemetry/Log.h"

#include "platform/bundle/Bundle.h"

#include <QHash>
#include <QMutex>

#include <memory>

namespace corvane::Log {

namespace {
const QString kFallbackSubsystem = QStringLiteral("io.velbor.corvane");
}

const QString& subsystem()
{
    // Worked out on the first call and then fixed; a missing or empty identifier selects the
    // fallback.
    static const QString value = [] {
        const std::optional<QString> id = Bundle::main().identifier();
        return id && !id->isEmpty() ? *id : kFallbackSubsystem;
    }();
    return value;
}

const QLoggingCategory& makeLogger(const QString& category) { return namedLogger(subsystem() + u'.' + category); }

const QLoggingCategory& namedLogger(const QString& name)
{
    // QLoggingCategory keeps a pointer to its name, so names and handles live
    // for the whole process.
    struct Handle {
        QByteArray name;
        std::unique_ptr<QLoggingCategory> category;
    };
    static QMutex mutex;
    static QHash<QString, Handle*> handles;
    QMutexLocker lock(&mutex);
    // A new name inserts a null pointer here. The slot refers into the table, where another
    // insertion may move it, so it is used only under the lock.
    Handle*& slot = handles[name];
    if (!slot) {
        // Allocated separately so that the category keeps its address when the table grows.
        slot = new Handle;
        // The bytes must be in place before the category takes their pointer, and must not change
        // afterwards.
        slot->name = name.toUtf8();
        slot->category = std::make_unique<QLoggingCategory>(slot->name.constData());
    }
    return *slot->category;
}

// The static reference spares later calls the lock and the lookup.
#define CORVANE_LOG_HANDLE(function, name)                                                                             \
    const QLoggingCategory& function()                                                                                 \
    {                                                                                                                  \
        static const QLoggingCategory& handle = makeLogger(QStringLiteral(name));                                      \
        return handle;                                                                                                 \
    }

CORVANE_LOG_HANDLE(transcription, "Transcription")
CORVANE_LOG_HANDLE(api, "API")
CORVANE_LOG_HANDLE(audio, "Audio")
CORVANE_LOG_HANDLE(sync, "Sync")
CORVANE_LOG_HANDLE(memory, "Memory")
CORVANE_LOG_HANDLE(navigation, "Navigation")
CORVANE_LOG_HANDLE(calendar, "Calendar")
CORVANE_LOG_HANDLE(youtube, "YouTube")
CORVANE_LOG_HANDLE(settings, "Settings")
CORVANE_LOG_HANDLE(ai, "AI")
CORVANE_LOG_HANDLE(app, "App")
CORVANE_LOG_HANDLE(storage, "Storage")

#undef CORVANE_LOG_HANDLE

} // namespace corvane::Log
