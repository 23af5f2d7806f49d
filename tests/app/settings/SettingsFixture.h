#pragma once

#include "app/settings/SettingsAnalytics.h"
#include "app/settings/SettingsModel.h"
#include "core/transcription-types/TranscriptionLanguageCatalog.h"
#include "platform/autostart/LoginItemService.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// Keeps every analytics call as one line, in order.
class RecordingSettingsAnalytics final : public SettingsAnalytics {
public:
    void transcriptionProviderChanged(const QString& from, const QString& to) override
    {
        calls << QStringLiteral("Settings - Transcription Provider Changed %1->%2").arg(from, to);
    }
    void dictationProviderChanged(const QString& from, const QString& to) override
    {
        calls << QStringLiteral("Settings - Dictation Provider Changed %1->%2").arg(from, to);
    }
    void speechLanguageChanged(const QString& from, const QString& to) override
    {
        calls << QStringLiteral("Settings - Speech Language Changed %1->%2").arg(from, to);
    }
    void identify(const QString& property, const QString& value) override
    {
        calls << QStringLiteral("identify %1=%2").arg(property, value);
    }
    QStringList calls;
};

class FakeLoginItem final : public LoginItemService {
public:
    Status status() const override { return state; }
    std::optional<QString> registerItem() override
    {
        calls << QStringLiteral("register");
        if (failure)
            return failure;
        state = Status::enabled;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override
    {
        calls << QStringLiteral("unregister");
        if (failure)
            return failure;
        state = Status::notRegistered;
        return std::nullopt;
    }
    Status state = Status::notRegistered;
    std::optional<QString> failure;
    QStringList calls;
};

// A private home with a settings model over its standard defaults. The
// language catalogue is fixed here so the tests do not depend on the shipped
// model definitions: the server knows en, de, fr, pt and ja, the device en,
// de and fr.
class SettingsTest : public ::testing::Test {
protected:
    SettingsTest()
        : catalog({ { QStringLiteral("test-cloud"), QStringLiteral("Cloud"), TranscriptionLanguagePlatform::shared,
                        { "en", "de", "fr", "pt", "ja" }, {} },
            { QStringLiteral("test-local"), QStringLiteral("Local"), TranscriptionLanguagePlatform::shared,
                { "en", "de", "fr" }, {} } })
    {
    }

    // Builds the model as a fresh start does, reading the defaults file anew.
    SettingsModel& start()
    {
        model.reset();
        UserDefaults::resetForTesting();
        model = std::make_unique<SettingsModel>(SettingsModel::Services { defaults(), loginItem, catalog, analytics });
        return *model;
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }

    TestHome home;
    TranscriptionLanguageCatalog catalog;
    RecordingSettingsAnalytics analytics;
    FakeLoginItem loginItem;
    std::unique_ptr<SettingsModel> model;
};

} // namespace corvane::test
