#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace corvane {

class UserDefaults;

// Tells the service's server once per installation that the application was
// installed on this device: POST <API base>/attribution/install with
// {"deviceId": "<UUID>"}. Only an answer with status 200 marks it done; until
// then the next launch tries again with the same install device id. Failures
// are logged and never reach the caller.
class InstallAttributionService {
public:
    // The standard defaults with the keys below.
    static InstallAttributionService& shared();

    InstallAttributionService(UserDefaults& defaults,
        QString pingedKey = QStringLiteral("cv.installAttribution.pinged.v1"),
        QString deviceIdKey = QStringLiteral("cv.installAttribution.deviceId"));

    const QString& pingedKey() const { return m_pingedKey; }
    const QString& deviceIdKey() const { return m_deviceIdKey; }

    // Sends the ping unless it was acknowledged before. At most 5 s.
    QCoro::Task<> pingIfNeeded(QString baseURL);
    // The stored install device id, or a new upper-case UUID stored now.
    QString resolveDeviceId();

private:
    UserDefaults& m_defaults;
    QString m_pingedKey;
    QString m_deviceIdKey;
};

} // namespace corvane
