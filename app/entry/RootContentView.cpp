/*
 * Shows one page of a stack for whichever screen the model names, and puts the main screen's
 * dialogs over it. Control runs through the model: its screenChanged signal calls showScreen, and
 * buttons on the pages call back into the model. m_pages maps screens to widgets; the onboarding
 * view is held apart in m_onboardingView so that its placeholder survives. Pages made for a single
 * showing are dropped when left, by deleteLater, because their own handlers may still be running.
 * The factories and the main view can be set after construction, in any order.
 */
#include "app/entry/RootContentView.h"

#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/hotkeys/GlobalHotkeyManager.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/onboarding/OnboardingTourView.h"
#include "app/ui/shell/MainAppWindowContent.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

// The three objects are kept by reference, in members or in the lambdas below, so they must
// outlive this view and any dialog it opened.
RootContentView::RootContentView(
    RootContentModel& model, HotkeyManaging& hotkeys, ProviderSelectionCoordinator& providerSelection, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_hotkeys(hotkeys)
{
    setObjectName(QStringLiteral("root"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    using Screen = RootContentModel::Screen;
    auto* empty = new QWidget(m_stack);
    empty->setObjectName(pageName(Screen::empty));
    empty->setFixedSize(1, 1);
    m_pages.insert(Screen::empty, empty);
    m_pages.insert(Screen::signIn,
        makePlaceholder(Screen::signIn, QStringLiteral("Sign in to Corvane"),
            QStringLiteral("Sign in to keep your notes in sync across your devices.")));
    auto* tour = new QWidget(m_stack);
    tour->setObjectName(pageName(Screen::tour));
    m_pages.insert(Screen::tour, tour);
    m_pages.insert(Screen::onboarding,
        makePlaceholder(Screen::onboarding, QStringLiteral("Set up Corvane"),
            QStringLiteral("Microphone, system audio and calendar access make meeting capture work."),
            QStringLiteral("Finish"), [this] { m_model.completeOnboarding(); }));
    QWidget* main = makePlaceholder(Screen::main, QStringLiteral("Corvane"), QStringLiteral("Your notes appear here."));
    main->setMinimumSize(942, 500);
    m_pages.insert(Screen::main, main);
    // Both screens share one widget, so the map holds it twice. The loop below asks the stack
    // first and so adds it once.
    m_pages.insert(Screen::screenshotMain, main);
    for (QWidget* page : m_pages) {
        if (m_stack->indexOf(page) < 0)
            m_stack->addWidget(page);
    }

    connect(&m_model, &RootContentModel::screenChanged, this, &RootContentView::showScreen);

    // The main view's dialogs; the framework's binding clears each flag when
    // its dialog closes.
    connect(&providerSelection, &ProviderSelectionCoordinator::showSelectionChanged, this,
        [this, &providerSelection](bool show) {
            if (!show || m_model.screen() != Screen::main)
                return;
            presentDialog(m_model.transcriptionMethodDialog(), QStringLiteral("transcriptionMethod"),
                [&providerSelection] { providerSelection.setShowSelection(false); });
        });
    connect(&m_model, &RootContentModel::showHotkeyConflictAlertChanged, this, [this](bool show) {
        if (!show || m_model.screen() != Screen::main)
            return;
        presentDialog(m_model.shortcutConflictAlert(), QStringLiteral("shortcutConflict"),
            [this] { m_model.setShowHotkeyConflictAlert(false); });
    });
    connect(&hotkeys, &HotkeyManaging::needsPermissionResetChanged, this, [this, &hotkeys](bool needed) {
        if (!needed || m_model.screen() != Screen::main)
            return;
        presentDialog(m_model.accessibilityResetAlert(), QStringLiteral("accessibilityReset"),
            [&hotkeys] { hotkeys.setNeedsPermissionReset(false); });
    });

    // The signal reports changes only, so the screen the model already has must be shown by hand.
    // No factory is set yet: sign-in and onboarding start on their placeholders.
    showScreen(m_model.screen());
}

QString RootContentView::pageName(RootContentModel::Screen screen)
{
    using Screen = RootContentModel::Screen;
    switch (screen) {
    case Screen::empty:
        return QStringLiteral("root.empty");
    case Screen::signIn:
        return QStringLiteral("root.signIn");
    case Screen::tour:
        return QStringLiteral("root.tour");
    case Screen::onboarding:
        return QStringLiteral("root.onboarding");
    case Screen::screenshotMain:
    case Screen::main:
        break;
    }
    return QStringLiteral("root.main");
}

QWidget* RootContentView::currentPage() const { return m_stack->currentWidget(); }

// The view must be a new widget, as the page in place is deleted at the end. The stack becomes its
// parent. The new page is added, and made current if the old one was showing, before the old one
// leaves; otherwise the stack would pick some other page to show in between.
void RootContentView::setMainView(QWidget* view)
{
    using Screen = RootContentModel::Screen;
    QWidget* old = m_pages.value(Screen::main);
    const bool showing = m_stack->currentWidget() == old;
    view->setObjectName(pageName(Screen::main));
    view->setMinimumSize(942, 500);
    m_stack->addWidget(view);
    m_pages.insert(Screen::main, view);
    m_pages.insert(Screen::screenshotMain, view);
    if (showing)
        m_stack->setCurrentWidget(view);
    m_stack->removeWidget(old);
    old->deleteLater();
}

QWidget* RootContentView::makePlaceholder(RootContentModel::Screen screen, const QString& title, const QString& detail,
    const QString& actionText, std::function<void()> action)
{
    auto* page = new QWidget(m_stack);
    page->setObjectName(pageName(screen));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* heading = new QLabel(title, page);
    QFont font = heading->font();
    // Relative to the default font: a 10 pt size gives an 18 pt heading.
    font.setPointSizeF(font.pointSizeF() * 1.8);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = new QLabel(detail, page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (action) {
        auto* button = new QPushButton(actionText, page);
        button->setObjectName(page->objectName() + QStringLiteral(".action"));
        button->setDefault(true);
        connect(button, &QPushButton::clicked, page, std::move(action));
        layout->addWidget(button, 0, Qt::AlignCenter);
    }
    layout->addStretch();
    return page;
}

// When sign-in is already up the model sends no change, so the page is swapped here; on other
// screens the factory waits for the next showing.
void RootContentView::setSignInScreen(SignInFactory factory)
{
    m_signInFactory = std::move(factory);
    if (m_model.screen() == RootContentModel::Screen::signIn)
        showScreen(RootContentModel::Screen::signIn);
}

// Takes either a page that showScreen has already added and made current, or a blank widget to
// stand in for one that was left; the index test tells them apart. The map is updated before the
// old page goes, so a lookup cannot return a page due for deletion.
void RootContentView::replaceSignInPage(QWidget* page)
{
    QWidget* old = m_pages.value(RootContentModel::Screen::signIn);
    page->setObjectName(pageName(RootContentModel::Screen::signIn));
    if (m_stack->indexOf(page) < 0)
        m_stack->addWidget(page);
    m_pages.insert(RootContentModel::Screen::signIn, page);
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

void RootContentView::setOnboardingFactory(std::function<QWidget*(QWidget* parent)> factory)
{
    m_onboardingFactory = std::move(factory);
    if (m_model.screen() == RootContentModel::Screen::onboarding)
        showScreen(RootContentModel::Screen::onboarding);
}

// The order matters: what depends on the old page is read first, the new page is made current
// next, and only then are the pages of screens that were left removed. Calling it again for the
// same screen builds a fresh tour, or a fresh sign-in page where a factory is set, but reuses the
// onboarding view.
void RootContentView::showScreen(RootContentModel::Screen screen)
{
    using Screen = RootContentModel::Screen;
    // Sign-out brings the sign-in screen: the account's settings window goes
    // with the view it belongs to.
    if (screen != Screen::main && screen != Screen::screenshotMain)
        if (auto* content = qobject_cast<MainAppWindowContent*>(m_pages.value(Screen::main)))
            content->dismissSettings();
    // Must be read before setCurrentWidget below. Without a factory the page is the placeholder,
    // which is kept.
    const bool leavingSignIn = m_signInFactory && screen != Screen::signIn
        && m_stack->currentWidget() == m_pages.value(Screen::signIn);
    // The tour starts afresh each time it is shown, and once gone keeps no
    // page script or timer running.
    if (screen == Screen::tour)
        replaceTourPage(makeTour());
    // Looked up after the tour was replaced, or it would name the tour page due for deletion.
    QWidget* page = m_pages.value(screen);
    if (screen == Screen::signIn && m_signInFactory) {
        page = m_signInFactory(m_stack);
        m_stack->addWidget(page);
    } else if (screen == Screen::onboarding && m_onboardingFactory) {
        // A null from the factory leaves the placeholder as the page, and the factory is asked
        // again next time.
        if (!m_onboardingView) {
            m_onboardingView = m_onboardingFactory(m_stack);
            if (m_onboardingView) {
                m_onboardingView->setObjectName(pageName(screen));
                m_stack->addWidget(m_onboardingView);
            }
        }
        if (m_onboardingView)
            page = m_onboardingView;
    }
    m_stack->setCurrentWidget(page);
    if (screen == Screen::signIn && m_signInFactory)
        replaceSignInPage(page);
    // The sign-in screen that has gone keeps nothing running; an empty page
    // holds its place until it shows again.
    if (leavingSignIn)
        replaceSignInPage(new QWidget(m_stack));
    // Going from tour to main finds a tour view here and puts a blank widget in its place; on the
    // next change the cast gives null, so the blank is not replaced again.
    if (screen != Screen::tour && qobject_cast<OnboardingTourView*>(m_pages.value(Screen::tour)))
        replaceTourPage(new QWidget(m_stack));
    // The onboarding's completion action is what brings the next screen:
    // delete it later.
    if (screen != Screen::onboarding && m_onboardingView) {
        m_stack->removeWidget(m_onboardingView);
        m_onboardingView->deleteLater();
        // deleteLater leaves the object alive for a while, and a QPointer clears itself only on
        // destruction. Without this line a quick return to onboarding would reuse the view about
        // to be deleted.
        m_onboardingView = nullptr;
    }
}

QWidget* RootContentView::makeTour()
{
    TourModel::Dependencies deps;
    // The process's one hotkey manager, the one dictation listens to.
    deps.hotkeys = qobject_cast<GlobalHotkeyManager*>(&m_hotkeys);
    deps.onComplete = [this] { m_model.completeTour(); };
    return new OnboardingTourView(std::move(deps), m_stack);
}

void RootContentView::replaceTourPage(QWidget* page)
{
    using Screen = RootContentModel::Screen;
    QWidget* old = m_pages.value(Screen::tour);
    page->setObjectName(pageName(Screen::tour));
    m_stack->addWidget(page);
    m_pages.insert(Screen::tour, page);
    // Called from the tour's own buttons: it goes once they have returned.
    m_stack->removeWidget(old);
    old->hide();
    old->deleteLater();
}

// Returns at once with the box open. The box deletes itself on closing, so a caller that keeps the
// pointer needs a QPointer.
QMessageBox* RootContentView::presentDialog(
    const RootContentModel::Dialog& dialog, const QString& name, std::function<void()> onClosed)
{
    using Role = RootContentModel::DialogButton::Role;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("dialog.") + name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(dialog.title);
    box->setText(dialog.title);
    PlainText::setInformativeText(box, dialog.message);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    for (const RootContentModel::DialogButton& spec : dialog.buttons) {
        // One role for every button keeps them in the given order.
        QPushButton* button = box->addButton(spec.text, QMessageBox::ActionRole);
        button->setEnabled(spec.enabled);
        if (spec.role == Role::defaultAction && !box->defaultButton())
            box->setDefaultButton(button);
        // The buttons all have ActionRole, so Qt cannot tell by role which one Escape means. With
        // two or more buttons and none marked cancel, Escape does nothing.
        if (spec.role == Role::cancel)
            box->setEscapeButton(button);
        if (spec.role == Role::destructive) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
            button->setPalette(palette);
        }
        // The action is copied, as the box outlives this call and the dialog passed in may be a
        // temporary. With an empty action the button just closes the box.
        connect(button, &QPushButton::clicked, box, [action = spec.action] {
            if (action)
                action();
        });
    }
    connect(box, &QMessageBox::finished, this, [onClosed = std::move(onClosed)] {
        if (onClosed)
            onClosed();
    });
    box->open();
    return box;
}

} // namespace corvane
