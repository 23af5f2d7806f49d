#pragma once

#include "app/server/AccountRecords.h"
#include "app/ui/settings/account/LocalDataWiper.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AnalyticsService;
class APIService;
class Clock;
class ModelContext;

// The Account pane's state and flows: who is signed in and how the card
// names them, signing in with Google, signing out and deleting the account,
// both ending in the local wipe. A running flow keeps the model alive (make()
// hands out shared ownership), so it ends and resets its flag after the
// pane has gone. Main thread.
class AccountViewModel final : public QObject, public std::enable_shared_from_this<AccountViewModel> {
    Q_OBJECT
public:
    struct Services {
        APIService* api = nullptr; // the shared facade when null
        ModelContext* context = nullptr; // the store the wipe empties; required for a wipe
        Clock* clock = nullptr; // system when null
        AnalyticsService* analytics = nullptr; // shared when null
        // The steps before the wipe; the shared services' when empty.
        std::function<void()> stopPeriodicSync;
        std::function<void()> stopTranscriptionEvents;
        std::function<void()> announceLocalDataCleared;
        LocalDataWiper::Services wiper;
    };

    static std::shared_ptr<AccountViewModel> make(Services services);

    bool isAuthenticated() const;
    QString displayName() const;
    std::optional<QString> displayEmail() const;
    std::optional<QString> avatarInitials() const;

    static QString displayName(const std::optional<UserProfile>& profile, const std::optional<QString>& email);
    static std::optional<QString> avatarInitials(
        const std::optional<UserProfile>& profile, const std::optional<QString>& email);
    static QString emailLocalPart(const QString& email);

    bool isLoggingOut() const { return m_isLoggingOut; }
    bool isLoggingIn() const { return m_isLoggingIn; }
    bool isDeletingAccount() const { return m_isDeletingAccount; }
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    // Live notes not yet on the server, which signing out would remove.
    std::optional<qint64> pendingSignOutConfirmation() const { return m_unsyncedAtSignOut; }

    // Sign Out: asks first when notes have not been synced, else signs out.
    void requestSignOut();
    void confirmSignOut();
    void cancelSignOut();
    void requestDeleteAccount();
    void confirmDeleteAccount();
    void cancelDeleteAccount();
    void signInWithGoogle();
    // Ends a Google sign-in that waits for the browser.
    void cancelSignIn();

    qint64 unsyncedNoteCount() const;

Q_SIGNALS:
    void changed();

private:
    explicit AccountViewModel(Services services);
    APIService& api() const;
    static QCoro::Task<> runSignOut(std::shared_ptr<AccountViewModel> self);
    static QCoro::Task<> runDeleteAccount(std::shared_ptr<AccountViewModel> self);
    static QCoro::Task<> runGoogle(std::shared_ptr<AccountViewModel> self);
    QCoro::Task<> finishSignOut();

    Services m_services;
    bool m_isLoggingOut = false;
    bool m_isLoggingIn = false;
    bool m_isDeletingAccount = false;
    bool m_showDeleteConfirmation = false;
    std::optional<qint64> m_unsyncedAtSignOut;
};

} // namespace corvane
