#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <utility>

namespace corvane {

// Outcome of one keychain call. The numbers are QtKeychain's error codes, so
// logs and reports carry the same values whatever store is behind them.
enum class KeychainStatus : int {
    ok = 0,
    itemNotFound = 1,
    couldNotDelete = 2,
    accessDeniedByUser = 3,
    accessDenied = 4,
    noBackendAvailable = 5,
    notImplemented = 6,
    otherError = 7,
    // The store did not answer in time.
    timedOut = 8,
    // Not asked: the keyring refused or did not answer earlier in this run,
    // and asking again would only bring another prompt or another wait.
    skipped = 9,
};

// Whether a status means the keyring itself failed (anything but success or a
// missing item).
bool isKeyringUnavailable(KeychainStatus status);

// Where generic-password items live: a service name plus an account name map
// to opaque bytes. Calls block the calling thread until the store answers.
class KeychainStore {
public:
    struct ReadResult {
        KeychainStatus status = KeychainStatus::itemNotFound;
        QByteArray data;
    };

    virtual ~KeychainStore() = default;
    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Replaces any item already stored under the same service and account.
    virtual KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) = 0;
    virtual KeychainStatus remove(const QString& service, const QString& account) = 0;
};

// A process-local store for tests and for runs that must not touch the
// user's keychain. Safe from any thread.
class InMemoryKeychainStore : public KeychainStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainStatus remove(const QString& service, const QString& account) override;

    bool contains(const QString& service, const QString& account) const;
    int size() const;

private:
    using Key = std::pair<QString, QString>;
    mutable QMutex m_mutex;
    QHash<Key, QByteArray> m_items;
};

// The desktop's Secret Service through QtKeychain. QtKeychain's plain-file
// fallback is never used: without a Secret Service every call fails with
// `noBackendAvailable` (or another error) and nothing is written to disk.
// One call is in flight at a time, and once the keyring fails (a dismissed
// prompt, no backend, no answer within `timeoutMs`), every later call
// of the process answers `skipped` at once: a keyring that must prompt asks
// the user once per run, not once per call.
std::shared_ptr<KeychainStore> makeSecretServiceKeychainStore(int timeoutMs = 60000);

} // namespace corvane
