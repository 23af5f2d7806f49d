/*
 * Checks KeychainHelper over a test store whose failures can be switched on, and then the Secret
 * Service store over a private bus and keyring. The helper works on one store for the whole
 * process, which ScopedKeychain or setStore() replaces for a test and which must be put back
 * afterwards. The Secret Service cases come in pairs: a parent test prepares the bus and starts a
 * child process, and the child test does the real work. A child test skips itself unless its
 * environment variable is set, so a normal run of the suite passes over it.
 */
#include "core/account/KeychainHelper.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <future>

namespace corvane {
namespace {

using test::ScopedKeychain;

TEST(KeychainHelper, ServiceIsBundleIdentifierWithApiSuffixAndOneVariant)
{
    // The identifier is a string literal macro, so the compiler joins it with ".api" into one
    // literal.
    EXPECT_EQ(KeychainHelper::serviceName(), QStringLiteral(CORVANE_BUNDLE_IDENTIFIER ".api"));
    // Has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(KeychainHelper::variants().size(), 1u);
    EXPECT_EQ(KeychainHelper::variants().front(), KeychainHelper::preferredVariant());
    EXPECT_FALSE(KeychainHelper::preferredVariant().useDataProtectionKeychain);
    EXPECT_FALSE(KeychainHelper::preferredVariant().accessGroup.has_value());
}

TEST(KeychainHelper, SaveLoadDeleteRoundTrip)
{
    ScopedKeychain keychain;
    EXPECT_FALSE(KeychainHelper::load(QStringLiteral("access_token")));
    // Non-ASCII characters show that the text survives the way to UTF-8 bytes and back.
    KeychainHelper::save(QStringLiteral("tök€n"), QStringLiteral("access_token"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("access_token")), QStringLiteral("tök€n"));
    KeychainHelper::save(QStringLiteral("second"), QStringLiteral("access_token"));
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("access_token")), QStringLiteral("second"));
    KeychainHelper::remove(QStringLiteral("access_token"));
    EXPECT_FALSE(KeychainHelper::load(QStringLiteral("access_token")));
    // Deleting what is not there is harmless.
    KeychainHelper::remove(QStringLiteral("access_token"));
    // Also shows that the second save replaced the first item: a duplicate would have been left
    // behind by the single removal.
    EXPECT_EQ(keychain.store->size(), 0);
}

TEST(KeychainHelper, ItemThatIsNotUtf8ReadsAsAbsent)
{
    ScopedKeychain keychain;
    // Put into the store directly, because save() takes a QString and so is no way to store broken
    // UTF-8. The explicit length gives the exact three bytes.
    keychain.put(QStringLiteral("access_token"), QByteArray("\xff\xfe\x80", 3));
    EXPECT_FALSE(KeychainHelper::load(QStringLiteral("access_token")));
}

// The two tokens are loaded independently, so a missing one leaves the other usable. AuthClient
// relies on this when only a refresh token is left.
TEST(KeychainHelper, TokenPairCompletePartialAndMissing)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> access;
        std::optional<QByteArray> refresh;
    };
    const Case cases[] = {
        { "both", "a1", "r1" },
        { "refresh only", std::nullopt, "r1" },
        { "access only", "a1", std::nullopt },
        { "neither", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each row, so a token from the row before cannot fill a gap that this row
        // is testing.
        ScopedKeychain keychain;
        if (c.access)
            keychain.put(KeychainHelper::accessTokenAccount, *c.access);
        if (c.refresh)
            keychain.put(KeychainHelper::refreshTokenAccount, *c.refresh);
        const auto pair = KeychainHelper::loadAuthTokens();
        EXPECT_EQ(pair.access, c.access ? std::optional<QString>(QString::fromUtf8(*c.access)) : std::nullopt);
        EXPECT_EQ(pair.refresh, c.refresh ? std::optional<QString>(QString::fromUtf8(*c.refresh)) : std::nullopt);
    }
}

TEST(KeychainHelper, FailingStoreGivesAbsentValuesAndIsReported)
{
    ScopedKeychain keychain;
    test::RemoteLogProbe probe;
    // Stored before the failures are switched on, so there is an old value that the failed save
    // could damage.
    keychain.put(QStringLiteral("access_token"), "a");
    keychain.store->readFailure = KeychainStatus::noBackendAvailable;
    keychain.store->writeFailure = KeychainStatus::accessDenied;
    EXPECT_FALSE(KeychainHelper::load(QStringLiteral("access_token")));
    KeychainHelper::save(QStringLiteral("b"), QStringLiteral("access_token"));
    // Only reading works again. The value is still "a", so the refused save of "b" neither
    // replaced nor removed it.
    keychain.store->readFailure = KeychainStatus::ok;
    EXPECT_EQ(KeychainHelper::load(QStringLiteral("access_token")), QStringLiteral("a"));

    const auto loadError = probe.find(QStringLiteral("Keychain load error"));
    ASSERT_TRUE(loadError);
    EXPECT_EQ(loadError->level, RemoteLogger::Level::warning);
    EXPECT_EQ(loadError->category, RemoteLogger::Category::api);
    // The whole map is compared, so an added entry, such as the token itself, would fail the test.
    // The status is the enum's number as text: 5 for noBackendAvailable here and 4 for
    // accessDenied below.
    EXPECT_EQ(loadError->metadata,
        (RemoteLogger::Metadata {
            { "key", "access_token" }, { "status", "5" }, { "dp", "false" }, { "group", "default" } }));
    const auto addFailed = probe.find(QStringLiteral("Keychain add failed"));
    ASSERT_TRUE(addFailed);
    EXPECT_EQ(addFailed->metadata.value("status"), "4");
    // Written in addition to the record of the single failed attempt, once no variant is left to
    // try. With one variant, a failed save gives both records.
    const auto allFailed = probe.find(QStringLiteral("Keychain save failed all variants"));
    ASSERT_TRUE(allFailed);
    EXPECT_EQ(allFailed->metadata, (RemoteLogger::Metadata { { "key", "access_token" } }));
}

// The access check saves a probe item, loads it, compares it and deletes it. Each block breaks a
// different step and looks at which flags fall.
TEST(KeychainHelper, AccessCheckOutcomes)
{
    {
        ScopedKeychain keychain;
        const auto result = KeychainHelper::checkAccess();
        EXPECT_TRUE(result.isHealthy());
        EXPECT_EQ(keychain.store->size(), 0) << "the probe item must be gone";
        const auto diagnostics = result.diagnostics();
        // Pins the number of entries, so a new diagnostic must be added here on purpose.
        EXPECT_EQ(diagnostics.size(), 9);
        EXPECT_EQ(diagnostics.value(QStringLiteral("healthy")), QStringLiteral("true"));
        EXPECT_EQ(diagnostics.value(QStringLiteral("service")), KeychainHelper::serviceName());
        EXPECT_EQ(diagnostics.value(QStringLiteral("access_group")), QStringLiteral("default"));
        EXPECT_EQ(diagnostics.value(QStringLiteral("dp")), QStringLiteral("false"));
        EXPECT_EQ(diagnostics.value(QStringLiteral("bundle_id")), QStringLiteral(CORVANE_BUNDLE_IDENTIFIER));
    }
    {
        ScopedKeychain keychain;
        // Saving and loading still work, but a probe item that cannot be deleted is enough to make
        // the result unhealthy.
        keychain.store->removeFailure = KeychainStatus::accessDenied;
        const auto result = KeychainHelper::checkAccess();
        EXPECT_TRUE(result.canSave && result.canLoad && result.valueMatches);
        EXPECT_FALSE(result.canDelete);
        EXPECT_FALSE(result.isHealthy());
        EXPECT_EQ(result.diagnostics().value(QStringLiteral("can_delete")), QStringLiteral("false"));
    }
    {
        ScopedKeychain keychain;
        // The write reports success but keeps only five bytes. The item loads and can be deleted,
        // yet canSave is false: a save counts only if the same value comes back.
        keychain.store->writeTransform = [](const QByteArray& data) { return data.left(5); };
        const auto result = KeychainHelper::checkAccess();
        EXPECT_TRUE(result.canLoad);
        EXPECT_FALSE(result.valueMatches);
        EXPECT_FALSE(result.canSave);
        EXPECT_TRUE(result.canDelete);
    }
    {
        ScopedKeychain keychain;
        keychain.store->writeFailure = KeychainStatus::noBackendAvailable;
        const auto result = KeychainHelper::checkAccess();
        EXPECT_FALSE(result.canSave || result.canLoad || result.valueMatches);
    }
}

// The old default is the only copy until the keychain returns the same value, so it may be erased
// only after that. The stages try a refused write, a damaged write and a good one.
TEST(KeychainHelper, LegacyDefaultMovesOnlyOnceTheKeychainHoldsIt)
{
    test::TestHome home;
    UserDefaults& defaults = UserDefaults::standard();
    {
        ScopedKeychain keychain;
        keychain.store->writeFailure = KeychainStatus::noBackendAvailable;
        defaults.setString(QStringLiteral("corvane_access_token"), QStringLiteral("legacy-a"));
        EXPECT_FALSE(KeychainHelper::migrateLegacyDefault(
            defaults, QStringLiteral("corvane_access_token"), KeychainHelper::accessTokenAccount));
        EXPECT_EQ(defaults.string(QStringLiteral("corvane_access_token")), QStringLiteral("legacy-a"));

        keychain.store->writeFailure = KeychainStatus::ok;
        // "legacy-a" is stored as "leg" although the write reports success. Erasing the default on
        // that status alone would lose the token.
        keychain.store->writeTransform = [](const QByteArray& data) { return data.left(3); };
        EXPECT_FALSE(KeychainHelper::migrateLegacyDefault(
            defaults, QStringLiteral("corvane_access_token"), KeychainHelper::accessTokenAccount));
        EXPECT_TRUE(defaults.contains(QStringLiteral("corvane_access_token")));

        keychain.store->writeTransform = nullptr;
        EXPECT_TRUE(KeychainHelper::migrateLegacyDefault(
            defaults, QStringLiteral("corvane_access_token"), KeychainHelper::accessTokenAccount));
        // The default is gone only now, after the value read back matched. A further call finds
        // nothing to move and still returns true, so migration can be repeated.
        EXPECT_FALSE(defaults.contains(QStringLiteral("corvane_access_token")));
        EXPECT_EQ(KeychainHelper::load(KeychainHelper::accessTokenAccount), QStringLiteral("legacy-a"));
        // Nothing left to move.
        EXPECT_TRUE(KeychainHelper::migrateLegacyDefault(
            defaults, QStringLiteral("corvane_access_token"), KeychainHelper::accessTokenAccount));
    }
}

// Run by the next test in a child process against the Secret Service it
// starts: the desktop's keyring library keeps its bus connection for the
// life of a process, so each bus gets a process of its own.
TEST(SecretServiceKeychainStore, ChildRoundTrip)
{
    // Set by the parent test for its child process. Without it there is no private keyring, and
    // the test would work on the user's own.
    if (qEnvironmentVariableIsEmpty("CORVANE_SECRET_SERVICE_CHILD"))
        GTEST_SKIP() << "runs as a child process only";
    auto store = makeSecretServiceKeychainStore(10000);
    // The keyring comes up a moment after its process starts.
    KeychainStatus written = KeychainStatus::otherError;
    // Writes to the same key until one succeeds. Repeating is harmless, since a later write
    // replaces the item.
    test::waitUntil([&] {
        written = store->write(QStringLiteral("corvane.test"), QStringLiteral("probe"), "s3cret");
        return written == KeychainStatus::ok;
    });
    ASSERT_EQ(written, KeychainStatus::ok);
    const auto read = store->read(QStringLiteral("corvane.test"), QStringLiteral("probe"));
    EXPECT_EQ(read.status, KeychainStatus::ok);
    EXPECT_EQ(read.data, "s3cret");
    EXPECT_EQ(store->write(QStringLiteral("corvane.test"), QStringLiteral("probe"), "other"), KeychainStatus::ok);
    EXPECT_EQ(store->read(QStringLiteral("corvane.test"), QStringLiteral("probe")).data, "other");
    EXPECT_EQ(store->remove(QStringLiteral("corvane.test"), QStringLiteral("probe")), KeychainStatus::ok);
    // After removal the status must be itemNotFound, which tells a missing item from a store that
    // failed.
    EXPECT_EQ(
        store->read(QStringLiteral("corvane.test"), QStringLiteral("probe")).status, KeychainStatus::itemNotFound);

    // Through the helper, with its access check.
    KeychainHelper::setStore(store);
    // The destructor puts the default store back even when an ASSERT leaves the test early. The
    // store is shared by the whole process, so it would otherwise stay in place for later code.
    struct Reset {
        ~Reset() { KeychainHelper::setStore(nullptr); }
    } reset;
    KeychainHelper::save(QStringLiteral("token"), KeychainHelper::accessTokenAccount);
    EXPECT_EQ(KeychainHelper::load(KeychainHelper::accessTokenAccount), QStringLiteral("token"));
    EXPECT_TRUE(KeychainHelper::checkAccess().isHealthy());
    KeychainHelper::remove(KeychainHelper::accessTokenAccount);
    EXPECT_FALSE(KeychainHelper::load(KeychainHelper::accessTokenAccount));
}

// The real store against a real Secret Service: what is written comes back,
// a second write replaces it, and a removed item is gone.
TEST(SecretServiceKeychainStore, RoundTripThroughASecretService)
{
    test::TestHome home;
    test::PrivateSecretService secrets(home.path());
    // Skipped rather than failed, because the needed programs may not be installed on the machine.
    if (!secrets.isReady())
        GTEST_SKIP() << "dbus-daemon, dbus-send and gnome-keyring-daemon are needed";
    test::runChildTest(
        QStringLiteral("SecretServiceKeychainStore.ChildRoundTrip"), QStringLiteral("CORVANE_SECRET_SERVICE_CHILD"));
}

// Run by the next test in a child process, against a keyring that never
// answers: one call waits for the time limit, and every later one, from any
// thread, gives up at once instead of waiting (or prompting) again.
TEST(SecretServiceKeychainStore, ChildKeyringThatNeverAnswers)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_FROZEN_KEYRING_CHILD"))
        GTEST_SKIP() << "runs as a child process only";
    // A short limit keeps the test quick and is the unit for the time checks below.
    auto store = makeSecretServiceKeychainStore(1500);
    KeychainHelper::setStore(store);
    struct Reset {
        ~Reset() { KeychainHelper::setStore(nullptr); }
    } reset;
    test::RemoteLogProbe probe;

    QElapsedTimer timer;
    timer.start();
    // The launch's keychain work: the access check, then the pair.
    const auto check = KeychainHelper::checkAccessAndReport(QStringLiteral("startup"));
    const auto pair = KeychainHelper::loadAuthTokens();
    EXPECT_FALSE(check.isHealthy());
    EXPECT_FALSE(pair.access || pair.refresh);
    // One wait takes about 1500 ms, and the bound is 4500 ms. The check and the pair together make
    // more than three calls, so the bound would be missed if each of them waited.
    EXPECT_LT(timer.elapsed(), 1500 * 3) << "each call waited for the time limit";
    QElapsedTimer later;
    later.start();
    // Called from another thread to show that giving up is remembered for the store and not for
    // the thread that waited.
    auto other = std::async(std::launch::async, [&] {
        return store->write(QStringLiteral("corvane.test"), QStringLiteral("probe"), "secret");
    });
    EXPECT_EQ(other.get(), KeychainStatus::skipped);
    EXPECT_EQ(store->read(KeychainHelper::serviceName(), KeychainHelper::accessTokenAccount).status,
        KeychainStatus::skipped);
    // Well below one limit of 1500 ms, so neither of the two calls can have waited for it.
    EXPECT_LT(later.elapsed(), 500);

    // Reported once, by the access check; the skipped calls add nothing.
    ASSERT_TRUE(probe.find(QStringLiteral("Keychain access check failed")));
    // Together with the zero counts below, this keeps a locked-up keyring from filling the log
    // with one record per call.
    EXPECT_EQ(probe.count(QStringLiteral("Keychain access check failed")), 1);
    for (const char* message : { "Keychain load error", "Keychain add failed", "Keychain save failed all variants" })
        EXPECT_EQ(probe.count(QString::fromLatin1(message)), 0) << message;
}

TEST(SecretServiceKeychainStore, AKeyringThatNeverAnswersHoldsOneCallOnly)
{
    test::TestHome home;
    test::PrivateSecretService secrets(home.path());
    if (!secrets.isReady())
        GTEST_SKIP() << "dbus-daemon, dbus-send and gnome-keyring-daemon are needed";
    // The keyring has to be frozen before the child starts, so that the child's first call already
    // meets the silence.
    secrets.freeze();
    test::runChildTest(QStringLiteral("SecretServiceKeychainStore.ChildKeyringThatNeverAnswers"),
        QStringLiteral("CORVANE_FROZEN_KEYRING_CHILD"));
    // Nothing went anywhere else instead.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Looks through all files below the test home for the value the child tried to write, in case
    // a failed write fell back to a plain file.
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains("secret")) << qPrintable(f.fileName());
        }
    }
}

// The real store against a session bus that does not exist: the failure must
// come back as a failure, promptly, and no plain-file copy may appear.
TEST(SecretServiceKeychainStore, WithoutSecretServiceFailsAndWritesNoFile)
{
    test::TestHome home;
    // The variable belongs to the whole process, so its value is kept and put back for the tests
    // that follow.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus");
    {
        // Created after the address was changed and destroyed at the end of this block, before it
        // is restored, so the store lives only with the missing bus.
        auto store = makeSecretServiceKeychainStore(10000);
        QElapsedTimer timer;
        timer.start();
        EXPECT_NE(store->write(QStringLiteral("corvane.test"), QStringLiteral("probe"), "secret"), KeychainStatus::ok);
        const auto read = store->read(QStringLiteral("corvane.test"), QStringLiteral("probe"));
        EXPECT_NE(read.status, KeychainStatus::ok);
        EXPECT_TRUE(read.data.isEmpty());
        // Below the store's limit of 10000 ms, so the failure was noticed as such and did not just
        // run into the time limit.
        EXPECT_LT(timer.elapsed(), 9000);
    }
    // A null array means the variable was not set, which differs from set but empty, so it is
    // removed again instead of being left empty. The block above uses only EXPECT checks, so a
    // failed one does not skip this step.
    if (savedBus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        // A file that cannot be read could hide a copy of the value, so here it fails the test
        // instead of being passed over.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("secret")) << qPrintable(file);
    }
}

} // namespace
} // namespace corvane
