/*
 * Gives the sign-in tests a complete session to work on: fake servers answer the HTTP calls, a
 * recording browser plays the user, and the facade, view model and views above them are the
 * application's own. A test scripts the servers, calls createFacade(), then takes either a bare
 * model from makeModel() or the whole root content from RootWithSignIn. A sign-in runs from the
 * model through the facade to the fake server, and its outcome can be read from the keychain, the
 * recorded analytics lines and the page on show. The facade is built on raw pointers to the client
 * and the two web managers, so replacing one of those calls for a new facade.
 */
#pragma once

#include "app/dictation/ProviderSelectionCoordinator.h"
#include "app/entry/RootContentModel.h"
#include "app/entry/RootContentView.h"
#include "app/entry/SceneServices.h"
#include "app/hotkeys/HotkeyManaging.h"
#include "app/server/APIService.h"
#include "app/server/AppleWebAuthManager.h"
#include "app/server/HTTPClient.h"
#include "app/ui/onboarding/AuthView.h"
#include "app/ui/onboarding/AuthViewModel.h"
#include "core/account/AuthClient.h"
#include "core/ai/CoreAIService.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/net/QueryItems.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopAnimations.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingBrowser.h"
#include "tests/support/RunTask.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

namespace corvane::test {

inline const QByteArray kAuthScreenUser
    = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","email":"ann@example.com",)"
      R"("authProvider":"local","isActive":true,"createdAt":"2025-03-01T09:30:12Z",)"
      R"("updatedAt":"2025-03-01T09:30:12Z"})";
// Login, registration and the Google exchange answer with this pair. Its "srv-" tokens differ from
// the "a-" ones in the Apple link, so a look in the keychain tells which route stored them.
inline const QByteArray kAuthScreenPair = R"({"accessToken":"srv-access","refreshToken":"srv-refresh"})";

class AuthScreenMotion final : public DesktopAnimations {
public:
    bool reduceMotion() override { return reduce; }
    bool reduce = false;
};

// Answers as a machine on which the hotkey works: permission granted, hotkey valid, no reset
// pending. The setters do nothing, so setNeedsPermissionReset(true) still reads back as false.
class AuthScreenHotkeys final : public HotkeyManaging {
public:
    void refreshPermissionStatus() override { }
    bool hasAccessibilityPermission() const override { return true; }
    bool validateCurrentHotkey() override { return true; }
    void ensureListening(const QString&) override { }
    bool needsPermissionReset() const override { return false; }
    void setNeedsPermissionReset(bool) override { }
    void openPermissionSettings() override { }
    QString currentHotkeyDisplayString() const override { return QStringLiteral("Ctrl+Alt+Space"); }
};

// The sign-in screen against the real session: the facade and its HTTP client
// on a fake server, Google's token endpoint on a second one, the user's
// browser played by a recording one, an in-memory keychain and recording
// analytics. By default the user finishes whichever sign-in page opens.
class AuthScreenTest : public APITest {
protected:
    // Scripts what the routes have in common. The answers to /auth/login and /auth/register are
    // left to each test that needs them, and a test may replace the ones given here.
    AuthScreenTest()
    {
        analytics = makeRecordingAnalytics(sent);
        googleServer.on("POST", "/token", [](const auto&) {
            return FakeHttpServer::Response::json(
                200, R"({"access_token":"g-access","id_token":"g-id-token","expires_in":3600,"token_type":"Bearer"})");
        });
        server.on("GET", "/users/me", [](const auto&) { return FakeHttpServer::Response::json(200, kAuthScreenUser); });
        server.on(
            "POST", "/auth/google", [](const auto&) { return FakeHttpServer::Response::json(200, kAuthScreenPair); });
        // The host of the opened page picks the route: Apple's page is answered with an app link
        // carrying the tokens, and any other page is taken for Google's. With userFinishes false
        // nothing comes back, so the sign-in keeps waiting until it is cancelled.
        browser.onOpen = [this](const QUrl& page) {
            if (!userFinishes)
                return;
            if (page.host() == QStringLiteral("appleid.apple.com")) {
                if (appleLink)
                    appleLink(QUrl(QStringLiteral("corvane://auth?accessToken=a-access&refreshToken=a-refresh")));
                return;
            }
            // Google sends the browser back to the loopback address with the
            // code and the state it was given.
            QUrl redirect(*firstQueryValue(page, QStringLiteral("redirect_uri")));
            // The code can be any text, since the fake token endpoint answers without reading the
            // request.
            redirect.setQuery(QStringLiteral("code=c&state=") + *firstQueryValue(page, QStringLiteral("state")));
            QNetworkReply* reply = visitor.get(QNetworkRequest(redirect));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        };
        // Tests replace this to send the link through CorvaneApp or to deliver a refusal. The
        // lambda looks up apple when it is called, so it can be set before the manager exists.
        appleLink = [this](const QUrl& url) { apple->handleCallbackURL(url); };
        makeGoogle(QStringLiteral("42-x.apps.googleusercontent.com"));
        apple = std::make_unique<AppleWebAuthManager>(AppleWebAuthManager::Options { &browser, std::nullopt });
    }
    // The facade goes before the client it points to. The access token is static, so it is cleared
    // here to keep it from reaching the next test in the process.
    ~AuthScreenTest() override
    {
        facade.reset();
        client.reset();
        HTTPClient::setCurrentAccessToken(std::nullopt);
    }

    // A facade made earlier still points to the manager destroyed here, so call createFacade()
    // afterwards. An empty clientID gives the "not configured" failure.
    void makeGoogle(const QString& clientID)
    {
        GoogleAuthManager::Options options;
        options.clientID = clientID;
        options.tokenEndpoint = googleServer.baseUrl().toString() + QStringLiteral("/token");
        options.browser = &browser;
        google = std::make_unique<GoogleAuthManager>(options);
    }

    // The facade as the application makes it, over the keychain as it is.
    APIService& createFacade()
    {
        // The old facade must go before its client is replaced below. References returned by
        // earlier calls are invalid from here on.
        facade.reset();
        client = std::make_unique<HTTPClient>(HTTPClient::Options { &clock, &API::network() });
        APIService::Options options;
        options.client = client.get();
        options.screenshotMode = false;
        options.coreAI = &coreAI;
        options.authClient = &authClient;
        options.auth.google = google.get();
        options.auth.apple = apple.get();
        facade = std::make_unique<APIService>(options);
        return *facade;
    }

    // Makes a facade if there is none yet. The carousel gets a clock of its own, so advancing the
    // HTTP waits does not turn the benefits.
    std::shared_ptr<AuthViewModel> makeModel(Clock* carouselClock = nullptr)
    {
        if (!facade)
            createFacade();
        AuthViewModel::Dependencies deps;
        deps.api = facade.get();
        deps.analytics = analytics.get();
        deps.clock = carouselClock ? carouselClock : &carouselTicks;
        deps.animations = &motion;
        return AuthViewModel::make(deps);
    }

    // Runs the REST client's request limits on the test's clock.
    void timeRequestsOnTheClock()
    {
        API::setClient(std::make_shared<const APIClient>(server.baseUrl(), API::network(), clock));
    }

    // Matches the whole path, on the main server; calls to Google's token endpoint land on
    // googleServer and are not counted here.
    std::vector<FakeHttpServer::Request> requestsTo(const std::string& path) const
    {
        std::vector<FakeHttpServer::Request> out;
        for (const auto& request : server.requests()) {
            if (request.path == path)
                out.push_back(request);
        }
        return out;
    }
    QStringList events(const QString& prefix = QStringLiteral("track Auth Screen")) const
    {
        QStringList out;
        for (const QString& line : sent) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }

    // Members are destroyed from the last to the first, so what the client, the facade and the
    // analytics point to is declared above them.
    ScopedKeychain keychain;
    FakeClock clock; // HTTP waits and request limits
    FakeClock carouselTicks;
    FakeHttpServer googleServer;
    QNetworkAccessManager visitor;
    RecordingBrowser browser;
    bool userFinishes = true;
    std::function<void(const QUrl&)> appleLink;
    std::unique_ptr<GoogleAuthManager> google;
    std::unique_ptr<AppleWebAuthManager> apple;
    CoreAIService coreAI;
    AuthClient authClient;
    std::unique_ptr<HTTPClient> client;
    std::unique_ptr<APIService> facade;
    AuthScreenMotion motion;
    QStringList sent;
    std::unique_ptr<AnalyticsService> analytics;
};

// The root content of a signed-out launch, following the facade's session as
// the application wires it, with the sign-in screen the application makes.
class RootWithSignIn {
public:
    RootWithSignIn(APIService& api, std::function<std::shared_ptr<AuthViewModel>()> makeModel, Clock& clock,
        AnalyticsService& analytics)
    {
        RootContentModel::Dependencies deps;
        deps.defaults = &UserDefaults::standard();
        deps.clock = &clock;
        deps.analytics = &analytics;
        deps.log.log
            = [](const QString&, RemoteLogger::Level, RemoteLogger::Category, const RemoteLogger::Metadata&) {};
        deps.log.flushBlocking = [](double) {};
        deps.log.flushAsync = []() -> QCoro::Task<> { co_return; };
        deps.hotkeys = &hotkeys;
        deps.scene = &scene;
        deps.providerSelection = &selection;
        deps.launchTask = [] {};
        model = std::make_unique<RootContentModel>(std::move(deps));
        // The signal below reports changes, so the present state has to be handed over once first.
        model->setSignedIn(api.isAuthenticated());
        QObject::connect(&api, &APIService::isAuthenticatedChanged, model.get(), &RootContentModel::setSignedIn);
        view = std::make_unique<RootContentView>(*model, hotkeys, selection);
        // Each screen built gets a model of its own, so a page that returns after a logout carries
        // over no address, open form or error.
        view->setSignInScreen([makeModel](QWidget* parent) { return new AuthView(makeModel(), parent); });
        view->resize(900, 760);
        view->show();
        model->activate();
    }

    QString page() const { return view->currentPage()->objectName(); }
    // Null while another page, such as the tour, is on show. Ask again after a page change instead
    // of keeping the pointer.
    AuthView* signIn() const { return qobject_cast<AuthView*>(view->currentPage()); }

    // The model and the view refer to these three, and the view to the model, hence the order.
    AuthScreenHotkeys hotkeys;
    SceneServices scene;
    ProviderSelectionCoordinator selection;
    std::unique_ptr<RootContentModel> model;
    std::unique_ptr<RootContentView> view;
};

} // namespace corvane::test
