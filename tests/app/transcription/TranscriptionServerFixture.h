#pragma once

#include "app/entry/TranscriptionSettings.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/entry/SettingsFixture.h"
#include "tests/app/server/ServiceFixture.h"

#include <memory>

namespace corvane::test {

// A signed-in server test with transcription settings of its own and a
// private remote logger whose records a test can read.
class TranscriptionServerTest : public UploadServiceTest {
protected:
    TranscriptionServerTest()
    {
        RemoteLogger::Options options;
        options.clock = &clock;
        options.ownThread = false;
        options.tokenProvider = [] { return std::optional<QString>(); };
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.corvane.debug"));
        remote
            = std::make_unique<RemoteLogger>(UserDefaults::standard(), Bundle(QString(), info), std::nullopt, options);
        settings = std::make_unique<TranscriptionSettings>(UserDefaults::standard(), catalog, analytics);
    }

    QList<RemoteLogger::LogEntry> records(const QString& message)
    {
        QList<RemoteLogger::LogEntry> found;
        for (const auto& entry : runTask(remote->recentEntries())) {
            if (entry.message == message)
                found.append(entry);
        }
        return found;
    }

    TranscriptionLanguageCatalog catalog { QList<TranscriptionLanguageModelDefinition>() };
    RecordingSettingsAnalytics analytics;
    std::unique_ptr<TranscriptionSettings> settings;
    std::unique_ptr<RemoteLogger> remote;
};

} // namespace corvane::test
