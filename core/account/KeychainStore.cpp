#include "core/account/KeychainStore.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <mutex>

namespace corvane {

// A dismissed prompt comes back as a denial or, from some backends, as a
// plain error; either way asking again would prompt again.
bool isKeyringUnavailable(KeychainStatus status)
{
    return status != KeychainStatus::ok && status != KeychainStatus::itemNotFound;
}

KeychainStore::ReadResult InMemoryKeychainStore::read(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_items.constFind({ service, account });
    if (it == m_items.constEnd())
        return { KeychainStatus::itemNotFound, {} };
    return { KeychainStatus::ok, *it };
}

KeychainStatus InMemoryKeychainStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    m_items.insert({ service, account }, data);
    return KeychainStatus::ok;
}

KeychainStatus InMemoryKeychainStore::remove(const QString& service, const QString& account)
{
    QMutexLocker lock(&m_mutex);
    return m_items.remove({ service, account }) ? KeychainStatus::ok : KeychainStatus::itemNotFound;
}

bool InMemoryKeychainStore::contains(const QString& service, const QString& account) const
{
    QMutexLocker lock(&m_mutex);
    return m_items.contains({ service, account });
}

int InMemoryKeychainStore::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

namespace {

// QtKeychain jobs are asynchronous and need an event loop; they run on a
// thread of their own so a blocking caller (often the main thread) never
// spins a nested loop.
class SecretServiceKeychainStore final : public KeychainStore {
public:
    explicit SecretServiceKeychainStore(int timeoutMs)
        : m_timeoutMs(timeoutMs)
    {
        m_thread.setObjectName(QStringLiteral("cv.keychain"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }

    ~SecretServiceKeychainStore() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    ReadResult read(const QString& service, const QString& account) override
    {
        return run([service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        });
    }

    KeychainStatus write(const QString& service, const QString& account, const QByteArray& data) override
    {
        return run([service, account, data] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setBinaryData(data);
            return job;
        }).status;
    }

    KeychainStatus remove(const QString& service, const QString& account) override
    {
        return run([service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        }).status;
    }

private:
    struct Pending {
        QSemaphore done;
        ReadResult result;
    };

    template <typename MakeJob> ReadResult run(MakeJob makeJob)
    {
        if (QThread::currentThread() == &m_thread)
            return { KeychainStatus::otherError, {} };
        // Callers on several threads take turns, so a keyring that prompts
        // shows one prompt, and the answer decides for everyone waiting. The
        // event loop never waits its turn: while another call is out (a
        // prompt may be up) a call from the main thread is skipped.
        std::unique_lock<QMutex> turn(m_turn, std::defer_lock);
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            if (!turn.try_lock())
                return { KeychainStatus::skipped, {} };
        } else {
            turn.lock();
        }
        if (m_unavailable.loadAcquire())
            return { KeychainStatus::skipped, {} };
        ReadResult result = ask(makeJob);
        if (isKeyringUnavailable(result.status))
            m_unavailable.storeRelease(1);
        return result;
    }

    template <typename MakeJob> ReadResult ask(MakeJob makeJob)
    {
        auto pending = std::make_shared<Pending>();
        QMetaObject::invokeMethod(&m_context, [pending, makeJob] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            // Secrets go to the Secret Service or nowhere.
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, [pending](QKeychain::Job* finished) {
                pending->result.status = KeychainStatus(int(finished->error()));
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
                    read && finished->error() == QKeychain::NoError)
                    pending->result.data = read->binaryData();
                pending->done.release();
            });
            job->start();
        });
        if (!pending->done.tryAcquire(1, m_timeoutMs))
            return { KeychainStatus::timedOut, {} };
        return pending->result;
    }

    const int m_timeoutMs;
    QMutex m_turn;
    QAtomicInt m_unavailable { 0 };
    QThread m_thread;
    QObject m_context;
};

} // namespace

std::shared_ptr<KeychainStore> makeSecretServiceKeychainStore(int timeoutMs)
{
    return std::make_shared<SecretServiceKeychainStore>(timeoutMs);
}

} // namespace corvane
