/*
 * Turns the settings enumerations into what the interface shows: display text, symbol names and
 * the sidebar's list of sections. The mappings are switches without a default branch, so a
 * compiler that warns about unhandled enumerators can point at each switch a new value has to be
 * added to. The empty string after a switch is reached only by a value outside the enumerators,
 * such as one made by a cast.
 */
#include "app/settings/SettingsEnums.h"

#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"

namespace corvane {

QString displayName(AppLanguage language)
{
    // The language names are fixed literals, so they read the same whatever language the interface
    // is in; German stays "Deutsch" in a French interface.
    switch (language) {
    case AppLanguage::system:
        return localizedKey("settings.picker_system_language", "System Language");
    case AppLanguage::english:
        return QStringLiteral("English");
    case AppLanguage::german:
        return QStringLiteral("Deutsch");
    case AppLanguage::spanish:
        return QStringLiteral("Español");
    case AppLanguage::french:
        return QStringLiteral("Français");
    case AppLanguage::italian:
        return QStringLiteral("Italiano");
    case AppLanguage::portuguese:
        return QStringLiteral("Português");
    case AppLanguage::russian:
        return QStringLiteral("Русский");
    }
    return {};
}

// The stored raw value doubles as the text to look up: `blue` is looked up as "Blue". Changing a
// raw value therefore changes both the lookup and what saved settings match. The byte array is a
// temporary that lives until the end of this statement, so the pointer is good only during the
// call.
QString displayName(AppAccentColor color) { return localized(toRaw(color).toUtf8().constData()); }

QString displayName(ChunkSource source)
{
    switch (source) {
    case ChunkSource::smart:
        return localizedKey("other.auto_detect_who_s_speaking", "Auto-detect who's speaking");
    case ChunkSource::mixed:
        return localizedKey("other.both_your_mic_and_system_audio", "Both your mic and system audio");
    case ChunkSource::microphone:
        return localizedKey("other.only_your_microphone", "Only your microphone");
    case ChunkSource::system:
        return localizedKey("other.only_system_audio_others", "Only system audio (others)");
    }
    return {};
}

QString icon(ChunkSource source)
{
    switch (source) {
    case ChunkSource::smart:
        return QStringLiteral("wand.and.stars");
    case ChunkSource::mixed:
        return QStringLiteral("person.2.wave.2");
    case ChunkSource::microphone:
        return QStringLiteral("mic.fill");
    case ChunkSource::system:
        return QStringLiteral("speaker.wave.2.fill");
    }
    return {};
}

QString icon(SettingsSection section)
{
    switch (section) {
    case SettingsSection::account:
        return QStringLiteral("person.crop.circle.fill");
    case SettingsSection::team:
        return QStringLiteral("person.2.fill");
    case SettingsSection::appearance:
        return QStringLiteral("paintbrush.fill");
    case SettingsSection::permissions:
        return QStringLiteral("lock.shield.fill");
    case SettingsSection::calendars:
        return QStringLiteral("calendar");
    case SettingsSection::meetings:
        return QStringLiteral("video.fill");
    case SettingsSection::transcription:
        return QStringLiteral("waveform");
    case SettingsSection::hotkeys:
        return QStringLiteral("keyboard.fill");
    case SettingsSection::audio:
        return QStringLiteral("speaker.wave.2.fill");
    case SettingsSection::storage:
        return QStringLiteral("internaldrive.fill");
    case SettingsSection::integrations:
        return QStringLiteral("puzzlepiece.extension.fill");
    case SettingsSection::developer:
        return QStringLiteral("hammer.fill");
    case SettingsSection::about:
        return QStringLiteral("info.circle.fill");
    }
    return {};
}

// Filters the full list rather than spelling out a second one, so a new section shows up here
// unless it is skipped below. Of the 13 sections, 12 are returned with team workspaces on and 11
// with them off.
QList<SettingsSection> visibleSections(bool teamWorkspacesEnabled)
{
    QList<SettingsSection> sections;
    for (SettingsSection section : allCases<SettingsSection>()) {
        // Skipped whatever the flag says; the section still has its title and icon for code that
        // uses it directly.
        if (section == SettingsSection::developer)
            continue;
        if (section == SettingsSection::team && !teamWorkspacesEnabled)
            continue;
        sections.append(section);
    }
    return sections;
}

} // namespace corvane
