#pragma once

#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvane::test {

// A self-signed certificate for 127.0.0.1, made afresh for each test run and
// kept in a temporary folder, for TLS servers on the loopback.
class TestCertificate {
public:
    TestCertificate();

    QString certificatePath() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString keyPath() const { return m_dir.filePath(QStringLiteral("key.pem")); }
    const QSslCertificate& certificate() const { return m_certificate; }

    // Adds the certificate to the process's default TLS configuration, so
    // every request made from now on trusts it.
    void trustForProcess() const;

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
};

} // namespace corvane::test
