/*
 * Sits between the pane's controls and two settings groups. Getters read the stored value each
 * time, so the model has no copy that could go stale. Setters compare first and write only a real
 * difference, and a change in either group comes back out as the model's own changed signal. The
 * onboarding actions are handed to callbacks given at construction.
 */
#include "app/ui/settings/developer/DeveloperViewModel.h"

#include "app/runmode/ScreenshotMode.h"
#include "app/server/generated/APIConfiguration.h"
#include "app/settings/DeveloperSettings.h"
#include "app/settings/MeetingSettings.h"
#include "core/util/Localized.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace corvane {

namespace {

// A folder as the user reads it: the home folder as "~".
QString homeRelative(const QString& folder)
{
    // The slash in the prefix test keeps a sibling folder from matching: with home "/home/u",
    // "/home/u/Pictures" becomes "~/Pictures", but "/home/user2" stays as it is.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && (folder == home || folder.startsWith(home + u'/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

} // namespace

DeveloperViewModel::DeveloperViewModel(
    DeveloperSettings& developer, MeetingSettings& meeting, Services services, QObject* parent)
    : QObject(parent)
    , m_developer(developer)
    , m_meeting(meeting)
    , m_services(std::move(services))
{
    // Both groups feed one signal without arguments, so a listener can't tell which value changed
    // and has to reread all it shows. Changes made elsewhere in the application arrive this way
    // too.
    connect(&developer, &SettingsGroup::changed, this, &DeveloperViewModel::changed);
    connect(&meeting, &SettingsGroup::changed, this, &DeveloperViewModel::changed);
}

APIEnvironment DeveloperViewModel::environment() const { return m_developer.apiEnvironment.value(); }

void DeveloperViewModel::setEnvironment(APIEnvironment environment)
{
    // The parameter hides the method of the same name, hence "this->". Skipping equal values keeps
    // a control that is being refreshed from writing its own value back, and the other setters
    // here do the same.
    if (environment != this->environment())
        m_developer.apiEnvironment.set(environment);
}

QString DeveloperViewModel::serverHost(APIEnvironment environment)
{
    const QUrl url = API::environmentBaseURL(environment);
    // QUrl::port() gives -1 when the address names no port, and then the host stands alone.
    return url.port() < 0 ? url.host() : url.host() + u':' + QString::number(url.port());
}

QString DeveloperViewModel::environmentSymbol(APIEnvironment environment)
{
    return environment == APIEnvironment::localhost ? QStringLiteral("laptopcomputer") : QStringLiteral("cloud.fill");
}

ChunkSource DeveloperViewModel::chunkSource() const { return m_meeting.chunkSource.value(); }

void DeveloperViewModel::setChunkSource(ChunkSource source)
{
    if (source != chunkSource())
        m_meeting.chunkSource.set(source);
}

QString DeveloperViewModel::diarizationSetting() const { return m_meeting.diarizationSetting.value(); }

void DeveloperViewModel::setDiarizationSetting(const QString& mode)
{
    if (mode != diarizationSetting())
        m_meeting.diarizationSetting.set(mode);
}

std::optional<qint64> DeveloperViewModel::expectedSpeakers() const { return m_meeting.expectedSpeakers.value(); }

int DeveloperViewModel::speakersSliderValue() const
{
    // Clamped as a 64-bit number before narrowing, so a large stored value can't wrap. None gives
    // 0, 4 gives 4, and a stored 25 puts the slider at 10 while the setting itself stays 25.
    return int(std::clamp<qint64>(expectedSpeakers().value_or(0), 0, maximumSpeakers));
}

void DeveloperViewModel::setSpeakersSliderValue(int value)
{
    // Zero and below become "no value" rather than a stored 0. Comparing the optionals treats none
    // as different from every number, so moving from none to 3 writes 3, and 0 while nothing is
    // stored writes nothing.
    const std::optional<qint64> speakers = value <= 0 ? std::nullopt : std::optional<qint64>(value);
    if (speakers != expectedSpeakers())
        m_meeting.expectedSpeakers.set(speakers);
}

QString DeveloperViewModel::expectedSpeakersText() const
{
    const std::optional<qint64> speakers = expectedSpeakers();
    // Shows the stored number unclamped, so a stored 25 reads "25" even though the slider stops at
    // 10.
    return speakers ? QString::number(*speakers) : localized("Auto");
}

bool DeveloperViewModel::postProcessEnabled() const { return m_meeting.postProcessEnabled.value(); }

void DeveloperViewModel::setPostProcessEnabled(bool on)
{
    if (on != postProcessEnabled())
        m_meeting.postProcessEnabled.set(on);
}

QString DeveloperViewModel::postProcessPrompt() const { return m_meeting.postProcessPrompt.value(); }

void DeveloperViewModel::setPostProcessPrompt(const QString& prompt)
{
    // Qt compares a null and an empty string as equal, so clearing a prompt that is already empty
    // writes nothing.
    if (prompt != postProcessPrompt())
        m_meeting.postProcessPrompt.set(prompt);
}

bool DeveloperViewModel::saveDebugScreenshots() const { return m_developer.saveDebugScreenshots.value(); }

void DeveloperViewModel::setSaveDebugScreenshots(bool on)
{
    if (on != saveDebugScreenshots())
        m_developer.saveDebugScreenshots.set(on);
}

bool DeveloperViewModel::preserveRecordingFiles() const
{
    return m_developer.preserveIntermediateRecordingFiles.value();
}

void DeveloperViewModel::setPreserveRecordingFiles(bool on)
{
    if (on != preserveRecordingFiles())
        m_developer.preserveIntermediateRecordingFiles.set(on);
}

QString DeveloperViewModel::debugScreenshotsFolder() { return homeRelative(screenshotOutputDirectory()) + u'/'; }

QString DeveloperViewModel::preservedRecordingsFolder()
{
    const std::optional<QString> folder = DeveloperSettings::preservedRecordingsFolder();
    // An empty result means there is no folder to name. The slash is added only to a real folder,
    // so the caller can test for empty.
    return folder ? homeRelative(*folder) + u'/' : QString();
}

void DeveloperViewModel::resetOnboarding()
{
    // Calling an empty std::function throws, so without a callback this does nothing.
    if (m_services.resetOnboarding)
        m_services.resetOnboarding();
}

void DeveloperViewModel::recreateWelcomeNote()
{
    // Needs both the callback and the context, since the context is dereferenced for the call.
    if (m_services.recreateWelcomeNote && m_services.context)
        m_services.recreateWelcomeNote(*m_services.context);
}

void DeveloperViewModel::resetMeetingAPISettings()
{
    // Writes straight to the settings without the setters' comparison. These are five separate
    // writes, so a listener that runs between them sees some options reset and others still old.
    m_meeting.chunkSource.set(ChunkSource::smart);
    m_meeting.diarizationSetting.set(QStringLiteral("meeting"));
    m_meeting.expectedSpeakers.set(std::nullopt);
    m_meeting.postProcessEnabled.set(false);
    m_meeting.postProcessPrompt.set(QString());
}

} // namespace corvane
