#pragma once

#include "core/account/KeychainStore.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class UserDefaults;

// The application's secrets as generic-password items under one service name
// ("<bundle identifier>.api"), one item per account. Every operation is
// synchronous, callable from any thread, and never throws: a failure shows as
// an absent value, a false result or a log line and a remote report.
//
// This platform has one place an item can live (the Secret Service), so the
// list of places holds a single entry; reads, writes and deletes still walk
// that list so the reports keep their shape.
class KeychainHelper {
public:
    KeychainHelper() = delete;

    inline static const QString accessTokenAccount = QStringLiteral("access_token");
    inline static const QString refreshTokenAccount = QStringLiteral("refresh_token");
    inline static const QString googleAccessTokenAccount = QStringLiteral("com.corvane.google.accessToken");
    inline static const QString googleRefreshTokenAccount = QStringLiteral("com.corvane.google.refreshToken");

    // One place where an item may live.
    struct Variant {
        QString service;
        bool useDataProtectionKeychain = false;
        std::optional<QString> accessGroup;

        bool operator==(const Variant&) const = default;
    };

    // One place's reading of the token pair.
    struct Candidate {
        Variant variant;
        std::optional<QString> access;
        std::optional<QString> refresh;
    };

    struct TokenPair {
        std::optional<QString> access;
        std::optional<QString> refresh;
    };

    struct AccessCheckResult {
        bool canSave = false;
        bool canLoad = false;
        bool valueMatches = false;
        bool canDelete = false;
        QString service;
        std::optional<QString> accessGroup;
        bool usesDataProtectionKeychain = false;

        bool isHealthy() const { return canSave && canLoad && valueMatches && canDelete; }
        // Flags as "true"/"false"; merged into remote-log metadata by callers.
        QMap<QString, QString> diagnostics() const;
    };

    static std::optional<QString> load(const QString& account);
    // Gives no result: callers that must know read the value back.
    static void save(const QString& value, const QString& account);
    static void remove(const QString& account);
    static TokenPair loadAuthTokens(
        const QString& accessAccount = accessTokenAccount, const QString& refreshAccount = refreshTokenAccount);
    static AccessCheckResult checkAccess();
    // checkAccess, reported to the remote log ("Keychain access check passed"
    // or "... failed") with its diagnostics and `reason`.
    static AccessCheckResult checkAccessAndReport(const QString& reason);

    // The outcome of saving the signed-in pair: what the keychain gives back.
    struct TokenSaveResult {
        TokenPair readBack;
        bool accessPersisted = false; // read back equal to what was written
        bool refreshPersisted = false;
        bool verified() const { return accessPersisted && refreshPersisted; }
    };
    // Saves the pair under the two token accounts and reads it back. A save
    // counts only when the values read back equal those written, so a stale
    // pair left by a refused write is not taken for success.
    static TokenSaveResult saveAuthTokens(const QString& access, const QString& refresh);

    // Moves a token kept in clear text under `legacyKey` of `defaults` into the
    // keychain under `account`. The defaults key is removed only once the
    // keychain gives the same value back; true when nothing is left to move.
    static bool migrateLegacyDefault(UserDefaults& defaults, const QString& legacyKey, const QString& account);

    static QString serviceName();
    static const Variant& preferredVariant();
    static const std::vector<Variant>& variants();

    // The store behind every operation; the Secret Service unless replaced.
    static std::shared_ptr<KeychainStore> store();
    static void setStore(std::shared_ptr<KeychainStore> store);
};

} // namespace corvane
