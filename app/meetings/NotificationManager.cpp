#include "app/meetings/NotificationManager.h"

#include "core/util/Localized.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace corvane {

NotificationManager::NotificationManager(
    QDBusConnection bus, std::function<bool()> isApplicationActive, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_isApplicationActive(std::move(isApplicationActive))
{
    if (!m_isApplicationActive)
        m_isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

NotificationManager& NotificationManager::shared()
{
    static NotificationManager* manager = new NotificationManager(QDBusConnection::sessionBus());
    return *manager;
}

bool NotificationManager::hasNotificationServer() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    return m_bus.interface()->isServiceRegistered(serviceName).value();
}

QString NotificationManager::convertedTitle(const QString& noteTitle)
{
    QString converted = noteTitle;
    converted.replace(QLatin1Char(' '), QLatin1Char('-'));
    return converted.toLower();
}

void NotificationManager::postTranscriptionReady(const QString& noteTitle, qint64 wordCount)
{
    post(QStringLiteral("transcription-complete-") + convertedTitle(noteTitle),
        localized("other.transcription_ready", "Transcription Ready"),
        localizedFormat("\"%@\" — %lld words transcribed", { noteTitle, QString::number(wordCount) }), false);
}

void NotificationManager::postTranscriptionFailed(const QString& noteTitle, const QString& errorMessage)
{
    post(QStringLiteral("transcription-failed-") + convertedTitle(noteTitle),
        localized("other.transcription_failed", "Transcription Failed"),
        localizedFormat("\"%@\" — %@", { noteTitle, errorMessage }), true);
}

void NotificationManager::post(const QString& identifier, const QString& title, const QString& body, bool critical)
{
    // Shown only while the user works elsewhere, and only where a server can show it.
    if (m_isApplicationActive() || !hasNotificationServer())
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(critical ? 2 : 1)));
    hints.insert(QStringLiteral("sound-name"),
        critical ? QStringLiteral("dialog-warning") : QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("corvane"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, QStringLiteral("/org/freedesktop/Notifications"), serviceName, QStringLiteral("Notify"));
    call << QStringLiteral("Corvane") << m_posted.value(identifier, 0u) << QString() << title << body << QStringList()
         << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        if (!reply.isError())
            m_posted.insert(identifier, reply.value());
        done->deleteLater();
    });
}

} // namespace corvane
