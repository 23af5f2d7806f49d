#pragma once

#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"
#include "core/async/Promise.h"
#include "core/util/ErrorDescription.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace corvane {

// The error of a runtime that cannot take part now: registering while
// suspended, suspending while in use, and the model management refusing to
// delete or download while models are held.
class LocalModelRuntimeError final : public DescribedError {
public:
    enum class Case { busy };
    static LocalModelRuntimeError busy() { return LocalModelRuntimeError(); }
    Case kind() const { return Case::busy; }
    QString description() const override;
    friend bool operator==(const LocalModelRuntimeError&, const LocalModelRuntimeError&) { return true; }
};

// Everything of a model runtime that does not depend on its resource type:
// the observable state, suspension and users. Signals fire after a change.
class LocalModelRuntimeBase : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { unloaded, loading, ready, unloading, failed };
        Kind kind = Kind::unloaded;
        QString message; // for `failed`

        static State failed(QString message) { return { Kind::failed, std::move(message) }; }
        friend bool operator==(const State& a, const State& b)
        {
            return a.kind == b.kind && (a.kind != Kind::failed || a.message == b.message);
        }
    };

    using QObject::QObject;

    const State& state() const { return m_state; }
    bool isSuspended() const { return m_isSuspended; }
    const QSet<QUuid>& users() const { return m_users; }
    bool keepWarm() const { return m_keepWarm; }
    bool needsReload() const { return m_needsReload; }
    // Not suspended, and kept warm or in use.
    bool isWanted() const { return !m_isSuspended && (m_keepWarm || !m_users.isEmpty()); }

    // Fails with CancellationError when `token` is cancelled, with busy while
    // suspended; otherwise a new user. Registration alone loads nothing.
    QUuid registerUser(const CancellationToken& token = {});
    void releaseUser(const QUuid& user);
    void setKeepWarm(bool keepWarm);
    // The loaded resource is stale: replaced once every remaining user waits.
    void markNeedsReload();
    // Busy while users are registered or when already suspended.
    void suspend();
    void resume();

Q_SIGNALS:
    void stateChanged();
    void isSuspendedChanged();
    void usersChanged();
    // Any of the three above.
    void changed();

protected:
    virtual void reconcile(bool allowRetry) = 0;

    void setState(State state);
    void setSuspended(bool suspended);

    State m_state;
    bool m_isSuspended = false;
    bool m_keepWarm = false;
    bool m_needsReload = false;
    QSet<QUuid> m_users;
};

// Holds one expensive model resource: loads it when a user needs it, lends
// the same resource to every concurrent user, unloads it when nobody uses it
// unless kept warm, reloads it when its configuration changed, and can be
// suspended while its files are deleted. `Resource` is a cheap copy of a
// shared value (a shared pointer); a lease drops its copy when it ends.
// Main thread only.
template <typename Resource> class LocalModelRuntime final : public LocalModelRuntimeBase {
public:
    using Load = std::function<QCoro::Task<Resource>()>;
    using Unload = std::function<QCoro::Task<>(Resource)>;

    LocalModelRuntime(Load load, Unload unload, QObject* parent = nullptr)
        : LocalModelRuntimeBase(parent)
        , m_load(std::move(load))
        , m_unload(std::move(unload))
    {
    }

    bool hasResource() const { return m_resource.has_value(); }
    bool isTransitioning() const { return m_inTransition; }
    int waiterCount() const { return int(m_waiters.size()); }

    // The loaded resource for a registered user, loading it when needed.
    // A cancelled token ends only this user's wait; the load goes on.
    QCoro::Task<Resource> acquireResource(QUuid user, CancellationToken token = {})
    {
        token.throwIfCancelled();
        if (m_resource && !m_needsReload) {
            // A named copy: GCC 12 moves from `co_return *m_resource`.
            Resource lent = *m_resource;
            co_return lent;
        }
        Promise<Resource> pending;
        m_waiters.emplace(user, pending);
        QPointer<LocalModelRuntimeBase> self(this);
        CancellationRegistration onCancel(token, [self, user] {
            QMetaObject::invokeMethod(
                self.data(),
                [self, user] {
                    if (self)
                        static_cast<LocalModelRuntime*>(self.data())->cancelWaiter(user);
                },
                Qt::QueuedConnection);
        });
        reconcile(true);
        Resource resource = co_await pending;
        if (token.isCancelled())
            throw CancellationError();
        co_return resource;
    }

    // Runs `body` with the resource inside a lease; the user is released on
    // every outcome.
    template <typename R>
    QCoro::Task<R> withResource(std::function<QCoro::Task<R>(Resource)> body, CancellationToken token = {})
    {
        const QUuid user = registerUser(token);
        std::exception_ptr error;
        std::optional<Stored<R>> result;
        try {
            // Each awaited call is made first: GCC 12 may destroy the
            // temporaries of an awaited call twice.
            QCoro::Task<Resource> acquiring = acquireResource(user, token);
            std::optional<Resource> resource = co_await acquiring;
            QCoro::Task<Stored<R>> running = runBody<R>(body, std::move(*resource));
            result = co_await running;
        } catch (...) {
            error = std::current_exception();
        }
        releaseUser(user);
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*result);
    }

    // Leases this resource and `other`'s together, always this one first, and
    // releases in reverse order on every outcome.
    template <typename R, typename Other>
    QCoro::Task<R> withPairedResource(LocalModelRuntime<Other>& other,
        std::function<QCoro::Task<R>(Resource, Other)> body, CancellationToken token = {})
    {
        const QUuid first = registerUser(token);
        QUuid second;
        try {
            second = other.registerUser(token);
        } catch (...) {
            releaseUser(first);
            throw;
        }
        std::exception_ptr error;
        std::optional<Stored<R>> result;
        try {
            QCoro::Task<Resource> acquiringFirst = acquireResource(first, token);
            std::optional<Resource> a = co_await acquiringFirst;
            QCoro::Task<Other> acquiringSecond = other.acquireResource(second, token);
            std::optional<Other> b = co_await acquiringSecond;
            token.throwIfCancelled();
            QCoro::Task<Stored<R>> running = runPairedBody<R, Other>(body, std::move(*a), std::move(*b));
            result = co_await running;
        } catch (...) {
            error = std::current_exception();
        }
        other.releaseUser(second);
        releaseUser(first);
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*result);
    }

    // Callers call this only on a suspended runtime: returns once no resource
    // is held and no load or unload runs.
    QCoro::Task<> waitUntilUnloaded()
    {
        if (!m_inTransition && !m_resource)
            co_return;
        Promise<> pending;
        m_unloadWaiters.push_back(pending);
        co_await pending;
    }

protected:
    void reconcile(bool allowRetry) override
    {
        if (m_inTransition)
            return;
        const qsizetype users = m_users.size();
        const qsizetype waiters = qsizetype(m_waiters.size());
        if (isWanted()) {
            const bool replaceStale = m_needsReload && waiters >= users && m_resource;
            if (!replaceStale) {
                if (m_resource)
                    return;
                if (m_state.kind == State::Kind::failed && !allowRetry)
                    return;
                m_needsReload = false;
                setState({ State::Kind::loading, {} });
                m_inTransition = true;
                [[maybe_unused]] QCoro::Task<> task = runLoad();
                return;
            }
        }
        if (m_resource) {
            Resource taken = std::move(*m_resource);
            m_resource.reset();
            setState({ State::Kind::unloading, {} });
            m_inTransition = true;
            [[maybe_unused]] QCoro::Task<> task = runUnload(std::move(taken));
            return;
        }
        setState({ State::Kind::unloaded, {} });
        resumeUnloadWaitersIfIdle();
    }

private:
    template <typename R> using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;

    template <typename R>
    static QCoro::Task<Stored<R>> runBody(const std::function<QCoro::Task<R>(Resource)>& body, Resource resource)
    {
        if constexpr (std::is_void_v<R>) {
            QCoro::Task<R> running = body(std::move(resource));
            co_await running;
            co_return true;
        } else {
            QCoro::Task<R> running = body(std::move(resource));
            co_return co_await running;
        }
    }

    template <typename R, typename Other>
    static QCoro::Task<Stored<R>> runPairedBody(
        const std::function<QCoro::Task<R>(Resource, Other)>& body, Resource a, Other b)
    {
        if constexpr (std::is_void_v<R>) {
            QCoro::Task<R> running = body(std::move(a), std::move(b));
            co_await running;
            co_return true;
        } else {
            QCoro::Task<R> running = body(std::move(a), std::move(b));
            co_return co_await running;
        }
    }

    QCoro::Task<> runLoad()
    {
        QPointer<LocalModelRuntimeBase> self(this);
        std::optional<Resource> loaded;
        std::exception_ptr error;
        try {
            QCoro::Task<Resource> loading = m_load();
            loaded = co_await loading;
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (loaded) {
            if (isWanted() && !m_needsReload) {
                m_resource = *loaded;
                setState({ State::Kind::ready, {} });
                auto waiters = std::exchange(m_waiters, {});
                for (auto& [user, pending] : waiters)
                    pending.resolve(*loaded);
            } else {
                setState({ State::Kind::unloading, {} });
                QCoro::Task<> unloading = m_unload(std::move(*loaded));
                co_await unloading;
                loaded.reset();
                if (!self)
                    co_return;
                setState({ State::Kind::unloaded, {} });
            }
        } else if (isWanted() && m_needsReload) {
            setState({ State::Kind::unloaded, {} });
        } else {
            setState(isWanted() ? State::failed(localizedDescription(error)) : State { State::Kind::unloaded, {} });
            auto waiters = std::exchange(m_waiters, {});
            for (auto& [user, pending] : waiters)
                pending.reject(error);
        }
        finishTransition();
    }

    QCoro::Task<> runUnload(Resource resource)
    {
        QPointer<LocalModelRuntimeBase> self(this);
        QCoro::Task<> unloading = m_unload(std::move(resource));
        co_await unloading;
        if (!self)
            co_return;
        setState({ State::Kind::unloaded, {} });
        finishTransition();
    }

    void finishTransition()
    {
        m_inTransition = false;
        resumeUnloadWaitersIfIdle();
        reconcile(false);
    }

    void resumeUnloadWaitersIfIdle()
    {
        if (m_inTransition || m_resource)
            return;
        auto waiters = std::exchange(m_unloadWaiters, {});
        for (Promise<>& pending : waiters)
            pending.resolve();
    }

    void cancelWaiter(const QUuid& user)
    {
        const auto it = m_waiters.find(user);
        if (it == m_waiters.end())
            return;
        Promise<Resource> pending = it->second;
        m_waiters.erase(it);
        pending.reject(std::make_exception_ptr(CancellationError()));
    }

    Load m_load;
    Unload m_unload;
    std::optional<Resource> m_resource;
    std::map<QUuid, Promise<Resource>> m_waiters;
    std::vector<Promise<>> m_unloadWaiters;
    bool m_inTransition = false;
};

} // namespace corvane
