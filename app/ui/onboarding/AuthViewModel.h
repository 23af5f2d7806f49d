#pragma once

#include "core/async/Clock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace corvane {

class APIService;
class AnalyticsService;
class DesktopAnimations;

// One benefit of the sign-in screen's carousel.
struct AuthBenefit {
    QString icon; // symbol name
    QString text; // already looked up
};

// The sign-in screen's state and routes: Apple and Google through the
// browser, e-mail sign-in or registration with its form check, the error
// row, the analytics of each outcome and the benefit carousel. The session
// itself lives in the API facade; this only starts the routes and shows how
// they ended. Main thread.
//
// A running route keeps the model alive (make() hands out shared ownership),
// so a route that signs in and ends after the screen has gone still runs its
// last steps.
class AuthViewModel final : public QObject, public std::enable_shared_from_this<AuthViewModel> {
    Q_OBJECT
public:
    struct Dependencies {
        APIService* api = nullptr; // required
        AnalyticsService* analytics = nullptr; // shared when null
        Clock* clock = nullptr; // the carousel's timer; system when null
        DesktopAnimations* animations = nullptr; // the desktop's setting when null
    };

    enum class Method { apple, google, email };

    static constexpr qint64 benefitIntervalMs = 3500;
    static constexpr int benefitCount = 6;
    inline static const QString emailPattern = QStringLiteral(R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$)");

    static std::shared_ptr<AuthViewModel> make(Dependencies dependencies);
    ~AuthViewModel() override;

    // The six benefits, looked up when the screen is made.
    const QList<AuthBenefit>& benefits() const { return m_benefits; }
    // The benefit shown in carousel row `row` (0...2).
    int benefitNumber(int row) const { return (row + m_benefitIndex) % benefitCount; }

    bool showEmailForm() const { return m_showEmailForm; }
    bool isLoginMode() const { return m_isLoginMode; }
    const QString& email() const { return m_email; }
    const QString& password() const { return m_password; }
    const QString& confirmPassword() const { return m_confirmPassword; }
    bool isLoading() const { return m_isLoading; }
    bool isGoogleLoading() const { return m_isGoogleLoading; }
    bool isAppleLoading() const { return m_isAppleLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    int benefitIndex() const { return m_benefitIndex; }
    bool iconPulse() const { return m_iconPulse; }
    bool appeared() const { return m_appeared; }
    bool reduceMotion() const { return m_reduceMotion; }
    // The keychain cannot keep a sign-in: the screen says it lasts this run.
    bool sessionNotKept() const;

    // The form check: the e-mail as typed, at least 8 user-perceived
    // characters of password, and in register mode an equal confirmation.
    bool isFormValid() const;
    static bool isFormValid(
        const QString& email, const QString& password, const QString& confirmPassword, bool isLoginMode);
    // Apple and Google wait while any route runs.
    bool webButtonsEnabled() const { return !m_isLoading && !m_isGoogleLoading && !m_isAppleLoading; }
    bool submitEnabled() const { return !m_isLoading && isFormValid(); }
    // The browser never says its page was closed: while a web route runs the
    // user can end it here.
    bool canCancelWebSignIn() const { return m_isAppleLoading || m_isGoogleLoading; }

    void setEmail(const QString& email);
    void setPassword(const QString& password);
    void setConfirmPassword(const QString& confirmPassword);
    // A change of mode clears the error.
    void setLoginMode(bool isLoginMode);

    // Actions of the screen.
    void handleAppear();
    void openEmailForm();
    void closeEmailForm();
    void signInWithApple();
    void signInWithGoogle();
    void submitEmailForm();
    void cancelWebSignIn();
    // One repeating timer while the carousel is on screen; starting again
    // replaces it.
    void startBenefitRotation();
    void stopBenefitRotation();
    void advanceBenefit();
    bool isBenefitRotationRunning() const { return m_benefitTimer != 0; }

    static QString methodName(Method method);

Q_SIGNALS:
    // Any state above changed.
    void changed();
    void benefitIndexChanged(int benefitIndex);
    void iconPulseChanged(bool pulse);

private:
    explicit AuthViewModel(Dependencies dependencies);

    static QCoro::Task<> runApple(std::shared_ptr<AuthViewModel> self);
    static QCoro::Task<> runGoogle(std::shared_ptr<AuthViewModel> self);
    static QCoro::Task<> runEmail(std::shared_ptr<AuthViewModel> self, bool loginMode, QString email, QString password);
    // A sign-in has stored the session: fetch the profile (its failure only
    // logged) and report the success.
    QCoro::Task<> finishSignIn(Method method, bool signedUp);
    // Shows and reports a failed route; a closed Apple window ends silently.
    void reportFailure(Method method, const std::exception_ptr& failure);
    void setErrorMessage(std::optional<QString> message);
    void scheduleBenefitTick();
    void emitChanged() { Q_EMIT changed(); }

    Dependencies m_deps;
    AnalyticsService& m_analytics;
    Clock& m_clock;
    QList<AuthBenefit> m_benefits;
    bool m_showEmailForm = false;
    bool m_isLoginMode = true;
    QString m_email;
    QString m_password;
    QString m_confirmPassword;
    bool m_isLoading = false;
    bool m_isGoogleLoading = false;
    bool m_isAppleLoading = false;
    std::optional<QString> m_errorMessage;
    int m_benefitIndex = 0;
    bool m_iconPulse = false;
    bool m_appeared = false;
    bool m_reduceMotion = false;
    Clock::TimerId m_benefitTimer = 0;
};

} // namespace corvane
