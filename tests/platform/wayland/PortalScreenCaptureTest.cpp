#include "platform/wayland/PortalScreenCapture.h"

#include "platform/wayland/DesktopPortalRequest.h"
#include "tests/support/FakeScreenCastPortal.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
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

    // An area on another monitor than the shared one (at x 1280) cannot be
    // recorded from it, and the choice is not kept for the next recording.
    try {
        again.start({ QRect(10, 10, 100, 100), 100, 100 }, {}, {});
        ADD_FAILURE() << "started";
    } catch (const ScreenCaptureError& failure) {
        EXPECT_EQ(failure.code(), ScreenCaptureError::failed);
    }
    EXPECT_EQ(m_token, QString());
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
