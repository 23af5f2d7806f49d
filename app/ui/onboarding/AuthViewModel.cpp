/*
 * Runs the sign-in screen's state and carries its actions to the server layer. Setters store what
 * the user typed and emit changed() so a listener can read the state again. Each sign-in route
 * sets its own loading flag, awaits the request in a coroutine that holds the model by shared
 * pointer, then records either an error or a success before it clears the flag. The Google and
 * e-mail routes also fetch the profile before they finish. Separately, a clock timer that re-arms
 * itself turns the benefit carousel between start and stop.
 */
#include "app/ui/onboarding/AuthViewModel.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/APIService.h"
#include "app/server/AppleWebAuthManager.h"
#include "app/server/AuthService.h"
#include "app/server/HTTPClient.h"
#include "core/calendar/GoogleAuthManager.h"
#include "core/telemetry/AnalyticsEventCatalog.h"
#include "core/telemetry/AnalyticsService.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "core/util/Graphemes.h"
#include "core/util/Localized.h"
#include "platform/desktop/DesktopAnimations.h"

#include <QRegularExpression>

namespace corvane {

namespace {

QList<AuthBenefit> authViewModelBenefits()
{
    // The list must hold exactly benefitCount entries: benefitNumber() wraps by that constant and
    // not by the list's size, so a shorter list would be indexed past its end.
    return {
        { QStringLiteral("mic.fill"),
            localized("auth.record_meetings_with_one_click", "Record meetings with one click") },
        { QStringLiteral("text.bubble.fill"), localized("auth.automatic_transcription", "Automatic transcription") },
        { QStringLiteral("square.stack.fill"),
            localized("auth.batch_transcribe_multiple_files", "Batch transcribe multiple files") },
        { QStringLiteral("cloud.fill"), localized("auth.cloud_and_offline_modes", "Cloud and offline modes") },
        { QStringLiteral("sparkles"),
            localized("auth.ai_summaries_and_action_items", "AI summaries and action items") },
        { QStringLiteral("person.2.fill"), localized("auth.speaker_identification", "Speaker identification") },
    };
}

// One e-mail request. A 429 comes back from the session as a refused sign-in;
// it is handed on as the rate limit it is, so the retry waits and repeats it.
QCoro::Task<> authViewModelSendOnce(AuthService* auth, bool loginMode, QString email, QString password)
{
    // The strings are taken by value because a coroutine's parameters live in its frame;
    // references could dangle once the request suspends.
    try {
        if (loginMode)
            co_await auth->login(email, password);
        else
            co_await auth->registerAccount(email, password);
    } catch (const APIError& error) {
        const bool refused = error.errorCase() == APIError::Case::loginFailed
            || error.errorCase() == APIError::Case::registrationFailed;
        if (refused && error.statusCode() == 429)
            throw APIError::rateLimited(std::nullopt);
        throw;
    }
}

} // namespace

std::shared_ptr<AuthViewModel> AuthViewModel::make(Dependencies dependencies)
{
    // The constructor is private, which std::make_shared cannot reach, hence the plain new. The
    // routes call shared_from_this(), so a model has to be owned by a shared pointer from the
    // start.
    return std::shared_ptr<AuthViewModel>(new AuthViewModel(std::move(dependencies)));
}

// The initialisers read m_deps, so it must stay declared before the two references in the class.
// An analytics service or clock that was passed in is held by reference and has to outlive the
// model.
AuthViewModel::AuthViewModel(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_analytics(m_deps.analytics ? *m_deps.analytics : AnalyticsService::shared())
    , m_clock(m_deps.clock ? *m_deps.clock : Clock::system())
    , m_benefits(authViewModelBenefits())
{
    Q_ASSERT(m_deps.api);
    // A change in whether the session can be kept alters sessionNotKept(), which has no field
    // here, so the client's signal is passed on as changed().
    connect(&m_deps.api->client(), &HTTPClient::keepsSessionChanged, this, &AuthViewModel::emitChanged);
}

AuthViewModel::~AuthViewModel() { stopBenefitRotation(); }

bool AuthViewModel::sessionNotKept() const { return m_deps.api->client().keepsSession() == false; }

bool AuthViewModel::isFormValid() const { return isFormValid(m_email, m_password, m_confirmPassword, m_isLoginMode); }

bool AuthViewModel::isFormValid(
    const QString& email, const QString& password, const QString& confirmPassword, bool isLoginMode)
{
    // The whole text must match: "$" alone would also let a final line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(emailPattern.mid(1, emailPattern.size() - 2)));
    if (!pattern.match(email).hasMatch())
        return false;
    // Counts graphemes and not UTF-16 units, so an emoji built from several code units adds one to
    // the length.
    if (graphemeCount(password) < 8)
        return false;
    return isLoginMode || confirmPassword == password;
}

void AuthViewModel::setEmail(const QString& email)
{
    // Setting an equal value emits nothing, so a listener that writes the same text back cannot
    // start a loop of signals.
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT changed();
}

void AuthViewModel::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    m_password = password;
    Q_EMIT changed();
}

void AuthViewModel::setConfirmPassword(const QString& confirmPassword)
{
    if (m_confirmPassword == confirmPassword)
        return;
    m_confirmPassword = confirmPassword;
    Q_EMIT changed();
}

void AuthViewModel::setLoginMode(bool isLoginMode)
{
    if (m_isLoginMode == isLoginMode)
        return;
    m_isLoginMode = isLoginMode;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void AuthViewModel::handleAppear()
{
    m_analytics.track(OnboardingEvents::AuthScreenShow(QStringLiteral("launch")));
    m_appeared = true;
    DesktopAnimations& animations = m_deps.animations ? *m_deps.animations : DesktopAnimations::portal();
    m_reduceMotion = animations.reduceMotion();
    // The pulse is switched on once and stays on: a later appearance finds m_iconPulse true and
    // does not emit iconPulseChanged again. The motion setting itself is read anew each time.
    if (!m_reduceMotion && !m_iconPulse) {
        m_iconPulse = true;
        Q_EMIT iconPulseChanged(true);
    }
    Q_EMIT changed();
}

void AuthViewModel::openEmailForm()
{
    if (m_showEmailForm)
        return;
    m_showEmailForm = true;
    Q_EMIT changed();
}

void AuthViewModel::closeEmailForm()
{
    // Only the form's visibility and the error are reset. The typed fields stay, and a request
    // already running goes on.
    m_showEmailForm = false;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void AuthViewModel::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT changed();
}

QString AuthViewModel::methodName(Method method)
{
    switch (method) {
    case Method::apple:
        return QStringLiteral("apple");
    case Method::google:
        return QStringLiteral("google");
    case Method::email:
        break;
    }
    return QStringLiteral("email");
}

void AuthViewModel::signInWithApple()
{
    if (!webButtonsEnabled())
        return;
    // The flag must be set before the route is called: the coroutine runs at once up to its first
    // suspension and could even finish there. Setting the flag afterwards could leave it true with
    // no route left to clear it.
    m_isAppleLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    runApple(shared_from_this());
}

void AuthViewModel::signInWithGoogle()
{
    if (!webButtonsEnabled())
        return;
    m_isGoogleLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    runGoogle(shared_from_this());
}

void AuthViewModel::submitEmailForm()
{
    if (!submitEnabled())
        return;
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();
    // What was typed when the request starts; later edits do not change it.
    runEmail(shared_from_this(), m_isLoginMode, m_email, m_password);
}

void AuthViewModel::cancelWebSignIn()
{
    // This only asks the managers to stop. The loading flags are left alone; each route clears its
    // own when its await ends.
    AuthService& auth = m_deps.api->auth();
    if (m_isAppleLoading)
        auth.appleManager().cancel();
    if (m_isGoogleLoading)
        auth.googleManager().cancel();
}

QCoro::Task<> AuthViewModel::runApple(std::shared_ptr<AuthViewModel> self)
{
    // The exception is carried out of the handler so that success and failure meet in one place
    // after the try block. Nothing may escape from here, since the caller drops the returned task
    // and would never see it.
    std::exception_ptr failure;
    try {
        co_await self->m_deps.api->signInWithApple();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        self->reportFailure(Method::apple, failure);
    else
        self->m_analytics.track(OnboardingEvents::AuthScreenSignIn(methodName(Method::apple)));
    // Cleared last, on both outcomes, so the web buttons stay disabled until the result has been
    // recorded.
    self->m_isAppleLoading = false;
    Q_EMIT self->changed();
}

QCoro::Task<> AuthViewModel::runGoogle(std::shared_ptr<AuthViewModel> self)
{
    std::exception_ptr failure;
    try {
        co_await self->m_deps.api->auth().signInWithGoogle();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        self->reportFailure(Method::google, failure);
    else
        co_await self->finishSignIn(Method::google, false);
    self->m_isGoogleLoading = false;
    Q_EMIT self->changed();
}

QCoro::Task<> AuthViewModel::runEmail(
    std::shared_ptr<AuthViewModel> self, bool loginMode, QString email, QString password)
{
    AuthService* auth = &self->m_deps.api->auth();
    std::exception_ptr failure;
    try {
        // A task stands for one run, so the retry gets a function that makes a new one for each
        // attempt. The lambda is not a coroutine itself; it copies its captures into the
        // parameters of the one it starts.
        std::function<QCoro::Task<>()> send
            = [auth, loginMode, email, password] { return authViewModelSendOnce(auth, loginMode, email, password); };
        // A registration that may have reached the server is not sent again:
        // the repeat would meet the account it just made.
        const HTTPClient::RetryOn retryOn
            = loginMode ? HTTPClient::RetryOn::transientFailures : HTTPClient::RetryOn::unsentFailures;
        co_await auth->client().withRetry<void>(loginMode ? QStringLiteral("Login") : QStringLiteral("Registration"),
            std::nullopt, std::move(send), {}, retryOn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        self->reportFailure(Method::email, failure);
    else
        co_await self->finishSignIn(Method::email, !loginMode);
    self->m_isLoading = false;
    Q_EMIT self->changed();
}

// A member coroutine that uses a bare this: it is valid across the await only because the calling
// route holds self until this task ends.
QCoro::Task<> AuthViewModel::finishSignIn(Method method, bool signedUp)
{
    std::exception_ptr failure;
    try {
        co_await m_deps.api->fetchUserProfile();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCInfo(AppLogs::api, "Profile fetch after sign-in failed: %s", qUtf8Printable(localizedDescription(failure)));
    if (signedUp)
        m_analytics.track(OnboardingEvents::AuthScreenSignUp(methodName(method)));
    else
        m_analytics.track(OnboardingEvents::AuthScreenSignIn(methodName(method)));
}

void AuthViewModel::reportFailure(Method method, const std::exception_ptr& failure)
{
    QString shown;
    QString type = QStringLiteral("unknown");
    QString message;
    // Rethrowing lets the handlers sort the failure by type, the specific ones before
    // std::exception. A cancelled Apple sign-in returns before the log, the analytics event and
    // the error row, and runApple still clears its flag.
    try {
        std::rethrow_exception(failure);
    } catch (const AppleWebAuthError& error) {
        if (method == Method::apple && error.errorCase() == AppleWebAuthError::Case::cancelled)
            return;
        shown = error.errorDescription();
        type = method == Method::apple ? QStringLiteral("web") : QStringLiteral("unknown");
        message = localizedDescription(error);
    } catch (const APIError& error) {
        shown = error.errorDescription();
        type = QStringLiteral("api");
        message = shown.isEmpty() ? QStringLiteral("unknown") : shown;
    } catch (const std::exception& error) {
        shown = localizedDescription(error);
        message = shown;
    } catch (...) {
        shown = localizedDescription(failure);
        message = shown;
    }
    qCInfo(AppLogs::api, "Sign-in with %s failed: %s", qUtf8Printable(methodName(method)), qUtf8Printable(shown));
    m_analytics.track(OnboardingEvents::AuthScreenError(methodName(method), type, message, std::nullopt));
    setErrorMessage(shown);
}

void AuthViewModel::startBenefitRotation()
{
    // Without this stop, a second start would leave two timers re-arming themselves, and only the
    // newer one could be cancelled.
    stopBenefitRotation();
    scheduleBenefitTick();
}

void AuthViewModel::stopBenefitRotation()
{
    if (m_benefitTimer != 0) {
        m_clock.cancel(m_benefitTimer);
        m_benefitTimer = 0;
    }
}

void AuthViewModel::scheduleBenefitTick()
{
    m_benefitTimer = m_clock.schedule(benefitIntervalMs, this, [this] {
        // The timer has fired, so its id is spent and is dropped before the next tick is
        // scheduled.
        m_benefitTimer = 0;
        advanceBenefit();
        scheduleBenefitTick();
    });
}

void AuthViewModel::advanceBenefit()
{
    // Wraps after the last benefit: index 5 gives (5 + 1) % 6 = 0. The carousel's three rows move
    // from benefits 5, 0, 1 to 0, 1, 2. The index is stored before the signals, so listeners read
    // the new value.
    m_benefitIndex = (m_benefitIndex + 1) % benefitCount;
    Q_EMIT benefitIndexChanged(m_benefitIndex);
    Q_EMIT changed();
}

} // namespace corvane
