#pragma once

#include "core/account/KeychainHelper.h"

#include <atomic>
#include <functional>

namespace corvane::test {

// An in-memory keychain whose calls can be made to fail or to hand back
// something other than what was written.
class FaultyKeychainStore : public InMemoryKeychainStore {
public:
    std::atomic<KeychainStatus> readFailure { KeychainStatus::ok };
    std::atomic<KeychainStatus> writeFailure { KeychainStatus::ok };
    std::atomic<KeychainStatus> removeFailure { KeychainStatus::ok };
    // Applied to every value written, e.g. to model a store that truncates.
    std::function<QByteArray(const QByteArray&)> writeTransform;
    std::atomic<int> reads { 0 };
    std::atomic<int> writes { 0 };

    ReadResult read(const QString& service, const QString& account) override
    {
        ++reads;
        if (readFailure != KeychainStatus::ok)
            return { readFailure, {} };
        return InMemoryKeychainStore::read(service, account);
    }
    KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) override
    {
        ++writes;
        if (writeFailure != KeychainStatus::ok)
            return writeFailure;
        return InMemoryKeychainStore::write(service, account, writeTransform ? writeTransform(data) : data);
    }
    KeychainStatus remove(const QString& service, const QString& account) override
    {
        if (removeFailure != KeychainStatus::ok)
            return removeFailure;
        return InMemoryKeychainStore::remove(service, account);
    }
};

// Puts a fresh in-memory keychain behind KeychainHelper for one test.
class ScopedKeychain {
public:
    ScopedKeychain()
        : store(std::make_shared<FaultyKeychainStore>())
    {
        KeychainHelper::setStore(store);
    }
    ~ScopedKeychain() { KeychainHelper::setStore(nullptr); }
    ScopedKeychain(const ScopedKeychain&) = delete;
    ScopedKeychain& operator=(const ScopedKeychain&) = delete;

    void put(const QString& account, const QByteArray& value)
    {
        store->InMemoryKeychainStore::write(KeychainHelper::serviceName(), account, value);
    }
    bool has(const QString& account) const { return store->contains(KeychainHelper::serviceName(), account); }

    std::shared_ptr<FaultyKeychainStore> store;
};

} // namespace corvane::test
