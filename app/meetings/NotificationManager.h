#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace corvane {

// Desktop notifications through the freedesktop notification service on the
// session bus. A notification is shown only while another application has
// the focus and a notification server is running; one posted under the
// identifier of an earlier one replaces it. Main thread.
class NotificationManager final : public QObject {
    Q_OBJECT
public:
    inline static const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

    // `isApplicationActive` empty: the application's own state.
    explicit NotificationManager(
        QDBusConnection bus, std::function<bool()> isApplicationActive = {}, QObject* parent = nullptr);

    static NotificationManager& shared();

    // Whether a notification server owns its name on the bus.
    bool hasNotificationServer() const;

    void postTranscriptionReady(const QString& noteTitle, qint64 wordCount);
    void postTranscriptionFailed(const QString& noteTitle, const QString& errorMessage);

    // The title lower-cased with blanks as dashes.
    static QString convertedTitle(const QString& noteTitle);

private:
    void post(const QString& identifier, const QString& title, const QString& body, bool critical);

    QDBusConnection m_bus;
    std::function<bool()> m_isApplicationActive;
    // Server-side ids of what was posted, by request identifier.
    QHash<QString, uint> m_posted;
};

} // namespace corvane
