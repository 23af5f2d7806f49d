/*
 * Shows the screen-recording shortcut as one row of a settings group and passes its button clicks
 * to the view model. The constructor builds the widgets once; refresh() then copies the model's
 * state into them and holds no state of its own. Nothing here listens to the model's changed()
 * signal, so refresh() has to be called after a change for the row to follow. Hiding the group
 * tells the model, which ends a running capture.
 */
#include "app/ui/settings/hotkeys/ScreenRecordingShortcutSettings.h"

#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSymbol.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/settings/hotkeys/HotkeyChip.h"
#include "app/ui/settings/hotkeys/HotkeySettingsViewModel.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QVBoxLayout>

namespace corvane::SettingsUI {

// The model is held by reference and used by the click handlers and hideEvent(), so it must
// outlive this widget.
ScreenRecordingShortcutSettings::ScreenRecordingShortcutSettings(HotkeySettingsViewModel& model, QWidget* parent)
    : SettingsGroup(localized("screen_recording.title", "Screen Recording"), parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settings.hotkeys.screenRecording"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(
        new SettingsSymbol(QStringLiteral("rectangle.dashed"), 16, QSize(24, 24), SettingsLabel::Tone::secondary), 0,
        Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new SettingsLabel(localized("screen_recording.record_area", "Record Screen Area"), 13,
        QFont::Normal, SettingsLabel::Tone::primary));
    auto* description = new SettingsLabel(
        localized("screen_recording.shortcut_description", "Starts and stops an area recording from any application"),
        11, QFont::Normal, SettingsLabel::Tone::secondary);
    description->setWordWrap(true);
    texts->addWidget(description);
    // The texts are the stretching item of the line, so the wrapped description takes the spare
    // width and the chip and buttons stay at the right edge.
    line->addLayout(texts, 1);
    m_chip = new HotkeyChip(10);
    m_chip->setObjectName(QStringLiteral("settings.hotkeys.shortcutChip"));
    line->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_change = new WorkspaceControlButton(localized("Change"), WorkspaceControlButtonStyle::Variant::secondary);
    m_change->setObjectName(QStringLiteral("settings.hotkeys.shortcutChange"));
    line->addWidget(m_change, 0, Qt::AlignVCenter);
    m_reset = new WorkspaceControlButton(QString(), WorkspaceControlButtonStyle::Variant::subtle);
    m_reset->setSymbol(QStringLiteral("arrow.counterclockwise"));
    m_reset->setObjectName(QStringLiteral("settings.hotkeys.shortcutReset"));
    // The button has a symbol and no text, so without this name a screen reader would have nothing
    // to read out.
    m_reset->setAccessibleName(localized("screen_recording.reset_shortcut", "Reset shortcut to default"));
    line->addWidget(m_reset, 0, Qt::AlignVCenter);
    column->addLayout(line);

    m_hint = new SettingsLabel(localized("screen_recording.shortcut_capture_hint",
                                   "Press the new shortcut with Ctrl, Alt or Super. Press Escape to cancel."),
        11, QFont::Normal, SettingsLabel::Tone::primary);
    m_hint->setObjectName(QStringLiteral("settings.hotkeys.shortcutHint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);
    m_error = new SettingsLabel(QString(), 11, QFont::Normal, SettingsLabel::Tone::primary);
    m_error->setObjectName(QStringLiteral("settings.hotkeys.shortcutError"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    addRow(body);

    // One button both starts and cancels a capture: the model decides which, and refresh() picks
    // the matching label.
    connect(m_change, &QAbstractButton::clicked, this, [this] { m_model.toggleShortcutCapture(); });
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_model.resetShortcut(); });
    refresh();
}

// Safe to call repeatedly, since each property is set from the model's present state and not from
// what was shown before.
void ScreenRecordingShortcutSettings::refresh()
{
    const bool capturing = m_model.isCapturingShortcut();
    m_chip->setText(m_model.shortcut().displayString());
    m_chip->setOutlined(capturing);
    // Set again on each refresh, because the name is a copy of the text and would otherwise go on
    // announcing the former shortcut.
    m_chip->setAccessibleName(m_chip->text());
    m_change->setText(capturing ? localized("Cancel") : localized("Change"));
    m_change->setAccessibleName(capturing ? localized("Cancel Changing Screen Recording Shortcut")
                                          : localized("Change Screen Recording Shortcut"));
    m_reset->setEnabled(m_model.canResetShortcut());
    m_hint->setVisible(capturing);
    // Without an error the label is emptied as well as hidden, so it takes no room in the column
    // and keeps no old message.
    const std::optional<QString> error = m_model.registrationError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void ScreenRecordingShortcutSettings::hideEvent(QHideEvent* event)
{
    SettingsGroup::hideEvent(event);
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and leaves the capture running. A hide from within the application, such as a change of
    // pane, ends it.
    if (!event->spontaneous())
        m_model.shortcutGroupDisappeared();
}

} // namespace corvane::SettingsUI
