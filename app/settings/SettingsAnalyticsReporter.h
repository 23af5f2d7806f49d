#pragma once

#include "app/settings/SettingsAnalytics.h"

namespace corvane {

class AnalyticsService;

// Sends the settings model's changes to the analytics service: the provider
// and language changes as settings events, the new choices as user properties.
class SettingsAnalyticsReporter final : public SettingsAnalytics {
public:
    explicit SettingsAnalyticsReporter(AnalyticsService& service);

    void transcriptionProviderChanged(const QString& from, const QString& to) override;
    void dictationProviderChanged(const QString& from, const QString& to) override;
    void speechLanguageChanged(const QString& from, const QString& to) override;
    void identify(const QString& property, const QString& value) override;

private:
    AnalyticsService& m_service;
};

} // namespace corvane
