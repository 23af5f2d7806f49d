// The sign-in screen and the tour as a keyboard and screen-reader user meets
// them: the screens run in a child on a private desktop, against the fake
// server in that child; this test reads them over AT-SPI, types on the
// desktop's keyboard and fills the fields as an on-screen keyboard does.
#include "app/look/Theme.h"
#include "tests/app/ui/onboarding/AuthScreenFixture.h"
#include "tests/support/AtspiNode.h"
#include "tests/support/DesktopChild.h"
#include "tests/support/TabWalk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <X11/keysym.h>

namespace corvane::test {
namespace {

const char* childVariable = "CORVANE_AUTH_DESKTOP_CHILD";

class AuthScreenDesktopChild : public AuthScreenTest { };

// The child: the signed-out root content, then one command per line ("state",
// "theme dark", "theme light", "quit"), each answered with one line.
TEST_F(AuthScreenDesktopChild, Run)
{
    if (qEnvironmentVariable(childVariable).isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    server.on("POST", "/auth/login", [](const auto&) { return FakeHttpServer::Response::json(200, kAuthScreenPair); });
    APIService& api = createFacade();
    RootWithSignIn root(
        api, [this] { return makeModel(); }, carouselTicks, *analytics);
    root.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.view.get()));

    serveCommands([&](const QByteArray& line) {
        if (line.startsWith("theme ")) {
            Theme::shared().setPreference(line.mid(6) == "dark" ? AppTheme::dark : AppTheme::light);
            QCoreApplication::processEvents();
        }
        QJsonArray logins;
        for (const auto& request : requestsTo("/auth/login"))
            logins.append(QJsonDocument::fromJson(request.body).object());
        printJsonLine({ { "state",
            QJsonObject { { "page", root.page() }, { "logins", logins }, { "dark", Theme::shared().isDark() } } } });
    });
}

class AuthScreenDesktop : public ::testing::Test {
protected:
    // Every stop is a control that shows, has a name and draws its mark.
    static void expectMarkedControls(const QList<TabStop>& stops)
    {
        for (const TabStop& s : stops) {
            SCOPED_TRACE(s.describe().toStdString() + " " + s.file.toStdString());
            ASSERT_FALSE(s.node.isNull());
            EXPECT_TRUE(s.showing);
            EXPECT_FALSE(s.name.isEmpty());
        }
        EXPECT_EQ(stopsWithoutMark(stops).join(QStringLiteral("\n")).toStdString(), "");
    }

    static AtspiNode named(const AtspiNode& app, const QString& role, const QString& name)
    {
        AtspiNode found;
        waitUntil([&] {
            found = app.find([&](const AtspiNode& n) { return n.roleName() == role && n.name() == name; });
            return !found.isNull();
        });
        return found;
    }

    QJsonObject state(JsonChild& child, const QByteArray& command = "state")
    {
        child.send(command);
        return child.next(QStringLiteral("state")).value("state").toObject();
    }

    // Walks the screen in the light theme, then in the dark one, expecting
    // the same stops in both, each marked; the walk in light.
    QList<TabStop> walkInBothThemes(
        DesktopSession& session, JsonChild& child, const AtspiNode& app, const QString& prefix, const QString& first)
    {
        QList<TabStop> light;
        for (const char* theme : { "light", "dark" }) {
            SCOPED_TRACE(theme);
            EXPECT_EQ(state(child, QByteArray("theme ") + theme).value("dark").toBool(), theme == std::string("dark"));
            const QList<TabStop> stops = walkTabStops(session, app, prefix + QLatin1Char('-') + QLatin1String(theme));
            expectMarkedControls(stops);
            if (light.isEmpty())
                light = stops;
            else
                EXPECT_EQ(cycleFrom(stops, first), cycleFrom(light, first));
        }
        state(child, "theme light");
        return light;
    }
};

TEST_F(AuthScreenDesktop, SignInByKeyboardAndScreenReaderThenReadTheTour)
{
    DesktopSession session("1280x900x24");
    if (!session.skipReason().isEmpty())
        GTEST_SKIP() << qPrintable(session.skipReason());
    session.enterInProcess();
    DesktopChild screen(session, childVariable, QStringLiteral("AuthScreenDesktopChild.Run"));
    ASSERT_GT(screen.pid, 0);
    JsonChild& child = screen.json();
    const AtspiNode app = screen.app;
    ASSERT_FALSE(app.isNull());
    ASSERT_FALSE(named(app, QStringLiteral("push button"), QStringLiteral("Continue with Apple")).isNull());

    // The card: the window opens with the focus on its first button (no
    // ring, no key was pressed), and Tab goes round the three ways in.
    EXPECT_EQ(focusedNode(app).name(), QStringLiteral("Continue with Apple"));
    const QString apple = QStringLiteral("push button 'Continue with Apple'");
    const QList<TabStop> card = walkInBothThemes(session, child, app, QStringLiteral("tab-signin"), apple);
    EXPECT_EQ(cycleFrom(card, apple).toStdString(),
        "push button 'Continue with Apple' | push button 'Continue with Google' | push button 'Sign in with email'");

    // Opening the form puts the cursor in the address field.
    ASSERT_TRUE(named(app, QStringLiteral("push button"), QStringLiteral("Sign in with email"))
                    .doAction(QStringLiteral("Press")));
    const AtspiNode email = named(app, QStringLiteral("text"), QStringLiteral("Email"));
    ASSERT_FALSE(email.isNull());
    EXPECT_TRUE(waitUntil([&] { return email.isFocused(); }));

    // The form in reading order; Sign In waits for a valid form, and the
    // mode's two segments are one stop (the arrows choose between them), a
    // choice of two radio buttons.
    const QList<TabStop> form = walkInBothThemes(session, child, app, QStringLiteral("tab-signin-form"), apple);
    EXPECT_EQ(cycleFrom(form, apple).toStdString(),
        "push button 'Continue with Apple' | push button 'Continue with Google' | radio button 'Sign In' | "
        "text 'Email' | password text 'Password' | push button 'Back'");
    const AtspiNode mode = named(app, QStringLiteral("panel"), QStringLiteral("Sign In or Register"));
    ASSERT_FALSE(mode.isNull());
    const AtspiNode signInMode = named(app, QStringLiteral("radio button"), QStringLiteral("Sign In"));
    const AtspiNode registerMode = named(app, QStringLiteral("radio button"), QStringLiteral("Register"));
    ASSERT_FALSE(registerMode.isNull());
    EXPECT_TRUE(signInMode.isChecked());
    EXPECT_FALSE(registerMode.isChecked());
    ASSERT_TRUE(registerMode.doAction(QStringLiteral("Press")));
    EXPECT_TRUE(waitUntil([&] { return registerMode.isChecked() && !signInMode.isChecked(); }));
    ASSERT_TRUE(signInMode.doAction(QStringLiteral("Press")));
    EXPECT_TRUE(waitUntil([&] { return signInMode.isChecked(); }));

    // Filled as an on-screen keyboard does: the form takes both texts, the
    // password stays masked, and Sign In sends them.
    const AtspiNode password = named(app, QStringLiteral("password text"), QStringLiteral("Password"));
    ASSERT_FALSE(password.isNull());
    ASSERT_TRUE(email.setTextContents(QStringLiteral("ann@example.com")));
    ASSERT_TRUE(password.setTextContents(QStringLiteral("correct horse")));
    EXPECT_TRUE(waitUntil([&] { return email.text() == QStringLiteral("ann@example.com"); }));
    EXPECT_EQ(password.roleName(), QStringLiteral("password text"));
    EXPECT_FALSE(password.text().contains(QStringLiteral("horse")));
    const AtspiNode submit = named(app, QStringLiteral("push button"), QStringLiteral("Sign In"));
    ASSERT_FALSE(submit.isNull());
    EXPECT_TRUE(waitUntil([&] { return submit.isEnabled(); }));
    ASSERT_TRUE(submit.doAction(QStringLiteral("Press")));
    QJsonObject now;
    EXPECT_TRUE(waitUntil([&] {
        now = state(child);
        return now.value("logins").toArray().size() == 1;
    }));
    EXPECT_EQ(now.value("logins").toArray().first().toObject(),
        QJsonObject({ { "email", "ann@example.com" }, { "password", "correct horse" } }));
    ASSERT_TRUE(waitUntil([&] { return state(child).value("page").toString() == QStringLiteral("root.tour"); }));

    // The tour: each page reads its title and subtitle; Next moves on.
    struct Page {
        QString title;
        QString subtitle;
    };
    const QList<Page> pages {
        { "Auto-Detect Meetings", "Corvane detects Zoom, Meet, Teams and offers to record" },
        { "Who Said What", "AI identifies speakers • On-device" },
        { "YouTube → Notes", "Paste any YouTube link, get full transcription" },
        { "Voice Dictation Anywhere", "Hold hotkey → Speak → Text appears instantly" },
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.title.toStdString());
        const AtspiNode title = named(app, QStringLiteral("label"), page.title);
        ASSERT_FALSE(title.isNull());
        EXPECT_TRUE(title.isShowing());
        EXPECT_FALSE(named(app, QStringLiteral("label"), page.subtitle).isNull());
        const AtspiNode panel = named(app, QStringLiteral("panel"), page.title);
        ASSERT_FALSE(panel.isNull());
        EXPECT_EQ(panel.description(), page.subtitle);
        if (&page == &pages.first()) {
            const QList<TabStop> stops = walkTabStops(session, app, QStringLiteral("tab-tour"));
            EXPECT_EQ(cycleFrom(stops, QStringLiteral("push button 'Skip'")).toStdString(),
                "push button 'Skip' | push button 'Next'");
            expectMarkedControls(stops);
        }
        if (&page == &pages.last()) {
            // The last page's hotkey chips show their rings too.
            const QList<TabStop> stops = walkInBothThemes(
                session, child, app, QStringLiteral("tab-tour-last"), QStringLiteral("push button 'Get Started'"));
            EXPECT_GE(stops.size(), 3);
        }
        if (&page != &pages.last()) {
            ASSERT_TRUE(
                named(app, QStringLiteral("push button"), QStringLiteral("Next")).doAction(QStringLiteral("Press")));
        }
    }
    child.send("quit");
}

} // namespace
} // namespace corvane::test
