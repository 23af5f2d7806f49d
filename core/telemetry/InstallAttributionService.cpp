/*
 * Reports an installation to the server and remembers in the user defaults that it was
 * acknowledged. A ping first checks the stored flag, then builds the address, fetches or creates
 * the device id, posts it as JSON and waits for the reply. The flag is written only after status
 * 200, so every other outcome leaves the next call free to try again.
 */
#include "core/telemetry/InstallAttributionService.h"

#include "core/net/HttpCall.h"
#include "core/telemetry/Log.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace corvane {

namespace {
constexpr int kTimeoutMs = 5000;

// The base address with "attribution/install" appended as path components.
std::optional<QUrl> pingUrl(const QString& baseURL)
{
    QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("attribution/install"));
    return url;
}
} // namespace

InstallAttributionService& InstallAttributionService::shared()
{
    static InstallAttributionService service(UserDefaults::standard());
    return service;
}

InstallAttributionService::InstallAttributionService(UserDefaults& defaults, QString pingedKey, QString deviceIdKey)
    : m_defaults(defaults)
    , m_pingedKey(std::move(pingedKey))
    , m_deviceIdKey(std::move(deviceIdKey))
{
}

QString InstallAttributionService::resolveDeviceId()
{
    if (const std::optional<QString> stored = m_defaults.string(m_deviceIdKey))
        return *stored;
    const QString id = uuidString(QUuid::createUuid());
    // Stored before any request goes out, so a failed ping is repeated with the same id.
    m_defaults.setString(m_deviceIdKey, id);
    return id;
}

// The base address is taken by value because the coroutine can still be suspended after the
// caller's own string is gone.
QCoro::Task<> InstallAttributionService::pingIfNeeded(QString baseURL)
{
    if (m_defaults.boolValue(m_pingedKey).value_or(false))
        co_return;
    const std::optional<QUrl> url = pingUrl(baseURL);
    if (!url) {
        qCCritical(Log::app, "install attribution: invalid baseURL");
        co_return;
    }
    const QString deviceId = resolveDeviceId();

    QNetworkRequest request = networkRequest(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kTimeoutMs);
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("deviceId"), deviceId } }).toJson(QJsonDocument::Compact);

    // The manager lives in the coroutine frame and so outlasts the wait. The reply is declared
    // after it and destroyed first, before the manager would delete its remaining children.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(guardRedirects(network.post(request, body)));
    // A reply that has already finished won't emit the signal again, and waiting for it would
    // never resume.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means that no HTTP answer arrived, for example after a timeout or a failed
    // connection.
    if (!status.isValid()) {
        const UrlError error = UrlError::fromReply(*reply);
        qCCritical(Log::app, "install attribution ping failed: %s \u2014 will retry next launch",
            qUtf8Printable(error.localizedDescription()));
        co_return;
    }
    if (status.toInt() == 200) {
        m_defaults.setBool(m_pingedKey, true);
        qCInfo(Log::app, "install attribution ping completed");
        co_return;
    }
    qCCritical(Log::app, "install attribution ping: non-200 response \u2014 will retry next launch");
}

} // namespace corvane
