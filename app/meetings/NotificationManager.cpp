#include "app/meetings/NotificationManager.h"

#include "core/telemetry/Log.h"
#include "core/util/Localized.h"
#include "platform/power/SleepWatcher.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <cmath>
#include <memory>

namespace corvane {

namespace {

const QString kNotificationSound = QStringLiteral("message-new-instant");
const QString kFailureSound = QStringLiteral("dialog-warning");
// Long waits are cut into pieces, so that a wall clock that was set or a
// missed wake moves a reminder by at most this much.
constexpr qint64 kNotificationMaxArmMs = 60 * 60 * 1000;

QString notificationDateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

bool notificationIsNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

NotificationManager::NotificationManager(QDBusConnection bus, QObject* parent)
    : NotificationManager(std::move(bus), Options(), parent)
{
}

NotificationManager::NotificationManager(QDBusConnection bus, Options options, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_options(std::move(options))
{
    if (!m_options.isApplicationActive)
        m_options.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    registerCategories();
}

NotificationManager::~NotificationManager()
{
    for (auto& [key, reminder] : m_reminders) {
        if (reminder.timer)
            clock().cancel(*reminder.timer);
    }
}

NotificationManager& NotificationManager::shared()
{
    static NotificationManager* manager = new NotificationManager(QDBusConnection::sessionBus());
    return *manager;
}

Clock& NotificationManager::clock() const { return m_options.clock ? *m_options.clock : Clock::system(); }

void NotificationManager::registerCategories()
{
    const CategoryAction takeNotes { takeNotesAction, localized("other.take_notes", "Take Notes") };
    const CategoryAction dismiss { dismissAction, localized("other.dismiss", "Dismiss") };
    const CategoryAction prepareNotes { prepareNotesAction, localized("other.prepare_notes", "Prepare Notes") };
    m_categories = {
        { meetingDetectedCategory, { takeNotes, dismiss } },
        { meetingReminderCategory, { prepareNotes, dismiss } },
    };

    if (m_ownerWatcher || !m_bus.isConnected())
        return;
    // Any sender is heard here; each signal is then checked against the
    // server that showed the notification.
    m_bus.connect(QString(), objectPath, serviceName, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), objectPath, serviceName, QStringLiteral("NotificationClosed"), this,
        SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    m_ownerWatcher = new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) { serverOwnerChanged(newOwner); });
}

void NotificationManager::setPermission(bool granted)
{
    if (m_hasNotificationPermission == granted)
        return;
    m_hasNotificationPermission = granted;
    Q_EMIT hasNotificationPermissionChanged(granted);
}

QCoro::Task<> NotificationManager::requestPermission()
{
    QPointer<NotificationManager> self(this);
    const QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("GetServerInformation"));
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(m_bus.asyncCall(call, callTimeoutMs));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (!self)
        co_return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (m_serverOwner.isEmpty())
            m_serverOwner = reply.service();
        setPermission(true);
        qCInfo(Log::app(), "Notification permission: %s", "granted");
        co_return;
    }
    const QDBusError error(reply);
    setPermission(false);
    // Nobody owns the name: no server could show anything.
    if (error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        qCInfo(Log::app(), "Notification permission: %s", "denied");
        co_return;
    }
    qCCritical(Log::app(), "Failed to request notification permission: %s", qUtf8Printable(error.message()));
}

QString NotificationManager::convertedTitle(const QString& noteTitle)
{
    QString converted = noteTitle;
    converted.replace(QLatin1Char(' '), QLatin1Char('-'));
    return converted.toLower();
}

QString NotificationManager::reminderTitle(qint64 minutesBefore)
{
    if (minutesBefore == 0)
        return localized("other.meeting_starting_now", "Meeting Starting Now");
    if (minutesBefore == 1)
        return localized("other.meeting_in_1_minute", "Meeting in 1 minute");
    return localizedFormat("Meeting in %lld minutes", { QString::number(minutesBefore) });
}

void NotificationManager::postTranscriptionReady(const QString& noteTitle, qint64 wordCount)
{
    postNotice(QStringLiteral("transcription-complete-") + convertedTitle(noteTitle),
        localized("other.transcription_ready", "Transcription Ready"),
        localizedFormat("\"%@\" — %lld words transcribed", { noteTitle, QString::number(wordCount) }),
        kNotificationSound);
}

void NotificationManager::postTranscriptionFailed(const QString& noteTitle, const QString& errorMessage)
{
    postNotice(QStringLiteral("transcription-failed-") + convertedTitle(noteTitle),
        localized("other.transcription_failed", "Transcription Failed"),
        localizedFormat("\"%@\" — %@", { noteTitle, errorMessage }), kFailureSound);
}

void NotificationManager::postNotice(
    const QString& identifier, const QString& title, const QString& body, const QString& soundName)
{
    // Shown only while the user works elsewhere.
    if (!m_hasNotificationPermission || m_options.isApplicationActive())
        return;
    Request request;
    request.identifier = identifier;
    request.title = title;
    request.body = body;
    request.soundName = soundName;
    enqueue(std::move(request));
}

// ---- Reminders

void NotificationManager::scheduleMeetingReminder(
    const QString& reminderKey, const QString& title, const QDateTime& startDate, qint64 minutesBefore)
{
    if (!m_hasNotificationPermission)
        return;
    const QDateTime reminderTime = startDate.addSecs(-minutesBefore * 60);
    const QDateTime deliveryTime = reminderTime.addSecs(reminderGraceSeconds);
    if (clock().now().msecsTo(deliveryTime) <= 0)
        return;

    Request request;
    request.identifier = QStringLiteral("meeting-reminder-") + reminderKey;
    request.title = reminderTitle(minutesBefore);
    request.body = title;
    request.category = meetingReminderCategory;
    request.userInfo = {
        { QStringLiteral("eventTitle"), title },
        { QStringLiteral("startDate"), double(startDate.toMSecsSinceEpoch()) / 1000.0 },
    };
    request.soundName = kNotificationSound;
    request.isReminder = true;

    cancelMeetingReminders(reminderKey);
    m_reminders[reminderKey] = PendingReminder { std::move(request), deliveryTime, std::nullopt };
    if (!m_watchingSleep) {
        // A sleeping machine's timers stand still; the wall clock does not.
        SleepWatcher& sleep = m_options.sleepWatcher ? *m_options.sleepWatcher : SleepWatcher::shared();
        connect(&sleep, &SleepWatcher::woke, this, &NotificationManager::armAllReminders);
        m_watchingSleep = true;
    }
    armReminder(reminderKey);
}

void NotificationManager::cancelMeetingReminders(const QString& reminderKey)
{
    const auto found = m_reminders.find(reminderKey);
    if (found == m_reminders.end())
        return;
    if (found->second.timer)
        clock().cancel(*found->second.timer);
    m_reminders.erase(found);
}

QStringList NotificationManager::pendingReminderKeys() const
{
    QStringList keys;
    for (const auto& [key, reminder] : m_reminders)
        keys << key;
    return keys;
}

std::optional<QDateTime> NotificationManager::reminderDeliveryTime(const QString& reminderKey) const
{
    const auto found = m_reminders.find(reminderKey);
    if (found == m_reminders.end())
        return std::nullopt;
    return found->second.deliveryTime;
}

void NotificationManager::armReminder(const QString& key)
{
    const auto found = m_reminders.find(key);
    if (found == m_reminders.end())
        return;
    PendingReminder& reminder = found->second;
    if (reminder.timer)
        clock().cancel(*reminder.timer);
    const qint64 untilDue = std::max<qint64>(0, clock().now().msecsTo(reminder.deliveryTime));
    reminder.timer = clock().schedule(std::min(untilDue, kNotificationMaxArmMs), this, [this, key] {
        const auto fired = m_reminders.find(key);
        if (fired == m_reminders.end())
            return;
        fired->second.timer.reset();
        deliverReminder(key);
    });
}

void NotificationManager::armAllReminders()
{
    for (const auto& [key, reminder] : m_reminders)
        armReminder(key);
}

void NotificationManager::deliverReminder(const QString& key)
{
    const auto found = m_reminders.find(key);
    if (found == m_reminders.end())
        return;
    // Early by the wall clock: wait for the rest.
    if (clock().now().msecsTo(found->second.deliveryTime) > 0) {
        armReminder(key);
        return;
    }
    Request request = std::move(found->second.request);
    m_reminders.erase(found);
    enqueue(std::move(request));
}

// ---- Sending

void NotificationManager::callServer(const QDBusMessage& call, std::function<void(const QDBusMessage& reply)> done)
{
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void NotificationManager::enqueue(Request request)
{
    m_outbox.push_back(std::move(request));
    if (!m_sending)
        sendNext();
}

void NotificationManager::sendNext()
{
    if (m_outbox.empty()) {
        m_sending = false;
        return;
    }
    m_sending = true;
    if (!m_capabilities) {
        const QDBusMessage call
            = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("GetCapabilities"));
        callServer(call, [this](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage) {
                m_capabilities = reply.arguments().value(0).toStringList();
                sendFront(*m_capabilities);
            } else {
                // Plain text without buttons; a server that cannot say is asked again next time.
                sendFront(QStringList());
            }
        });
        return;
    }
    sendFront(*m_capabilities);
}

void NotificationManager::sendFront(const QStringList& capabilities)
{
    Request request = std::move(m_outbox.front());
    m_outbox.pop_front();

    QStringList actions;
    if (!request.category.isEmpty() && capabilities.contains(QStringLiteral("actions"))) {
        for (const Category& category : m_categories) {
            if (category.identifier != request.category)
                continue;
            actions << defaultAction << QString();
            for (const CategoryAction& action : category.actions)
                actions << action.identifier << action.title;
        }
    }
    // Titles come from notes and calendars: never let a server read them as markup.
    const QString body
        = capabilities.contains(QStringLiteral("body-markup")) ? request.body.toHtmlEscaped() : request.body;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("sound-name"), request.soundName);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("corvane"));

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("Notify"));
    call << QStringLiteral("Corvane") << m_shown.value(request.identifier).serverId << QString() << request.title
         << body << actions << hints << qint32(-1);
    callServer(call, [this, request = std::move(request)](const QDBusMessage& reply) {
        sent(request, reply);
        sendNext();
    });
}

void NotificationManager::sent(const Request& request, const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage) {
        m_shown.insert(request.identifier,
            Shown { reply.arguments().value(0).toUInt(), reply.service(), request.category, request.userInfo });
        Q_EMIT notificationSent(request.identifier, true);
        return;
    }
    const QString message = QDBusError(reply).message();
    if (request.isReminder)
        qCCritical(Log::app(), "Failed to schedule reminder fallback: %s", qUtf8Printable(message));
    else
        qCWarning(
            Log::app(), "Notification %s not shown: %s", qUtf8Printable(request.identifier), qUtf8Printable(message));
    Q_EMIT notificationSent(request.identifier, false);
}

// ---- Responses

void NotificationManager::serverOwnerChanged(const QString& newOwner)
{
    if (newOwner == m_serverOwner)
        return;
    m_serverOwner = newOwner;
    m_capabilities.reset();
    // Ids belong to the server that issued them.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (it->owner != newOwner)
            it = m_shown.erase(it);
        else
            ++it;
    }
}

std::optional<QString> NotificationManager::trackedIdentifier(uint id, const QString& sender) const
{
    if (sender.isEmpty() || sender != m_serverOwner)
        return std::nullopt;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it->serverId == id && it->owner == sender)
            return it.key();
    }
    return std::nullopt;
}

void NotificationManager::onActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message)
{
    const std::optional<QString> identifier = trackedIdentifier(id, message.service());
    if (!identifier) {
        qCDebug(Log::app(), "Ignored a notification action from %s for id %u", qUtf8Printable(message.service()), id);
        return;
    }
    const Shown shown = m_shown.value(*identifier);
    handleResponse(actionKey, shown.category, shown.userInfo);
}

void NotificationManager::onNotificationClosed(uint id, uint reason, const QDBusMessage& message)
{
    Q_UNUSED(reason);
    // Closing calls nothing; the id is simply no longer ours to replace.
    if (const std::optional<QString> identifier = trackedIdentifier(id, message.service()))
        m_shown.remove(*identifier);
}

void NotificationManager::handleResponse(
    const QString& actionIdentifier, const QString& categoryIdentifier, const QVariantMap& userInfo)
{
    const bool isDefault = actionIdentifier == defaultAction;
    if (actionIdentifier == takeNotesAction || (isDefault && categoryIdentifier == meetingDetectedCategory)) {
        qCInfo(Log::app(), "User wants to take notes!");
        if (onTakeNotesPressed)
            onTakeNotesPressed();
        return;
    }
    if (actionIdentifier == prepareNotesAction || (isDefault && categoryIdentifier == meetingReminderCategory)) {
        const QVariant title = userInfo.value(QStringLiteral("eventTitle"));
        const QVariant start = userInfo.value(QStringLiteral("startDate"));
        if (title.typeId() != QMetaType::QString || !notificationIsNumber(start))
            return;
        const double seconds = start.toDouble();
        if (!std::isfinite(seconds))
            return;
        const QDateTime startDate = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
        qCInfo(Log::app(), "Preparing notes for '%s' starting at %s", qUtf8Printable(title.toString()),
            qUtf8Printable(notificationDateText(startDate)));
        if (onPrepareNotesPressed)
            onPrepareNotesPressed(title.toString(), startDate);
        return;
    }
    if (actionIdentifier == dismissAction)
        qCInfo(Log::app(), "👋 User dismissed notification");
}

} // namespace corvane
