/*
 * Holds the developer switches, announces a change of server environment, and copies a session's
 * source audio files aside when asked to. The static functions use the stored keys and the file
 * system only, so they work without a DeveloperSettings object. Failures while copying are logged
 * or passed over and never reach the caller.
 */
#include "app/settings/DeveloperSettings.h"

#include "app/diagnostics/AppLogs.h"
#include "app/settings/AppNotifications.h"
#include "platform/paths/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {
const QString kApiEnvironmentKey = QStringLiteral("settings.dev.apiEnvironment");
const QString kPreserveKey = QStringLiteral("settings.dev.preserveIntermediateRecordingFiles");
} // namespace

DeveloperSettings::DeveloperSettings(UserDefaults& defaults, QObject* parent)
    : SettingsGroup(defaults, parent)
    , apiEnvironment(*this, kApiEnvironmentKey, APIEnvironment::production)
    , saveDebugScreenshots(*this, QStringLiteral("settings.dev.saveDebugScreenshots"), false)
    , preserveIntermediateRecordingFiles(*this, kPreserveKey, false)
{
    apiEnvironment.setAfterAssignment([this](APIEnvironment) {
        // Listeners rebuild their client from the key, so it is written first.
        apiEnvironment.write();
        Q_EMIT AppNotifications::shared().apiEnvironmentDidChange(apiEnvironment.value());
    });
}

// A missing or unreadable value gives production, the same default as the constructor's.
APIEnvironment DeveloperSettings::storedApiEnvironment(const UserDefaults& defaults)
{
    return Setting<APIEnvironment>::readStored(defaults, kApiEnvironmentKey).value_or(APIEnvironment::production);
}

std::optional<QString> DeveloperSettings::preservedRecordingsFolder()
{
    const QString support = StandardPaths::applicationSupport();
    if (support.isEmpty())
        return std::nullopt;
    return support + QStringLiteral("/Corvane/PreservedRecordings");
}

void DeveloperSettings::preserveSourceSegments(const QStringList& segmentFiles, const QString& sessionId)
{
    // A switch that was never stored counts as off, so nothing is created on disk by default.
    if (!Setting<bool>::readStored(UserDefaults::standard(), kPreserveKey).value_or(false))
        return;
    const std::optional<QString> base = preservedRecordingsFolder();
    if (!base)
        return;
    const QString sessionFolder = *base + u'/' + sessionId;
    // mkpath() also succeeds when the folder is already there, so a second call for the same
    // session goes on into it.
    if (!QDir().mkpath(sessionFolder)) {
        qCCritical(AppLogs::audio).noquote() << QStringLiteral("Developer: failed to create preserved fixtures dir: %1")
                                                    .arg(QStringLiteral("cannot create %1").arg(sessionFolder));
        return;
    }
    int copied = 0;
    for (const QString& file : segmentFiles) {
        const QString name = QFileInfo(file).fileName();
        // Both the prefix and the suffix must match, with letter case: "corvane_mic_1.aac" is
        // copied, while "corvane_mic_1.wav" and "other_1.aac" are passed over.
        const bool isSource = name.startsWith(u"corvane_sys_") || name.startsWith(u"corvane_mic_");
        if (!isSource || !name.endsWith(u".aac"))
            continue;
        const QString target = sessionFolder + u'/' + name;
        // QFile::copy() does not overwrite, so an earlier copy of the same name has to go first.
        // When there is none, remove() just returns false.
        QFile::remove(target);
        // A file that cannot be copied is left out of the count, and the loop goes on with the
        // next.
        if (QFile::copy(file, target))
            ++copied;
    }
    // Nothing is logged when no file was copied. The two texts are filled in by one arg() call, so
    // a percent sign in the session's id is not taken for a placeholder.
    if (copied > 0)
        qCInfo(AppLogs::audio).noquote() << QStringLiteral(
            "Developer: preserved %1 source segment(s) for session %2 at %3")
                                                .arg(copied)
                                                .arg(sessionId, sessionFolder);
}

} // namespace corvane
