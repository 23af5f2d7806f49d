#pragma once

#include "app/meetings/MeetingSeams.h"
#include "app/transcription/TranscriptionNotifications.h"
#include "core/async/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>

class QDBusServiceWatcher;

namespace corvane {

class SleepWatcher;

// Desktop notifications through the freedesktop notification service on the
// session bus: transcription outcomes, the calendar reminders' fallback and
// the clicks on them. Permission means a notification server answers; there
// is no prompt on this desktop. Clicks are taken only from the server that
// showed the notification, for notifications this process still tracks,
// because any client on the session bus can emit the service's signals.
// Main thread. `onTakeNotesPressed` and `onPrepareNotesPressed` are the
// meeting recording coordination's to set.
class NotificationManager final : public QObject, public MeetingNotificationActions, public TranscriptionNotifications {
    Q_OBJECT
public:
    inline static const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    inline static const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

    inline static const QString meetingDetectedCategory = QStringLiteral("MEETING_DETECTED");
    inline static const QString meetingReminderCategory = QStringLiteral("MEETING_REMINDER");
    inline static const QString takeNotesAction = QStringLiteral("TAKE_NOTES");
    inline static const QString prepareNotesAction = QStringLiteral("PREPARE_NOTES");
    inline static const QString dismissAction = QStringLiteral("DISMISS");
    // The server's key for a click on the notification itself.
    inline static const QString defaultAction = QStringLiteral("default");

    // How long the server may take to answer before the call counts as failed.
    static constexpr int callTimeoutMs = 5000;
    // Reminders are delivered this long after their reminder time, so that the
    // on-screen card, shown at that time, can cancel them first.
    static constexpr qint64 reminderGraceSeconds = 30;

    struct Options {
        // The application's own state when empty.
        std::function<bool()> isApplicationActive;
        Clock* clock = nullptr; // the system clock when null
        SleepWatcher* sleepWatcher = nullptr; // the shared watcher when null
    };

    // A button of a notification category.
    struct CategoryAction {
        QString identifier;
        QString title;
    };
    struct Category {
        QString identifier;
        QList<CategoryAction> actions;
    };

    explicit NotificationManager(QDBusConnection bus, QObject* parent = nullptr);
    NotificationManager(QDBusConnection bus, Options options, QObject* parent = nullptr);
    ~NotificationManager() override;

    static NotificationManager& shared();

    bool hasNotificationPermission() const { return m_hasNotificationPermission; }

    // The categories and their buttons; made once by the constructor.
    void registerCategories();
    const QList<Category>& categories() const { return m_categories; }

    // Asks the notification server who it is; an answer grants permission.
    // Never throws.
    QCoro::Task<> requestPermission();

    void postTranscriptionReady(const QString& noteTitle, qint64 wordCount) override;
    void postTranscriptionFailed(const QString& noteTitle, const QString& errorMessage) override;

    // Delivers a reminder `reminderGraceSeconds` after the reminder time
    // (`startDate` less `minutesBefore`), unless that has passed; the same key
    // replaces a reminder still pending. Pending reminders live as long as the
    // process.
    void scheduleMeetingReminder(
        const QString& reminderKey, const QString& title, const QDateTime& startDate, qint64 minutesBefore);
    // Drops the pending reminder of `reminderKey`; a delivered one stays.
    void cancelMeetingReminders(const QString& reminderKey);

    // Keys of the reminders waiting for their time.
    QStringList pendingReminderKeys() const;
    // When the reminder of `reminderKey` is due; none when it is not pending.
    std::optional<QDateTime> reminderDeliveryTime(const QString& reminderKey) const;

    // A click, already checked as ours: the action, the notification's
    // category and its user info.
    void handleResponse(
        const QString& actionIdentifier, const QString& categoryIdentifier, const QVariantMap& userInfo);

    // The title lower-cased with blanks as dashes.
    static QString convertedTitle(const QString& noteTitle);
    // The reminder's title for its lead time in minutes.
    static QString reminderTitle(qint64 minutesBefore);

Q_SIGNALS:
    void hasNotificationPermissionChanged(bool granted);
    // A notification went to the server, or failed to; for whoever watches.
    void notificationSent(const QString& identifier, bool succeeded);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    struct Request {
        QString identifier;
        QString title;
        QString body;
        QString category; // none for plain notices
        QVariantMap userInfo;
        QString soundName;
        bool isReminder = false;
    };
    // What the server shows for one request identifier.
    struct Shown {
        uint serverId = 0;
        QString owner; // the server's unique bus name
        QString category;
        QVariantMap userInfo;
    };
    struct PendingReminder {
        Request request;
        QDateTime deliveryTime;
        std::optional<Clock::TimerId> timer;
    };

    void setPermission(bool granted);
    void postNotice(const QString& identifier, const QString& title, const QString& body, const QString& soundName);
    // Requests go out one at a time, so a second post of an identifier
    // knows the server id of the first.
    void enqueue(Request request);
    void sendNext();
    void sendFront(const QStringList& capabilities);
    void sent(const Request& request, const QDBusMessage& reply);
    void callServer(const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> done);
    void armReminder(const QString& key);
    void armAllReminders();
    void deliverReminder(const QString& key);
    void serverOwnerChanged(const QString& newOwner);
    // The tracked notification behind a server id, when `sender` showed it.
    std::optional<QString> trackedIdentifier(uint id, const QString& sender) const;
    Clock& clock() const;

    QDBusConnection m_bus;
    Options m_options;
    bool m_hasNotificationPermission = false;
    QList<Category> m_categories;
    QDBusServiceWatcher* m_ownerWatcher = nullptr;
    QString m_serverOwner;
    // The server's capabilities, fetched once per server.
    std::optional<QStringList> m_capabilities;
    QHash<QString, Shown> m_shown;
    std::deque<Request> m_outbox;
    bool m_sending = false;
    std::map<QString, PendingReminder> m_reminders;
    bool m_watchingSleep = false;
};

} // namespace corvane
