#pragma once

#include <QString>

namespace corvane {

// What the settings model reports to analytics: the provider and language
// changes as events, and the new choices as user properties.
class SettingsAnalytics {
public:
    virtual ~SettingsAnalytics() = default;
    virtual void transcriptionProviderChanged(const QString& from, const QString& to) = 0;
    virtual void dictationProviderChanged(const QString& from, const QString& to) = 0;
    virtual void speechLanguageChanged(const QString& from, const QString& to) = 0;
    // One user property with a text value.
    virtual void identify(const QString& property, const QString& value) = 0;
};

} // namespace corvane
