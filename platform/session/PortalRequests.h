#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

namespace corvane {

// Where a portal's restore token is kept between runs, so the desktop asks
// once. Either side may be called off the main thread.
struct PortalTokenStore {
    std::function<QString()> load;
    // An empty token forgets the kept one.
    std::function<void(const QString&)> save;
};

// Calls to the desktop portal that answer through a Request object: each
// gets a fresh handle token, its Response is awaited on the Request's path
// and counts only from the connection that owns the portal's name (anyone
// on the bus may send a signal with that path). Answers come on the thread
// the object lives in, from its event loop; a request that times out is
// closed, so its prompt does not stay open for nobody.
class PortalRequests final : public QObject {
    Q_OBJECT
public:
    static constexpr uint kSuccess = 0;
    static constexpr uint kCancelled = 1; // the user declined
    static constexpr uint kFailed = 2; // also: no answer, or the call failed
    // persist_mode: keep the grant until the user revokes it.
    static constexpr uint kPersistUntilRevoked = 2;
    // How long the portal has to answer: a call that shows nothing, a call
    // made from a worker thread that blocks on it, and a request that may put
    // a prompt in front of the user (who may take a while to read it).
    static constexpr int kQuickAnswerMs = 10000;
    static constexpr int kBlockingSetupMs = 25000;
    static constexpr int kPromptAnswerMs = 5 * 60 * 1000;
    // The screen-share dialog holds a worker thread while it waits.
    static constexpr int kScreenCastPromptMs = 3 * 60 * 1000;
    using Answer = std::function<void(uint response, const QVariantMap& results)>;
    // `failure` is empty when the portal answered; otherwise why no answer
    // came (the call failed or timed out), with `response` kFailed.
    using Outcome = std::function<void(uint response, const QVariantMap& results, const QString& failure)>;

    explicit PortalRequests(QDBusConnection bus, QObject* parent = nullptr);

    // Learns who owns the portal's name; `then(false)` when nobody does.
    void findPortal(std::function<void(bool found)> then);
    const QString& portalOwner() const { return m_owner; }
    // True for a message the portal itself sent.
    bool fromPortal(const QDBusMessage& message) const { return !m_owner.isEmpty() && message.service() == m_owner; }

    // Calls `interface`.`method` on the portal with `options` appended.
    void request(const QString& interface, const QString& method, QVariantList arguments, QVariantMap options,
        int timeoutMs, Answer then);
    void request(const QString& interface, const QString& method, QVariantList arguments, QVariantMap options,
        int timeoutMs, Outcome then);

    static QString freshToken();
    // The Request object a call with `token` from `uniqueName` answers on.
    static QString requestPath(const QString& uniqueName, const QString& token);
    // The a{sv} a portal answers, whatever form Qt D-Bus hands it in; empty
    // for a value of another type.
    static QVariantMap variantMap(const QVariant& value);
    static const QString service;
    static const QString path;

private Q_SLOTS:
    void onResponse(const QDBusMessage& message);

private:
    struct Pending {
        Outcome then;
        QTimer* timer = nullptr;
    };
    void listen(const QString& path);
    void unlisten(const QString& path);
    void finish(const QString& path, uint response, const QVariantMap& results, const QString& failure = {});

    QDBusConnection m_bus;
    QString m_owner;
    QHash<QString, Pending> m_requests; // by Request object path
};

} // namespace corvane
