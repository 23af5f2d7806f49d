#pragma once

#include "app/entry/RootContentModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMessageBox;
class QStackedWidget;

namespace corvane {

class HotkeyManaging;
class ProviderSelectionCoordinator;

// The main window's content: one page per root screen, and the main view's
// dialogs. Colours come from the application's theme. Onboarding and the main
// view are placeholders until their screens exist, sign-in until a factory is
// set.
class RootContentView : public QWidget {
    Q_OBJECT
public:
    RootContentView(RootContentModel& model, HotkeyManaging& hotkeys, ProviderSelectionCoordinator& providerSelection,
        QWidget* parent = nullptr);

    // Puts the main window's content in place of the main view's placeholder.
    void setMainView(QWidget* view);
    // Makes the sign-in screen anew each time it is shown, so every showing
    // starts afresh; the one shown before is deleted once another screen
    // takes its place.
    using SignInFactory = std::function<QWidget*(QWidget* parent)>;
    void setSignInScreen(SignInFactory factory);
    // Builds the onboarding screen each time it comes up, in place of its
    // placeholder (kept where the factory gives null); it goes when the
    // screen changes.
    void setOnboardingFactory(std::function<QWidget*(QWidget* parent)> factory);

    // The page shown for each screen; object names "root.<screen>".
    QWidget* currentPage() const;
    static QString pageName(RootContentModel::Screen screen);

    // Shows a dialog of the model with its buttons in their order; each
    // button runs its action and closes it. `onClosed` runs however it
    // closes. Open dialogs have object names "dialog.<name>".
    QMessageBox* presentDialog(
        const RootContentModel::Dialog& dialog, const QString& name, std::function<void()> onClosed = {});

private:
    void showScreen(RootContentModel::Screen screen);
    QWidget* makeTour();
    void replaceTourPage(QWidget* page);
    QWidget* makePlaceholder(RootContentModel::Screen screen, const QString& title, const QString& detail,
        const QString& actionText = {}, std::function<void()> action = {});

    void replaceSignInPage(QWidget* page);

    RootContentModel& m_model;
    SignInFactory m_signInFactory;
    HotkeyManaging& m_hotkeys;
    QStackedWidget* m_stack = nullptr;
    QMap<RootContentModel::Screen, QWidget*> m_pages;
    std::function<QWidget*(QWidget* parent)> m_onboardingFactory;
    QPointer<QWidget> m_onboardingView;
};

} // namespace corvane
