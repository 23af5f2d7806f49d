#pragma once

#include "core/util/RawEnum.h"

#include <QList>
#include <QString>

namespace corvane {

// The closed sets that settings store; each is kept by its raw value.

enum class AppLanguage { system, english, german, spanish, french, italian, portuguese, russian };

template <> struct RawEnumTraits<AppLanguage> {
    static constexpr std::array values {
        RawCase { AppLanguage::system, "system" },
        RawCase { AppLanguage::english, "en" },
        RawCase { AppLanguage::german, "de" },
        RawCase { AppLanguage::spanish, "es" },
        RawCase { AppLanguage::french, "fr" },
        RawCase { AppLanguage::italian, "it" },
        RawCase { AppLanguage::portuguese, "pt" },
        RawCase { AppLanguage::russian, "ru" },
    };
};

// Each language in its own language; only `system` comes from the string table.
QString displayName(AppLanguage language);

enum class AppAccentColor { blue, purple, pink, orange, green, cyan };

template <> struct RawEnumTraits<AppAccentColor> {
    static constexpr std::array values {
        RawCase { AppAccentColor::blue, "Blue" },
        RawCase { AppAccentColor::purple, "Purple" },
        RawCase { AppAccentColor::pink, "Pink" },
        RawCase { AppAccentColor::orange, "Orange" },
        RawCase { AppAccentColor::green, "Green" },
        RawCase { AppAccentColor::cyan, "Cyan" },
    };
};

QString displayName(AppAccentColor color);

enum class AppTheme { system, light, dark };

template <> struct RawEnumTraits<AppTheme> {
    static constexpr std::array values {
        RawCase { AppTheme::system, "System" },
        RawCase { AppTheme::light, "Light" },
        RawCase { AppTheme::dark, "Dark" },
    };
};

// The audio sent to the server for a meeting. `microphone` is stored as "Mic".
enum class ChunkSource { smart, mixed, microphone, system };

template <> struct RawEnumTraits<ChunkSource> {
    static constexpr std::array values {
        RawCase { ChunkSource::smart, "Smart" },
        RawCase { ChunkSource::mixed, "Mixed" },
        RawCase { ChunkSource::microphone, "Mic" },
        RawCase { ChunkSource::system, "System" },
    };
};

QString displayName(ChunkSource source);
// Symbol name shown beside the choice in the developer pane.
QString icon(ChunkSource source);

enum class APIEnvironment { production, localhost };

template <> struct RawEnumTraits<APIEnvironment> {
    static constexpr std::array values {
        RawCase { APIEnvironment::production, "Production" },
        RawCase { APIEnvironment::localhost, "Localhost" },
    };
};

// The settings window's sections; the raw value is also the title.
enum class SettingsSection {
    account,
    team,
    appearance,
    permissions,
    calendars,
    meetings,
    transcription,
    hotkeys,
    audio,
    storage,
    integrations,
    developer,
    about,
};

template <> struct RawEnumTraits<SettingsSection> {
    static constexpr std::array values {
        RawCase { SettingsSection::account, "Account" },
        RawCase { SettingsSection::team, "Team" },
        RawCase { SettingsSection::appearance, "Appearance" },
        RawCase { SettingsSection::permissions, "Permissions" },
        RawCase { SettingsSection::calendars, "Calendars" },
        RawCase { SettingsSection::meetings, "Meetings" },
        RawCase { SettingsSection::transcription, "Transcription" },
        RawCase { SettingsSection::hotkeys, "Keyboard Shortcuts" },
        RawCase { SettingsSection::audio, "Audio" },
        RawCase { SettingsSection::storage, "Storage" },
        RawCase { SettingsSection::integrations, "Integrations" },
        RawCase { SettingsSection::developer, "Developer" },
        RawCase { SettingsSection::about, "About" },
    };
};

// System symbol name of the section's icon.
QString icon(SettingsSection section);
// The sidebar's sections in order: `team` only with team workspaces on, and
// never `developer`.
QList<SettingsSection> visibleSections(bool teamWorkspacesEnabled);

} // namespace corvane
