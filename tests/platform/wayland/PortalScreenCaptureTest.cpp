#include "platform/wayland/PortalScreenCapture.h"

#include "platform/wayland/DesktopPortalRequest.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <unistd.h>

namespace corvane::test {
namespace {

struct CastPosition {
    int x = 0;
    int y = 0;
};
struct CastStreamEntry {
    uint node = 0;
    QVariantMap properties;
};

} // namespace
} // namespace corvane::test

Q_DECLARE_METATYPE(corvane::test::CastPosition)
Q_DECLARE_METATYPE(corvane::test::CastStreamEntry)

namespace corvane::test {
namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const CastPosition& value)
{
    argument.beginStructure();
    argument << value.x << value.y;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, CastPosition& value)
{
    argument.beginStructure();
    argument >> value.x >> value.y;
    argument.endStructure();
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const CastStreamEntry& value)
{
    argument.beginStructure();
    argument << value.node << value.properties;
    argument.endStructure();
    return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, CastStreamEntry& value)
{
    argument.beginStructure();
    argument >> value.node >> value.properties;
    argument.endStructure();
    return argument;
}

// The ScreenCast portal as a client sees it: each request answers on its
// request object, Start with `startCode` (the others grant); it remembers
// the options SelectSources was given and hands out a pipe as the PipeWire
// remote. A restore token is answered with a new one. With `holdStart` the
// Start answer waits for `answerStart`, so a test can put another answer
// before it. It answers on the bus's thread.
class FakeScreenCastPortal final : public QDBusVirtualObject {
public:
    explicit FakeScreenCastPortal(QDBusConnection service)
        : m_service(std::move(service))
    {
    }
    ~FakeScreenCastPortal() override
    {
        for (int fd : m_pipes)
            ::close(fd);
    }

    std::atomic<uint> startCode = 0;
    std::atomic<bool> holdStart = false;

    QVariantMap lastSelect() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastSelect;
    }
    int closedSessions() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    QString heldStart() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void answerStart() { respond(heldStart(), startCode, startResults()); }

    static QVariantMap grantedResults(const QString& token, uint node)
    {
        const QVariantMap properties { { QStringLiteral("position"), QVariant::fromValue(CastPosition { 1280, 0 }) },
            { QStringLiteral("size"), QVariant::fromValue(CastPosition { 1920, 1080 }) },
            { QStringLiteral("source_type"), 1u } };
        return { { QStringLiteral("streams"), QVariant::fromValue(QList<CastStreamEntry> { { node, properties } }) },
            { QStringLiteral("restore_token"), token } };
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (message.interface() == QStringLiteral("org.freedesktop.portal.Session")
            && member == QStringLiteral("Close")) {
            {
                std::lock_guard lock(m_mutex);
                ++m_closed;
            }
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties")
            && member == QStringLiteral("Get")) {
            const QString name = message.arguments().value(1).toString();
            const uint value = name == QStringLiteral("version") ? 4u
                : name == QStringLiteral("AvailableCursorModes") ? 7u
                                                                 : 0u;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant(value)))));
            return true;
        }
        if (message.interface() != QStringLiteral("org.freedesktop.portal.ScreenCast"))
            return false;
        if (member == QStringLiteral("OpenPipeWireRemote")) {
            int fds[2] = { -1, -1 };
            if (::pipe(fds) != 0)
                return false;
            {
                std::lock_guard lock(m_mutex);
                m_pipes << fds[0] << fds[1];
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[0]))));
            return true;
        }
        const QVariantMap options = DesktopPortalRequest::variantMap(message.arguments().constLast());
        const QString path
            = DesktopPortalRequest::requestPath(message.service(), options.value("handle_token").toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
        if (member == QStringLiteral("CreateSession")) {
            respond(path, 0,
                { { QStringLiteral("session_handle"),
                    QStringLiteral("/org/freedesktop/portal/desktop/session/c/")
                        + options.value("session_handle_token").toString() } });
        } else if (member == QStringLiteral("SelectSources")) {
            {
                std::lock_guard lock(m_mutex);
                m_lastSelect = options;
            }
            respond(path, 0, {});
        } else if (member == QStringLiteral("Start")) {
            if (holdStart) {
                std::lock_guard lock(m_mutex);
                m_held = path;
            } else {
                respond(path, startCode, startResults());
            }
        } else {
            return false;
        }
        return true;
    }

private:
    QVariantMap startResults() const
    {
        if (startCode != 0)
            return {};
        const QString previous = lastSelect().value(QStringLiteral("restore_token")).toString();
        return grantedResults(previous.isEmpty() ? QStringLiteral("token-1") : previous + QStringLiteral("+"), 42);
    }
    void respond(const QString& path, uint code, const QVariantMap& results)
    {
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response.setArguments({ code, QVariant::fromValue(results) });
        m_service.send(response);
    }

    QDBusConnection m_service;
    mutable std::mutex m_mutex;
    QVariantMap m_lastSelect;
    int m_closed = 0;
    QString m_held;
    QList<int> m_pipes;
};

class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
        qDBusRegisterMetaType<CastPosition>();
        qDBusRegisterMetaType<CastStreamEntry>();
        qDBusRegisterMetaType<QList<CastStreamEntry>>();
        m_portal = std::make_unique<FakeScreenCastPortal>(m_service);
        ASSERT_TRUE(m_service.registerVirtualObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), m_portal.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(m_service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void TearDown() override
    {
        if (m_portal)
            m_service.unregisterObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
    }

    ScreenCastTokenStore tokens()
    {
        return { [this] { return m_token; }, [this](const QString& token) { m_token = token; } };
    }

    // Opens on a worker thread, as the recorder does: the error it threw, if any.
    static QFuture<std::optional<ScreenCaptureError>> startOpening(PortalScreenCapture& capture)
    {
        return QtConcurrent::run([&capture]() -> std::optional<ScreenCaptureError> {
            try {
                capture.open();
            } catch (const ScreenCaptureError& error) {
                return error;
            }
            return std::nullopt;
        });
    }
    static std::optional<ScreenCaptureError> finished(QFuture<std::optional<ScreenCaptureError>> opening)
    {
        EXPECT_TRUE(waitUntil([&] { return opening.isFinished(); }, 10000));
        return opening.result();
    }
    static std::optional<ScreenCaptureError> open(PortalScreenCapture& capture)
    {
        return finished(startOpening(capture));
    }
    static std::string reasonOf(const std::optional<ScreenCaptureError>& error)
    {
        return error ? error->reason().toStdString() : std::string();
    }

    BarePrivateBus m_bus;
    QDBusConnection m_client = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("cast-client"));
    QDBusConnection m_service = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("cast-portal"));
    std::unique_ptr<FakeScreenCastPortal> m_portal;
    QString m_token;
};

TEST_F(PortalScreenCaptureTest, AGrantedShareIsAskedOnceAndItsRestoreTokenReused)
{
    {
        PortalScreenCapture capture(m_client, tokens());
        const std::optional<ScreenCaptureError> error = open(capture);
        ASSERT_FALSE(error) << reasonOf(error);
        EXPECT_EQ(capture.stream().nodeId, 42u);
        EXPECT_EQ(capture.stream().position, QPoint(1280, 0));
        EXPECT_EQ(capture.stream().size, QSize(1920, 1080));
        const QVariantMap select = m_portal->lastSelect();
        EXPECT_EQ(select.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        EXPECT_EQ(select.value(QStringLiteral("types")).toUInt(), 1u);
        EXPECT_EQ(select.value(QStringLiteral("cursor_mode")).toUInt(), 2u);
        EXPECT_FALSE(select.contains(QStringLiteral("restore_token")));
        EXPECT_EQ(m_token, QStringLiteral("token-1"));
    }
    // The session ends with the capture.
    ASSERT_TRUE(waitUntil([&] { return m_portal->closedSessions() == 1; }));

    PortalScreenCapture again(m_client, tokens());
    const std::optional<ScreenCaptureError> error = open(again);
    ASSERT_FALSE(error) << reasonOf(error);
    EXPECT_EQ(m_portal->lastSelect().value(QStringLiteral("restore_token")).toString(), QStringLiteral("token-1"));
    // A token serves one start; the portal's next one is kept.
    EXPECT_EQ(m_token, QStringLiteral("token-1+"));
}

TEST_F(PortalScreenCaptureTest, ACancelledOrRefusedPromptIsDeclinedAndForgetsTheToken)
{
    const struct {
        uint code;
        const char* reason;
    } cases[] = { { 1, "the screen-share prompt was cancelled" }, { 2, "screen sharing was not allowed" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        m_token = QStringLiteral("kept");
        m_portal->startCode = c.code;
        PortalScreenCapture capture(m_client, tokens());
        const std::optional<ScreenCaptureError> error = open(capture);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ScreenCaptureError::declined);
        EXPECT_EQ(error->reason(), QString::fromLatin1(c.reason));
        EXPECT_EQ(m_token, QString());
        // Nothing to start from: no stream, no black picture.
        EXPECT_THROW(capture.start({ QRect(1300, 10, 100, 100), 100, 100 }, {}, {}), ScreenCaptureError);
    }
}

TEST_F(PortalScreenCaptureTest, AResponseFromAnotherSenderThanThePortalIsIgnored)
{
    m_portal->holdStart = true;
    m_portal->startCode = 1;
    PortalScreenCapture capture(m_client, tokens());
    QFuture<std::optional<ScreenCaptureError>> opening = startOpening(capture);
    ASSERT_TRUE(waitUntil([&] { return !m_portal->heldStart().isEmpty(); }, 10000));

    // Another client of the bus answers on the request's object first,
    // granting a stream the portal never gave.
    QDBusConnection impostor = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("cast-impostor"));
    QDBusMessage forged = QDBusMessage::createSignal(
        m_portal->heldStart(), QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    forged.setArguments(
        { 0u, QVariant::fromValue(FakeScreenCastPortal::grantedResults(QStringLiteral("forged"), 99)) });
    ASSERT_TRUE(impostor.send(forged));
    // A round trip behind it: the bus has routed the forged answer before
    // the portal's own goes out.
    impostor.interface()->serviceOwner(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_portal->answerStart();

    const std::optional<ScreenCaptureError> error = finished(opening);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ScreenCaptureError::declined);
    EXPECT_EQ(capture.stream().nodeId, 0u);
    EXPECT_EQ(m_token, QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("cast-impostor"));
}

TEST_F(PortalScreenCaptureTest, NoPortalOnTheBusIsUnavailable)
{
    m_service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    PortalScreenCapture capture(m_client, tokens());
    const std::optional<ScreenCaptureError> error = open(capture);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ScreenCaptureError::unavailable);
}

} // namespace
} // namespace corvane::test
