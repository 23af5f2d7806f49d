/*
 * Builds the overlays' context menus and carries out their items. Each public builder gives
 * makeMenu() a title, the setting's current value and the member function that flips it. The items
 * call back into this object through a guarded pointer, and the settings are looked up through
 * ui() at each use.
 */
#include "app/overlay/OverlayMenuActions.h"

#include "app/settings/SettingsModel.h"
#include "app/settings/UISettings.h"
#include "core/util/Localized.h"

#include <QMenu>
#include <QPointer>

namespace corvane {

OverlayMenuActions& OverlayMenuActions::shared()
{
    // Created on first use and never deleted, so no static destructor tears down a QObject while
    // the process exits.
    static OverlayMenuActions* actions = new OverlayMenuActions();
    return *actions;
}

OverlayMenuActions::OverlayMenuActions()
    : OverlayMenuActions(Dependencies {})
{
}

OverlayMenuActions::OverlayMenuActions(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// A group handed in wins, and the shared settings model is then not touched at all.
UISettings& OverlayMenuActions::ui() const { return m_deps.ui ? *m_deps.ui : SettingsModel::shared().ui(); }

void OverlayMenuActions::toggleDictationHint()
{
    Setting<bool>& setting = ui().showDictationHint;
    // Flips the stored value, not the menu's check mark. If the setting went from on to off while
    // the menu was open, the click turns it on again.
    setting.set(!setting.value());
}

void OverlayMenuActions::toggleRecordingOverlay()
{
    Setting<bool>& setting = ui().showRecordingOverlay;
    setting.set(!setting.value());
}

void OverlayMenuActions::openApp()
{
    // Until an opener is set, the item does nothing.
    if (m_deps.openMainWindow)
        m_deps.openMainWindow();
}

QMenu* OverlayMenuActions::makeDictationPillMenu(QWidget* parent)
{
    return makeMenu(parent, localized("overlay.show_dictation_hint", "Show Dictation Hint"),
        ui().showDictationHint.value(), &OverlayMenuActions::toggleDictationHint);
}

QMenu* OverlayMenuActions::makeRecordingWidgetMenu(QWidget* parent)
{
    return makeMenu(parent, localized("overlay.show_recording_overlay", "Show Recording Overlay"),
        ui().showRecordingOverlay.value(), &OverlayMenuActions::toggleRecordingOverlay);
}

QMenu* OverlayMenuActions::makeMenu(
    QWidget* parent, const QString& title, bool checked, void (OverlayMenuActions::*toggle)())
{
    auto* menu = new QMenu(parent);
    QAction* item = menu->addAction(title);
    item->setCheckable(true);
    item->setChecked(checked);
    // A menu that outlives its target does nothing.
    QPointer<OverlayMenuActions> self(this);
    // The menu is the connection's context, so the lambda goes away with it. The checked state
    // that the signal carries is ignored, since the toggle reads the setting itself.
    QObject::connect(item, &QAction::triggered, menu, [self, toggle] {
        if (self)
            (self.data()->*toggle)();
    });
    menu->addSeparator();
    QAction* open = menu->addAction(localized("overlay.open_corvane", "Open Corvane"));
    QObject::connect(open, &QAction::triggered, menu, [self] {
        if (self)
            self->openApp();
    });
    return menu;
}

} // namespace corvane
