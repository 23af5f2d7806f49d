/*
 * A menu action that passes its trigger on to the recording coordinator and takes its enabled
 * state from it, both at creation and on each change the coordinator signals.
 */
#include "app/ui/screen-recording/ScreenRecordingCreateMenuAction.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/screen-recording/ScreenAreaRecordingCoordinator.h"
#include "core/util/Localized.h"

namespace corvane {

ScreenRecordingCreateMenuAction::ScreenRecordingCreateMenuAction(
    ScreenAreaRecordingCoordinator& recording, QObject* parent)
    : QAction(parent)
    , m_recording(&recording)
{
    setObjectName(QStringLiteral("screenRecording.create.start"));
    setText(localized("screen_recording.record_area", "Record screen area"));
    // The icon is made with a fixed colour, so it has to be made again when the theme changes.
    auto recolor = [this] {
        setIcon(IconRegistry::icon(
            QStringLiteral("rectangle.dashed.badge.record"), primaryLabel(Theme::shared().colorScheme())));
    };
    recolor();
    connect(&Theme::shared(), &Theme::changed, this, recolor);
    connect(this, &QAction::triggered, this, &ScreenRecordingCreateMenuAction::beginRecording);
    connect(&recording, &ScreenAreaRecordingCoordinator::changed, this, &ScreenRecordingCreateMenuAction::refresh);
    refresh();
}

void ScreenRecordingCreateMenuAction::beginRecording()
{
    // The QPointer turns null when the coordinator is destroyed, so a late trigger does nothing.
    if (m_recording)
        m_recording->start(QString::fromLatin1(usageSource));
}

void ScreenRecordingCreateMenuAction::refresh()
{
    // A coordinator that is gone counts as unable to record.
    setEnabled(m_recording && m_recording->canBeginRecording());
}

} // namespace corvane
