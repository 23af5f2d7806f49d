#include "app/overlay/OverlayMenuActions.h"

#include "core/util/Localized.h"

#include <QMenu>

namespace corvane::OverlayMenuActions {

QMenu* makeDictationPillMenu(Setting<bool>& showDictationHint, std::function<void()> openApp, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* hint = menu->addAction(localized("overlay.show_dictation_hint", "Show Dictation Hint"));
    hint->setCheckable(true);
    hint->setChecked(showDictationHint.value());
    QObject::connect(
        hint, &QAction::triggered, menu, [&showDictationHint] { showDictationHint.set(!showDictationHint.value()); });
    menu->addSeparator();
    QAction* open = menu->addAction(localized("overlay.open_corvane", "Open Corvane"));
    QObject::connect(open, &QAction::triggered, menu, [openApp = std::move(openApp)] {
        if (openApp)
            openApp();
    });
    return menu;
}

} // namespace corvane::OverlayMenuActions
