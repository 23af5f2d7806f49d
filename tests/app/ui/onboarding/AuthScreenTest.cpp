/*
 * Checks the sign-in screen at three depths: inside the root content with its page changes, as an
 * AuthView alone, and as bare view model or retry logic without a window. The tests drive the
 * widgets by object name or call the model directly, then compare the requests the fake server
 * got, the keychain, the message shown and the analytics lines. Network replies and the glow run
 * in real time and are awaited with waitUntil or a short wait, while the carousel and the retry
 * pauses move when a test advances a FakeClock. The recorded lines pile up over a test, so tests
 * that count the events of one step clear them first.
 */
#include "app/entry/CorvaneApp.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/onboarding/AuthViewParts.h"
#include "core/account/KeychainHelper.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"
#include "tests/app/ui/onboarding/AuthScreenFixture.h"
#include "tests/support/PaintCounter.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace corvane::test {
namespace {

using Response = FakeHttpServer::Response;

// Searches the whole tree below root, hidden widgets included, and gives null if no widget has
// both the name and the type. T may be a base class: press() asks for QAbstractButton and so finds
// buttons of different classes.
template <typename T> T* child(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Sends real key events to the line edit inside the field, so the text takes the same way to the
// model as a user's typing. The field must exist, as the result of the search is not checked.
void typeInto(QWidget* root, const char* field, const QString& text)
{
    QTest::keyClicks(child<CustomTextField>(root, field)->edit(), text);
}

// A click on a hidden or disabled button would do nothing and the test would fail somewhere later,
// so both are checked first, with the button's name in the message. A failed ASSERT leaves this
// function but not the calling test.
void press(QWidget* root, const char* button)
{
    auto* target = child<QAbstractButton>(root, button);
    ASSERT_NE(target, nullptr) << button;
    ASSERT_TRUE(target->isVisible() && target->isEnabled()) << button;
    QTest::mouseClick(target, Qt::LeftButton);
}

// A body that is not a JSON object gives an empty object, which then fails the comparison in the
// test.
QJsonObject bodyOf(const FakeHttpServer::Request& request) { return QJsonDocument::fromJson(request.body).object(); }

// One root content lives through a sign-in, a logout and a registration, so anything the first
// session left behind would show in the second.
TEST_F(AuthScreenTest, AnEmailSignInAndARegistrationGoThroughTheRootContentToTheTour)
{
    server.on("POST", "/auth/login", [](const auto&) { return Response::json(200, kAuthScreenPair); });
    server.on("POST", "/auth/register", [](const auto&) { return Response::json(201, kAuthScreenPair); });
    APIService& api = createFacade();
    {
        // The block ends the root before createFacade() is called again below, because its model
        // and view were built around the facade which that call destroys.
        RootWithSignIn root(
            api, [this] { return makeModel(); }, carouselTicks, *analytics);
        ASSERT_EQ(root.page(), QStringLiteral("root.signIn"));
        AuthView* screen = root.signIn();
        ASSERT_NE(screen, nullptr);

        press(screen, "auth.emailButton");
        typeInto(screen, "auth.email", QStringLiteral("ann@example.com"));
        typeInto(screen, "auth.password", QStringLiteral("correct horse"));
        // Return in a field submits nothing.
        QTest::keyClick(child<CustomTextField>(screen, "auth.password")->edit(), Qt::Key_Return);
        // Runs whatever the key press may have queued; a submit set off by Return would show as
        // isLoading() after this.
        QCoreApplication::processEvents();
        EXPECT_FALSE(screen->model().isLoading());
        press(screen, "auth.submit");
        ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.tour"); }));

        const auto logins = requestsTo("/auth/login");
        ASSERT_EQ(logins.size(), 1u);
        // Compares the whole object, so any further field in the login request would fail here.
        EXPECT_EQ(bodyOf(logins[0]), QJsonObject({ { "email", "ann@example.com" }, { "password", "correct horse" } }));
        EXPECT_EQ(KeychainHelper::loadAuthTokens().access, QStringLiteral("srv-access"));
        EXPECT_EQ(KeychainHelper::loadAuthTokens().refresh, QStringLiteral("srv-refresh"));
        // The route's last steps run after the screen has gone.
        ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
        EXPECT_EQ(events(),
            QStringList({ "track Auth Screen - Show {platform=linux,source=launch}",
                "track Auth Screen - Sign In {method=email,platform=linux}" }));
        EXPECT_EQ(api.userProfile()->email, QStringLiteral("ann@example.com"));

        // Signed out, the page is back and starts afresh.
        runTask(api.logout());
        ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.signIn"); }));
        // The earlier pointer belonged to the page that the tour replaced, so the screen is looked
        // up anew.
        screen = root.signIn();
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(screen->model().showEmailForm());
        EXPECT_TRUE(screen->model().isLoginMode());
        EXPECT_TRUE(screen->model().email().isEmpty());
        EXPECT_FALSE(screen->model().errorMessage().has_value());
        EXPECT_EQ(screen->model().benefitIndex(), 0);
        EXPECT_TRUE(child<CustomTextField>(screen, "auth.email")->text().isEmpty());

        press(screen, "auth.emailButton");
        press(screen, "auth.mode.register");
        typeInto(screen, "auth.email", QStringLiteral("new@example.com"));
        typeInto(screen, "auth.password", QStringLiteral("longpassword1"));
        typeInto(screen, "auth.confirmPassword", QStringLiteral("longpassword1"));
        EXPECT_EQ(child<AuthFilledButton>(screen, "auth.submit")->text(), QStringLiteral("Create Account"));
        press(screen, "auth.submit");
        ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.tour"); }));
        const auto registrations = requestsTo("/auth/register");
        ASSERT_EQ(registrations.size(), 1u);
        // Looser than the check on the login: other keys may be present as long as their value is
        // null.
        const QJsonObject body = bodyOf(registrations[0]);
        EXPECT_EQ(body.value("email").toString(), QStringLiteral("new@example.com"));
        EXPECT_EQ(body.value("password").toString(), QStringLiteral("longpassword1"));
        // No names, and the confirmation is never sent.
        for (const QString& key : body.keys())
            EXPECT_TRUE(key == QStringLiteral("email") || key == QStringLiteral("password") || body.value(key).isNull())
                << key.toStdString();
        // The lines are not cleared in this test, so the two from the sign-in are still among
        // these four.
        ASSERT_TRUE(waitUntil([&] { return events().size() == 4; }));
        EXPECT_EQ(events().last(), QStringLiteral("track Auth Screen - Sign Up {method=email,platform=linux}"));
    }
    // The session outlives the facade: a new one over that keychain starts signed in.
    APIService& restarted = createFacade();
    EXPECT_TRUE(waitUntil([&] { return restarted.isAuthenticated(); }));
}

// An on-screen keyboard or a password manager sets the fields' texts
// through the accessibility interface, not by typing: the form takes them
// all the same, and the password stays masked to a reader.
TEST_F(AuthScreenTest, TextsSetByAssistiveToolsCountAndTheFormOpensOnTheAddress)
{
    server.on("POST", "/auth/login", [](const auto&) { return Response::json(200, kAuthScreenPair); });
    // The screen stands alone here, without the root content, so it stays in place after the
    // sign-in and its model can still be read.
    AuthView screen(makeModel());
    screen.resize(720, 760);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    press(&screen, "auth.emailButton");
    auto* email = child<CustomTextField>(&screen, "auth.email");
    auto* password = child<CustomTextField>(&screen, "auth.password");
    // focusWidget() names the child that has the focus within this window, whether or not the
    // desktop has made the window active; hasFocus() would depend on the latter.
    EXPECT_EQ(screen.focusWidget(), email->edit());

    QAccessibleInterface* emailAccess = QAccessible::queryAccessibleInterface(email->edit());
    QAccessibleInterface* passwordAccess = QAccessible::queryAccessibleInterface(password->edit());
    ASSERT_TRUE(emailAccess && passwordAccess);
    EXPECT_EQ(emailAccess->text(QAccessible::Name), QStringLiteral("Email"));
    emailAccess->setText(QAccessible::Value, QStringLiteral("ann@example.com"));
    EXPECT_EQ(screen.model().email(), QStringLiteral("ann@example.com"));
    // One valid field is not enough: the address is in, but the password is still empty.
    EXPECT_FALSE(screen.model().submitEnabled());
    passwordAccess->setText(QAccessible::Value, QStringLiteral("correct horse"));
    EXPECT_EQ(screen.model().password(), QStringLiteral("correct horse"));
    EXPECT_TRUE(child<AuthFilledButton>(&screen, "auth.submit")->isEnabled());
    EXPECT_TRUE(passwordAccess->state().passwordEdit);
    EXPECT_FALSE(passwordAccess->text(QAccessible::Value).contains(QStringLiteral("horse")));

    // The model's own writes go back to the fields once, as they stand.
    screen.model().setEmail(QStringLiteral("bob@example.com"));
    EXPECT_EQ(email->text(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(screen.model().email(), QStringLiteral("bob@example.com"));

    press(&screen, "auth.submit");
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/auth/login").size() == 1; }));
    // The address set through the model is the one sent, and the password set through the
    // accessibility interface goes with it unmasked.
    EXPECT_EQ(bodyOf(requestsTo("/auth/login")[0]),
        QJsonObject({ { "email", "bob@example.com" }, { "password", "correct horse" } }));
    // The route ends (profile, analytics) before the facade goes.
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2 && !screen.model().isLoading(); }));
}

// Signs in with Apple, then with Google, then starts each again and cancels it, all on one root
// content. The Google route has two exchanges: the code from the browser is traded for an ID token
// at googleServer, and that token for a session at /auth/google.
TEST_F(AuthScreenTest, AppleAndGoogleSignInThroughTheBrowserAndCanBeCancelled)
{
    // The link receiver: a second process hands the server's redirect over,
    // the application passes host "auth" to the waiting sign-in.
    CorvaneApp::Options options;
    options.runningUnderTests = true;
    options.bundle = Bundle(
        QString(), { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug") } });
    options.applicationSupport = home.dataHome();
    options.observeQuit = false;
    options.signInCallback = [this](const QUrl& url) { return apple->handleCallbackURL(url); };
    CorvaneApp app(options);
    // From here on Apple's redirect arrives as a command-line argument and has to find its way
    // through the application to signInCallback, where the fixture's default would hand it
    // straight to the manager.
    appleLink = [&app](const QUrl& url) { app.handleArguments({ url.toString() }); };

    APIService& api = createFacade();
    RootWithSignIn root(
        api, [this] { return makeModel(); }, carouselTicks, *analytics);
    press(root.signIn(), "auth.apple");
    ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.tour"); }));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].host(), QStringLiteral("appleid.apple.com"));
    // The token from the link itself: on this route the fake server hands out no pair, so
    // "srv-access" here would mean that the wrong route had run.
    EXPECT_EQ(KeychainHelper::loadAuthTokens().access, QStringLiteral("a-access"));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }));
    EXPECT_EQ(events().last(), QStringLiteral("track Auth Screen - Sign In {method=apple,platform=linux}"));

    runTask(api.logout());
    ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.signIn"); }));
    press(root.signIn(), "auth.google");
    ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.tour"); }));
    // A single exchange in the whole test so far, so the Apple sign-in before it did not touch
    // Google's endpoint.
    EXPECT_EQ(googleServer.requestCount(), 1u);
    const auto exchanges = requestsTo("/auth/google");
    ASSERT_EQ(exchanges.size(), 1u);
    // The ID token that the token endpoint gave out must be the one passed on, not the access
    // token from the same reply.
    EXPECT_EQ(bodyOf(exchanges[0]).value("idToken").toString(), QStringLiteral("g-id-token"));
    EXPECT_EQ(KeychainHelper::loadAuthTokens().access, QStringLiteral("srv-access"));
    ASSERT_TRUE(waitUntil([&] { return events().size() == 4; }));
    EXPECT_EQ(events().last(), QStringLiteral("track Auth Screen - Sign In {method=google,platform=linux}"));

    // The user never finishes: "Cancel" ends the wait as a closed window would.
    userFinishes = false;
    runTask(api.logout());
    ASSERT_TRUE(waitUntil([&] { return root.page() == QStringLiteral("root.signIn"); }));
    struct Case {
        const char* button;
        std::optional<QString> shown;
        QStringList sentAfter;
    };
    // The two routes treat a cancel differently: Apple's ends silently, while Google's shows a
    // message and sends an error event.
    const Case cases[] = {
        { "auth.apple", std::nullopt, {} },
        { "auth.google", QStringLiteral("Sign in was cancelled."),
            { "track Auth Screen - Error {message=Sign in was cancelled.,method=google,platform=linux,"
              "error_type=unknown}" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        AuthView* screen = root.signIn();
        ASSERT_NE(screen, nullptr);
        // Drops the lines of the earlier sign-ins, so that the error lines counted below belong to
        // this case.
        sent.clear();
        press(screen, c.button);
        auto* apple = child<AuthFilledButton>(screen, "auth.apple");
        auto* google = child<AuthFilledButton>(screen, "auth.google");
        // One web sign-in blocks both web buttons, whichever was pressed.
        EXPECT_FALSE(apple->isEnabled());
        EXPECT_FALSE(google->isEnabled());
        EXPECT_DOUBLE_EQ(apple->drawnOpacity(), 0.7);
        // The button that was pressed carries the waiting text. Comparing with a std::string
        // compares the characters; two const char pointers would be compared by address.
        EXPECT_EQ((c.button == std::string("auth.apple") ? apple : google)->text(), QStringLiteral("Signing in..."));
        ASSERT_TRUE(waitUntil([&] { return apple->isEnabled() == false && browser.opened.size() > 0; }));
        press(screen, "auth.cancelWeb");
        // The buttons coming back is the sign that the route has ended, so the message and the
        // events are looked at after this.
        ASSERT_TRUE(waitUntil([&] { return apple->isEnabled(); }));
        EXPECT_TRUE(google->isEnabled());
        EXPECT_FALSE(child<QPushButton>(screen, "auth.cancelWeb")->isVisible());
        EXPECT_EQ(screen->model().errorMessage(), c.shown);
        EXPECT_EQ(child<QWidget>(screen, "auth.errorRow")->isVisible(), c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(child<QLabel>(screen, "auth.error")->text(), *c.shown);
        }
        QStringList errors;
        for (const QString& line : sent) {
            if (line.startsWith(QStringLiteral("track Auth Screen - Error")))
                errors << line;
        }
        EXPECT_EQ(errors.size(), c.sentAfter.size());
        // The properties are looked for one at a time, so their order in the line does not matter
        // here. This failure carries no error_code.
        if (!errors.isEmpty()) {
            EXPECT_TRUE(errors[0].contains(QStringLiteral("error_type=unknown")));
            EXPECT_TRUE(errors[0].contains(QStringLiteral("message=Sign in was cancelled.")));
            EXPECT_TRUE(errors[0].contains(QStringLiteral("method=google")));
            EXPECT_FALSE(errors[0].contains(QStringLiteral("error_code")));
        }
        EXPECT_FALSE(api.isAuthenticated());
    }
}

// The decision is a static function, so the cases need neither a facade nor a window. They fix its
// limits: at least two letters after the dot, no white space around the address, at least eight
// characters in the password, and an equal confirmation when registering.
TEST(AuthForm, TheAddressThePasswordAndTheConfirmationDecide)
{
    const QString eight = QStringLiteral("12345678");
    // Eight characters as a reader sees them: six faces, a thumb with a skin tone and a flag. In
    // UTF-16 that is 6 x 2 + 4 + 4 = 20 code units, so counting units would accept far shorter
    // passwords. The case that cuts off the last two units loses exactly one face and has to be
    // refused.
    const QString emoji = QString::fromUtf8("😀😀😀👍🏽😀😀🇩🇪😀");
    struct Case {
        const char* name;
        QString email;
        QString password;
        QString confirm;
        bool loginMode;
        bool valid;
    };
    const Case cases[] = {
        { "shortest address, 8 characters", QStringLiteral("a@b.co"), eight, QString(), true, true },
        { "one letter after the dot", QStringLiteral("a@b.c"), eight, QString(), true, false },
        { "space before", QStringLiteral(" a@b.co"), eight, QString(), true, false },
        { "space after", QStringLiteral("a@b.co "), eight, QString(), true, false },
        { "line break after", QStringLiteral("a@b.co\n"), eight, QString(), true, false },
        { "7 characters", QStringLiteral("a@b.co"), QStringLiteral("1234567"), QString(), true, false },
        { "8 emoji, flags and skin tones included", QStringLiteral("a@b.co"), emoji, QString(), true, true },
        { "7 emoji in 15 code units", QStringLiteral("a@b.co"), emoji.left(emoji.size() - 2), QString(), true, false },
        { "register, confirmation one off", QStringLiteral("ann@example.com"), eight, QStringLiteral("12345679"), false,
            false },
        { "sign-in ignores that confirmation", QStringLiteral("ann@example.com"), eight, QStringLiteral("12345679"),
            true, true },
        { "register, equal confirmation", QStringLiteral("Ann.Lee+x@mail.example.org"), eight, eight, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AuthViewModel::isFormValid(c.email, c.password, c.confirm, c.loginMode), c.valid);
    }
}

// Each row breaks one thing, starts one route and expects an exact text and an exact event. The
// error_type follows the source of the failure: "api" for an answer of the server, "web" for
// trouble with Apple's page, "unknown" for a Google sign-in that is not configured.
TEST_F(AuthScreenTest, EachFailureShowsItsTextAndSendsOneErrorEvent)
{
    createFacade();
    // The reason is percent-encoded in the link and has to be shown decoded, as "Account
    // disabled".
    const QString refused = QStringLiteral("corvane://auth/apple-error?reason=Account%20disabled");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void(AuthViewModel&)> start;
        std::optional<QString> shown;
        QString event; // empty: none
    };
    // Builds the start step for the e-mail rows. The same filling serves both modes, because the
    // confirmation has no say in a sign-in.
    auto email = [](bool login) {
        return [login](AuthViewModel& m) {
            m.openEmailForm();
            m.setLoginMode(login);
            m.setEmail(QStringLiteral("ann@example.com"));
            m.setPassword(QStringLiteral("password1"));
            m.setConfirmPassword(QStringLiteral("password1"));
            m.submitEmailForm();
        };
    };
    // The rows share one fixture and run in order, and what a row arranges mostly stays for those
    // after it. Google remains unconfigured from its row on, so a further Google row belongs above
    // that one.
    const Case cases[] = {
        { "login refused",
            [this] { server.on("POST", "/auth/login", [](const auto&) { return Response::json(401, "{}"); }); },
            email(true), QStringLiteral("Invalid credentials"),
            "track Auth Screen - Error {error_type=api,message=Invalid credentials,method=email,platform=linux}" },
        { "account exists",
            [this] { server.on("POST", "/auth/register", [](const auto&) { return Response::json(409, "{}"); }); },
            email(false), QStringLiteral("User already exists"),
            "track Auth Screen - Error {error_type=api,message=User already exists,method=email,platform=linux}" },
        { "login server error",
            [this] { server.on("POST", "/auth/login", [](const auto&) { return Response::json(500, "{}"); }); },
            email(true), QStringLiteral("Login failed (500)"),
            "track Auth Screen - Error {error_type=api,message=Login failed (500),method=email,platform=linux}" },
        { "Google refused by the server",
            [this] { server.on("POST", "/auth/google", [](const auto&) { return Response::json(401, "{}"); }); },
            [](AuthViewModel& m) { m.signInWithGoogle(); }, QStringLiteral("Invalid credentials"),
            "track Auth Screen - Error {error_type=api,message=Invalid credentials,method=google,platform=linux}" },
        { "Google not configured",
            [this] {
                // The order matters: the facade takes the manager's pointer when it is made, so
                // the unconfigured manager has to be there first.
                makeGoogle(QString());
                createFacade();
            },
            [](AuthViewModel& m) { m.signInWithGoogle(); }, QStringLiteral("Google sign-in is not configured yet."),
            "track Auth Screen - Error {error_type=unknown,message=Google sign-in is not configured yet.,"
            "method=google,platform=linux}" },
        { "Apple refused by the relay",
            [this, refused] { appleLink = [this, refused](const QUrl&) { apple->handleCallbackURL(QUrl(refused)); }; },
            [](AuthViewModel& m) { m.signInWithApple(); }, QStringLiteral("Apple sign in failed: Account disabled"),
            "track Auth Screen - Error {error_type=web,message=Apple sign in failed: Account disabled,method=apple,"
            "platform=linux}" },
        { "Apple page never opened", [this] { browser.opens = false; }, [](AuthViewModel& m) { m.signInWithApple(); },
            QStringLiteral("Could not open the Apple sign-in page."),
            "track Auth Screen - Error {error_type=web,message=Could not open the Apple sign-in page.,method=apple,"
            "platform=linux}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Made after arrange(), which may have replaced the facade that the model points to.
        auto model = makeModel();
        sent.clear();
        c.start(*model);
        // Waits for all three flags, so the loop need not know which route the row started.
        ASSERT_TRUE(
            waitUntil([&] { return !model->isLoading() && !model->isGoogleLoading() && !model->isAppleLoading(); }));
        EXPECT_EQ(model->errorMessage(), c.shown);
        // The whole list is compared, so a second error event or a sign-in event beside the
        // expected one would fail.
        EXPECT_EQ(events(), c.event.isEmpty() ? QStringList() : QStringList { c.event });
        EXPECT_FALSE(facade->isAuthenticated());
        // Undoes the row in which the browser refuses to open a page, so that a row added after it
        // starts with a working browser.
        browser.opens = true;
    }
}

// A request that times out may still have been carried out by the server. Repeating a login does
// no harm, but a repeated registration could meet the account its first try created, so it is sent
// once and the failure is shown.
TEST_F(AuthScreenTest, ALoginRetriesATimeOutButARegistrationThatMayHaveArrivedIsSentOnce)
{
    // Puts the time limit of the hanging requests on the fake clock, so the test does not sit
    // through it.
    timeRequestsOnTheClock();
    Response hang;
    hang.hang = true;
    server.onSequence("POST", "/auth/login", { hang, Response::json(200, kAuthScreenPair) });
    // A success lies ready behind the hanging reply, so a forbidden second try would show twice:
    // as a second request and as a signed-in facade.
    server.onSequence("POST", "/auth/register", { hang, Response::json(201, kAuthScreenPair) });
    createFacade();

    auto submit = [this](bool login) {
        auto model = makeModel();
        model->openEmailForm();
        model->setLoginMode(login);
        model->setEmail(QStringLiteral("ann@example.com"));
        model->setPassword(QStringLiteral("password1"));
        model->setConfirmPassword(QStringLiteral("password1"));
        model->submitEmailForm();
        const std::string path = login ? "/auth/login" : "/auth/register";
        // The request has to reach the server before the clock moves; otherwise it could time out
        // unseen and the counts below would mean nothing.
        EXPECT_TRUE(waitUntil([&] { return requestsTo(path).size() == 1; }));
        // The first request times out; the clock then walks through the waits.
        clock.advance(60000);
        // Small steps inside the polling, because a pause before the next try starts only once the
        // failure before it has been handled. One big jump would pass before that timer was set.
        EXPECT_TRUE(waitUntil([&] {
            clock.advance(250);
            return !model->isLoading();
        }));
        return model;
    };

    auto login = submit(true);
    // Two requests: the one that hung and the repeat that got the tokens.
    EXPECT_EQ(requestsTo("/auth/login").size(), 2u);
    EXPECT_FALSE(login->errorMessage().has_value());
    EXPECT_TRUE(facade->isAuthenticated());

    // Without this logout the facade would still be signed in from the first part, and the check
    // after the registration would fail.
    runTask(facade->logout());
    sent.clear();
    auto registration = submit(false);
    EXPECT_EQ(requestsTo("/auth/register").size(), 1u);
    EXPECT_FALSE(facade->isAuthenticated());
    ASSERT_TRUE(registration->errorMessage().has_value());
    EXPECT_EQ(events().size(), 1);
    EXPECT_TRUE(events().value(0).contains(QStringLiteral("method=email")));

    // A 429 reached the server but changed nothing there: the registration
    // waits and goes again.
    server.onSequence("POST", "/auth/register", { Response::json(429, "{}"), Response::json(201, kAuthScreenPair) });
    // Written out and not done through submit(), which waits for the path's request count to be
    // one: the hanging registration has already brought it there.
    auto limited = makeModel();
    limited->openEmailForm();
    limited->setLoginMode(false);
    limited->setEmail(QStringLiteral("ann@example.com"));
    limited->setPassword(QStringLiteral("password1"));
    limited->setConfirmPassword(QStringLiteral("password1"));
    limited->submitEmailForm();
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(250);
        return !limited->isLoading();
    }));
    // One request from the hanging registration, then the one answered with 429 and its repeat.
    EXPECT_EQ(requestsTo("/auth/register").size(), 3u);
    EXPECT_FALSE(limited->errorMessage().has_value());
    EXPECT_TRUE(facade->isAuthenticated());
}

// Tests withRetry() alone, with a task that always fails, and counts how often it is run under
// each of the two retry rules.
TEST(AuthRetry, ARegistrationRepeatsOnlyAfterFailuresBeforeTheServer)
{
    FakeClock clock;
    HTTPClient client(HTTPClient::Options { &clock, nullptr, false });
    struct Case {
        UrlError::Code code;
        int transientAttempts;
        int unsentAttempts;
    };
    // Without a connection, a known host or an open port the request cannot have arrived, so both
    // rules allow three attempts. A time-out or a lost connection may come after the server has
    // acted: transientFailures tries three times, unsentFailures stops after one. A bad answer is
    // not repeated under either rule.
    const Case cases[] = {
        { UrlError::timedOut, 3, 1 },
        { UrlError::networkConnectionLost, 3, 1 },
        { UrlError::notConnectedToInternet, 3, 3 },
        { UrlError::cannotFindHost, 3, 3 },
        { UrlError::cannotConnectToHost, 3, 3 },
        { UrlError::dnsLookupFailed, 3, 3 },
        { UrlError::badServerResponse, 1, 1 },
    };
    for (const Case& c : cases) {
        for (const auto retryOn : { HTTPClient::RetryOn::transientFailures, HTTPClient::RetryOn::unsentFailures }) {
            SCOPED_TRACE(int(c.code));
            int attempts = 0;
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // The error thus travels inside the task and comes out where withRetry() awaits it, as
            // a failed request would.
            std::function<QCoro::Task<>()> failing = [&attempts, code = c.code]() -> QCoro::Task<> {
                ++attempts;
                throw UrlError(code, QStringLiteral("failed"), QUrl());
                co_return;
            };
            bool done = false;
            // Swallows the last error, since the number of attempts is what counts, and reports
            // the end through done. The coroutine uses the captures of this lambda, so run has to
            // stay alive until done is set.
            auto run = [&]() -> QCoro::Task<> {
                try {
                    co_await client.withRetry<void>(QStringLiteral("Registration"), std::nullopt, failing, {}, retryOn);
                } catch (...) {
                }
                done = true;
            };
            auto task = run();
            // Each poll moves the clock on by half a second, which carries the retries through the
            // pauses between them without real waiting.
            ASSERT_TRUE(waitUntil([&] {
                clock.advance(500);
                return done;
            }));
            EXPECT_EQ(
                attempts, retryOn == HTTPClient::RetryOn::unsentFailures ? c.unsentAttempts : c.transientAttempts);
        }
    }
}

TEST_F(AuthScreenTest, AFailedProfileFetchStillCountsTheSignInAndShowsNothing)
{
    // Takes the place of the profile answer set in the fixture's constructor.
    server.on("GET", "/users/me", [](const auto&) { return Response::json(500, "{}"); });
    server.on("POST", "/auth/login", [](const auto&) { return Response::json(200, kAuthScreenPair); });
    // Both routes fetch the profile after their tokens, so both have to get over its failure.
    for (const bool google : { true, false }) {
        SCOPED_TRACE(google ? "google" : "email");
        createFacade();
        auto model = makeModel();
        sent.clear();
        if (google) {
            model->signInWithGoogle();
        } else {
            model->openEmailForm();
            model->setEmail(QStringLiteral("ann@example.com"));
            model->setPassword(QStringLiteral("password1"));
            model->submitEmailForm();
        }
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && !model->isGoogleLoading(); }));
        EXPECT_TRUE(facade->isAuthenticated());
        EXPECT_FALSE(model->errorMessage().has_value());
        // Exactly one line: the sign-in is counted, and the failed profile adds no error event.
        EXPECT_EQ(events(),
            QStringList { QStringLiteral("track Auth Screen - Sign In {method=%1,platform=linux}")
                              .arg(google ? QStringLiteral("google") : QStringLiteral("email")) });
        // The second round makes a new facade over the same keychain. With the tokens still there
        // it would start signed in, and isAuthenticated() would prove nothing.
        runTask(facade->logout());
    }
}

// Lets a Google sign-in and an e-mail sign-in run side by side. Each has its own loading flag, but
// they share one error message.
TEST_F(AuthScreenTest, EachRouteResetsOnlyItsOwnFlagAndTheLastFailureStays)
{
    userFinishes = false;
    Response slowRefusal = Response::json(401, "{}");
    // The delay leaves time to look at the busy form and to press Back before the refusal arrives.
    slowRefusal.delayMs = 300;
    server.on("POST", "/auth/login", [slowRefusal](const auto&) { return slowRefusal; });
    createFacade();
    auto model = makeModel();
    AuthView view(model);
    view.resize(420, 760);
    view.show();

    model->signInWithGoogle();
    EXPECT_FALSE(model->webButtonsEnabled());
    EXPECT_TRUE(model->isGoogleLoading());
    EXPECT_TRUE(child<QWidget>(&view, "auth.cancelWeb")->isVisible());
    model->openEmailForm();
    model->setEmail(QStringLiteral("ann@example.com"));
    model->setPassword(QStringLiteral("password1"));
    // The e-mail form stays usable while Google runs.
    auto* submit = child<AuthFilledButton>(&view, "auth.submit");
    // The submit button follows the form and the e-mail request, not the web sign-in that has
    // disabled the two web buttons.
    EXPECT_TRUE(submit->isEnabled());
    EXPECT_EQ(submit->fill(), brandPurple());
    press(&view, "auth.submit");
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(submit->isBusy());
    EXPECT_FALSE(submit->isEnabled());
    // The busy e-mail button keeps its label, whereas a web button changes to "Signing in...".
    EXPECT_EQ(submit->text(), QStringLiteral("Sign In"));
    // Fields and mode stay enabled during the request.
    EXPECT_TRUE(child<CustomTextField>(&view, "auth.email")->edit()->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&view, "auth.mode.register")->isEnabled());

    // Back during the request; its failure lands under the closed form.
    press(&view, "auth.back");
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    // The refused login cleared its own flag; Google is still waiting for the browser.
    EXPECT_TRUE(model->isGoogleLoading());
    EXPECT_FALSE(model->showEmailForm());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Invalid credentials"));
    EXPECT_TRUE(child<QWidget>(&view, "auth.errorRow")->isVisible());
    EXPECT_FALSE(child<QWidget>(&view, "auth.form")->isVisible());
    EXPECT_TRUE(child<QWidget>(&view, "auth.emailButton")->isVisible());

    // Opening the form keeps the error; the mode switch clears it.
    model->openEmailForm();
    EXPECT_TRUE(model->errorMessage().has_value());
    // Editing a field leaves the old message standing as well.
    model->setEmail(QStringLiteral("ann@example.co"));
    EXPECT_TRUE(model->errorMessage().has_value());
    model->setLoginMode(false);
    EXPECT_FALSE(model->errorMessage().has_value());
    // The form is now a registration and no confirmation was typed, so it is no longer valid: the
    // button fades to half opacity and is disabled.
    EXPECT_EQ(submit->fill(), withOpacity(brandPurple(), 0.5));
    EXPECT_FALSE(submit->isEnabled());

    // Whichever fails last leaves its message.
    model->cancelWebSignIn();
    ASSERT_TRUE(waitUntil([&] { return !model->isGoogleLoading(); }));
    // The mode switch had emptied the message, and the Google route, ending after the login,
    // writes its own.
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Sign in was cancelled."));
    EXPECT_TRUE(model->webButtonsEnabled());
}

// Follows the carousel's single timer through turning, opening the form, and the end of the view.
TEST_F(AuthScreenTest, TheCarouselTurnsOnOneTimerWhileItIsOnScreen)
{
    FakeClock ticks;
    auto model = makeModel(&ticks);
    // The numbers of the benefits in the three rows. They follow one another and wrap after the
    // sixth: with the first row at 4 the rows read 4, 5, 0.
    auto rows = [&] {
        return QList<int> { model->benefitNumber(0), model->benefitNumber(1), model->benefitNumber(2) };
    };
    {
        AuthView view(model);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
        EXPECT_EQ(rows(), QList<int>({ 0, 1, 2 }));
        EXPECT_EQ(ticks.pendingTimers(), 1);
        ticks.advance(AuthViewModel::benefitIntervalMs);
        EXPECT_EQ(rows(), QList<int>({ 1, 2, 3 }));
        // Three turns on from 1 gives 4; the two turns after that give 6, which wraps to 0.
        ticks.advance(3 * AuthViewModel::benefitIntervalMs);
        EXPECT_EQ(rows(), QList<int>({ 4, 5, 0 }));
        ticks.advance(2 * AuthViewModel::benefitIntervalMs);
        EXPECT_EQ(rows(), QList<int>({ 0, 1, 2 }));
        const auto* carousel = child<AuthBenefitCarousel>(&view, "auth.carousel");
        EXPECT_EQ(carousel->rows().value(1).text, model->benefits()[1].text);

        // The open form stops the carousel and Back starts it again. Repeating this would bring
        // out a timer left over from an earlier round, as the count after the loop must be one.
        for (int round = 0; round < 3; ++round) {
            press(&view, "auth.emailButton");
            EXPECT_EQ(ticks.pendingTimers(), 0);
            press(&view, "auth.back");
        }
        EXPECT_EQ(ticks.pendingTimers(), 1);
        // The glow pulses unless the desktop asks for less motion.
        EXPECT_TRUE(model->iconPulse());
    }
    // The model is still alive here, so it is the end of the view that stopped the timer.
    EXPECT_EQ(ticks.pendingTimers(), 0);

    // Set before the second model is made, so that it finds the preference in place from the
    // start.
    motion.reduce = true;
    auto calm = makeModel(&ticks);
    AuthView still(calm);
    still.show();
    ASSERT_TRUE(waitUntil([&] { return still.isVisible(); }));
    EXPECT_FALSE(calm->iconPulse());
    // Real time for a pulse to move the glow, if one were running; it has to rest near 0.2.
    QTest::qWait(50);
    EXPECT_NEAR(still.glowOpacity(), 0.2, 0.01);
    ticks.advance(AuthViewModel::benefitIntervalMs);
    // Less motion stops the glow's pulse, not the carousel, which still goes on by one.
    EXPECT_EQ(calm->benefitIndex(), 1);
}

TEST_F(AuthScreenTest, WhatMovesRepaintsAloneAndStopsWhileMinimised)
{
    FakeClock ticks;
    auto model = makeModel(&ticks);
    AuthView view(model);
    view.resize(640, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
    ASSERT_TRUE(model->iconPulse());
    // Lets the first paints of the new window pass, so that they are not counted below.
    QTest::qWait(100);

    // A carousel turn and the glow redraw only themselves: the text beside
    // them is not painted again on each frame.
    auto* privacy = child<QWidget>(&view, "auth.privacy");
    auto* carousel = child<QWidget>(&view, "auth.carousel");
    PaintCounter paints;
    paints.watch(privacy);
    paints.watch(carousel);
    ticks.advance(AuthViewModel::benefitIntervalMs);
    // Real time, as the turn's redrawing and the glow do not run on the fake ticks. The carousel's
    // count shows that something was painted meanwhile, without which the zero for the text would
    // prove little.
    QTest::qWait(800);
    EXPECT_GT(paints.of(carousel), 0);
    EXPECT_EQ(paints.of(privacy), 0);

    // Minimised, neither the carousel's timer nor the glow runs.
    view.showMinimized();
    EXPECT_EQ(ticks.pendingTimers(), 0);
    const qreal glow = view.glowOpacity();
    QTest::qWait(150);
    // An exact comparison is right here: a stopped glow keeps its very value, while a running one
    // would have moved in 150 ms.
    EXPECT_EQ(view.glowOpacity(), glow);

    view.showNormal();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible() && !view.isMinimized(); }));
    EXPECT_EQ(ticks.pendingTimers(), 1);
    // The glow takes up its movement again together with the timer.
    EXPECT_TRUE(waitUntil([&] { return view.glowOpacity() != glow; }));
}

// The places a widget was asked to paint.
class PaintPlaces final : public QObject {
public:
    // An event filter sees the paint events without a subclass of the watched widget.
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    QList<QRect> of(const QObject* widget) const { return m_places.value(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // rect() is the rectangle around all that is to be repainted, so two separate spots count
        // as one place spanning both.
        if (event->type() == QEvent::Paint)
            m_places[watched] << static_cast<QPaintEvent*>(event)->rect();
        // The event goes on to the widget, which still has to paint itself.
        return false;
    }

private:
    QHash<const QObject*, QList<QRect>> m_places;
};

TEST_F(AuthScreenTest, TheGlowRepaintsItsOwnSquareInsideTheCardAndTheTitleLooksTheSame)
{
    FakeClock ticks;
    auto model = makeModel(&ticks);
    AuthView view(model);
    view.resize(640, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.isVisible(); }));
    ASSERT_TRUE(model->iconPulse());
    // The first paints cover the whole card and would fail the check of the places, so they have
    // to be over before the watching starts.
    QTest::qWait(100);

    // Glow steps reach neither the card's outline and corners nor the
    // subtitle: only the icon, the title and the card's fill behind them.
    auto* card = child<QWidget>(&view, "auth.card");
    auto* icon = child<QWidget>(&view, "auth.icon");
    auto* title = child<QLabel>(&view, "auth.title");
    auto* subtitle = child<QWidget>(&view, "auth.subtitle");
    PaintPlaces places;
    places.watch(card);
    places.watch(subtitle);
    const qreal first = view.glowOpacity();
    // Needs two paints and a changed opacity, so the places checked below come from a glow that is
    // really moving.
    ASSERT_TRUE(waitUntil([&] { return places.of(card).size() >= 2 && view.glowOpacity() != first; }));
    // The card without 14 pixels at the left and right and one at the top and bottom: a card of
    // 400 x 300 leaves 372 x 298.
    const QRect inside = card->rect().adjusted(14, 1, -14, -1);
    for (const QRect& place : places.of(card)) {
        EXPECT_TRUE(inside.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                            << place.height();
        // Each repaint has to take in the whole icon, or parts of it would keep an older glow.
        EXPECT_TRUE(place.contains(icon->geometry()));
    }
    EXPECT_TRUE(places.of(subtitle).isEmpty());

    // The title is drawn from a picture of itself: it looks as a label with
    // its text, font and colour does, and follows a change of colour.
    const auto plain = [&] {
        // A child of the card, so it inherits the same style as the real title. The label lasts
        // for one call and reads the title's settings anew, so it also follows the change of
        // colour below.
        QLabel label(title->text(), card);
        label.setFont(title->font());
        label.setAlignment(title->alignment());
        label.setStyleSheet(title->styleSheet());
        label.resize(title->size());
        return label.grab().toImage();
    };
    // A picture blended once rounds a level apart here and there.
    const auto apart = [](const QImage& a, const QImage& b) {
        // Pictures of different sizes count as wholly different; 255 is the most that one channel
        // can differ.
        if (a.size() != b.size())
            return 255;
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                // Keeps the largest difference in any one channel at any pixel, so a single wrong
                // spot is not averaged away. Pixels of (10, 20, 30) and (11, 20, 28) with equal
                // alpha are 2 apart.
                most = std::max({ most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
            }
        return most;
    };
    EXPECT_LE(apart(title->grab().toImage(), plain()), 2);
    title->setStyleSheet(QStringLiteral("color: #ff0000;"));
    EXPECT_LE(apart(title->grab().toImage(), plain()), 2);
}

TEST_F(AuthScreenTest, WithoutAKeyringTheScreenSaysTheSignInLastsThisRun)
{
    server.on("POST", "/auth/login", [](const auto&) { return Response::json(200, kAuthScreenPair); });
    {
        // First the ordinary case, with a keychain that takes writes: the notice must stay hidden.
        createFacade();
        auto model = makeModel();
        AuthView view(model);
        view.show();
        EXPECT_FALSE(model->sessionNotKept());
        EXPECT_FALSE(child<QWidget>(&view, "auth.sessionNotKept")->isVisible());
    }

    // The launch's keychain check already fails: the screen says so before
    // anyone signs in, and signing in still works for this run.
    keychain.store->writeFailure = KeychainStatus::noBackendAvailable;
    // The new facade has to be made after the keychain starts to fail, because the check belongs
    // to its launch.
    createFacade();
    auto model = makeModel();
    AuthView view(model);
    view.show();
    EXPECT_TRUE(child<QWidget>(&view, "auth.sessionNotKept")->isVisible());
    model->openEmailForm();
    model->setEmail(QStringLiteral("ann@example.com"));
    model->setPassword(QStringLiteral("password1"));
    model->submitEmailForm();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    // The session holds in memory although its tokens cannot be stored, and the failed write does
    // not count as a failed sign-in: no message appears beside the notice.
    EXPECT_TRUE(facade->isAuthenticated());
    EXPECT_FALSE(model->errorMessage().has_value());
    EXPECT_TRUE(child<QWidget>(&view, "auth.sessionNotKept")->isVisible());
    // Nothing reached the keychain, so a restart would find no session.
    EXPECT_FALSE(KeychainHelper::loadAuthTokens().access.has_value());
}

} // namespace
} // namespace corvane::test
