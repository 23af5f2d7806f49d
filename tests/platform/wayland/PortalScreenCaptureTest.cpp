/*
 * Drives PortalScreenCapture through the portal's share dialogue against a fake ScreenCast portal
 * on a private bus, and checks the stream, the error and the restore token it ends with. Opening
 * runs on a worker thread while the test thread keeps its event loop going to serve the fake, so a
 * test must wait through waitUntil and not block on the future. The fixture's m_token plays the
 * stored token and carries over from one capture to the next within a test. The crop test at the
 * end is plain arithmetic and needs no bus.
 */
#include "platform/wayland/PortalScreenCapture.h"

#include "platform/wayland/DesktopPortalRequest.h"
#include "tests/support/FakeScreenCastPortal.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace corvane::test {

// Values of D-Bus types no portal answers with, for answers of wrong types.
struct ThreeNumbers {
    int a = 0;
    int b = 0;
    int c = 0;
};
// Has the shape of a stream entry except that its key is a string where CastStreamEntry has a
// number, so a reader that checks only for a list of structures with properties would be fooled.
struct NamedEntry {
    QString name;
    QVariantMap properties;
};

} // namespace corvane::test

// The macro specialises a Qt template and has to stand at global scope, which is why the namespace
// is closed here and opened again below.
Q_DECLARE_METATYPE(corvane::test::ThreeNumbers)
Q_DECLARE_METATYPE(corvane::test::NamedEntry)

namespace corvane::test {

// The streaming operators live in the types' own namespace so that argument-dependent lookup finds
// them when qDBusRegisterMetaType instantiates its helpers. The fields written here also set the
// D-Bus signature, three integers in one structure.
inline QDBusArgument& operator<<(QDBusArgument& argument, const ThreeNumbers& value)
{
    argument.beginStructure();
    argument << value.a << value.b << value.c;
    argument.endStructure();
    return argument;
}
// Registration needs both directions, even though the test only sends these values. The fields
// must be read in the order they were written.
inline const QDBusArgument& operator>>(const QDBusArgument& argument, ThreeNumbers& value)
{
    argument.beginStructure();
    argument >> value.a >> value.b >> value.c;
    argument.endStructure();
    return argument;
}
inline QDBusArgument& operator<<(QDBusArgument& argument, const NamedEntry& value)
{
    argument.beginStructure();
    argument << value.name << value.properties;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument& operator>>(const QDBusArgument& argument, NamedEntry& value)
{
    argument.beginStructure();
    argument >> value.name >> value.properties;
    argument.endStructure();
    return argument;
}

namespace {

// A 100 x 100 frame of `rect`, in the compositor's coordinates.
ScreenCaptureConfiguration areaOf(const QRect& rect)
{
    // Leaves screenFrame and screenArea at their defaults, so the area is placed by sourceRect
    // alone, like the legacy case at the end of the crop test.
    ScreenCaptureConfiguration configuration;
    configuration.sourceRect = rect;
    configuration.width = 100;
    configuration.height = 100;
    return configuration;
}

class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also skips the test body, but TearDown still runs, with m_portal null.
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is needed";
        m_portal = std::make_unique<FakeScreenCastPortal>(m_service);
        // SubPath lets the fake receive calls to paths below the desktop object too, where the
        // portal's request and session objects live.
        ASSERT_TRUE(m_service.registerVirtualObject(
            QStringLiteral("/org/freedesktop/portal/desktop"), m_portal.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(m_service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void TearDown() override
    {
        // Taken off the bus while the fake still exists, since m_portal is destroyed before
        // m_service. UnregisterTree matches the SubPath registration.
        if (m_portal)
            m_service.unregisterObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
    }

    PortalTokenStore tokens()
    {
        return { [this] { return m_token; }, [this](const QString& token) { m_token = token; } };
    }

    // Opens on a worker thread, as the recorder does: the error it threw, if any.
    static QFuture<std::optional<ScreenCaptureError>> startOpening(PortalScreenCapture& capture)
    {
        // The error comes back as a value because Qt Concurrent would hand over a foreign
        // exception as QUnhandledException, losing its code and reason. The capture is held by
        // reference and must outlive the future.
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
        // Waiting this way keeps the event loop running, and the portal answers from it. Asking
        // for result() first would block the very thread the worker is waiting on.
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

    // Declared first because the connections below are initialised from its address. Client and
    // portal get separate connections, so each has its own unique name on the bus and senders can
    // be told apart.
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
        // With no token stored the option is left out altogether, not sent as an empty string.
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
        // The share covers x from 1280 up to 3200, so an area at x 10 lies wholly outside it.
        again.start(areaOf(QRect(10, 10, 100, 100)), {}, {});
        ADD_FAILURE() << "started";
    } catch (const ScreenCaptureError& failure) {
        // The user did grant a share, so this is failed and not declined.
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
        // Set anew for each round because the round before has cleared it; with an empty token to
        // begin with, the check that it is forgotten would prove nothing.
        m_token = QStringLiteral("kept");
        m_portal->startCode = c.code;
        PortalScreenCapture capture(m_client, tokens());
        const std::optional<ScreenCaptureError> error = open(capture);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ScreenCaptureError::declined);
        EXPECT_EQ(error->reason(), QString::fromLatin1(c.reason));
        EXPECT_EQ(m_token, QString());
        // Nothing to start from: no stream, no black picture.
        EXPECT_THROW(capture.start(areaOf(QRect(1300, 10, 100, 100)), {}, {}), ScreenCaptureError);
    }
}

TEST_F(PortalScreenCaptureTest, AResponseFromAnotherSenderThanThePortalIsIgnored)
{
    // The fake keeps its Start answer back until answerStart, which leaves room for the forged
    // one. Its own answer is a cancellation, the opposite of the forged grant, so the outcome
    // shows which of the two was believed.
    m_portal->holdStart = true;
    m_portal->startCode = 1;
    PortalScreenCapture capture(m_client, tokens());
    QFuture<std::optional<ScreenCaptureError>> opening = startOpening(capture);
    // The forged signal needs the path of the pending request, which is known only once Start has
    // reached the portal.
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
    // Had the forged answer been taken, the node would be 99 and the token "forged".
    EXPECT_EQ(capture.stream().nodeId, 0u);
    EXPECT_EQ(m_token, QString());
    QDBusConnection::disconnectFromBus(QStringLiteral("cast-impostor"));
}

// A Start answer of other types than the portal's own (a faulty or
// non-standard portal) is refused as a declined share, with the session
// closed and the token spent: never read past its types.
TEST_F(PortalScreenCaptureTest, AStartAnswerOfUnexpectedTypesIsRefused)
{
    // A type must be registered before a QVariant holding it can be sent over D-Bus, and the list
    // needs a registration of its own besides its element.
    qDBusRegisterMetaType<ThreeNumbers>();
    qDBusRegisterMetaType<NamedEntry>();
    qDBusRegisterMetaType<QList<NamedEntry>>();
    // Builds a well-formed list with node 42, so that a row using it is wrong in the one property
    // it passes in.
    const auto oneStream = [](const QVariantMap& properties) {
        return QVariant::fromValue(QList<CastStreamEntry> { { 42, properties } });
    };
    const QVariantMap granted = FakeScreenCastPortal::grantedResults(QStringLiteral("token-2"), 42);
    const struct {
        const char* what;
        QVariantList answer;
    } cases[] = {
        { "streams as strings", { 0u, QVariantMap { { "streams", QStringList { "42" } } } } },
        { "streams as a map", { 0u, QVariantMap { { "streams", QVariantMap { { "node", 42u } } } } } },
        { "streams named by strings",
            { 0u, QVariantMap { { "streams", QVariant::fromValue(QList<NamedEntry> { { "42", {} } }) } } } },
        { "a size as a map",
            { 0u, QVariantMap { { "streams", oneStream({ { "size", QVariantMap { { "w", 1 } } } }) } } } },
        { "a size of three numbers",
            { 0u,
                QVariantMap {
                    { "streams", oneStream({ { "size", QVariant::fromValue(ThreeNumbers { 1, 2, 3 }) } }) } } } },
        { "a position as a string", { 0u, QVariantMap { { "streams", oneStream({ { "position", "0,0" } }) } } } },
        { "a restore token as a number",
            { 0u, QVariantMap { { "streams", granted.value("streams") }, { "restore_token", 7u } } } },
        { "the response code as a string", { QStringLiteral("0"), granted } },
        { "results as a list", { 0u, QStringList { "streams" } } },
        { "no results", { 0u } },
    };
    // One fake serves all rows, so its count of closed sessions keeps growing and is compared with
    // a running total.
    int closed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_token = QStringLiteral("kept");
        m_portal->answerStartWith(c.answer);
        PortalScreenCapture capture(m_client, tokens());
        const std::optional<ScreenCaptureError> error = open(capture);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), ScreenCaptureError::declined) << reasonOf(error);
        EXPECT_EQ(m_token, QString());
        // Holds even for the row whose streams are valid and only the token has the wrong type:
        // the answer is refused as a whole and no part of it is kept.
        EXPECT_EQ(capture.stream().nodeId, 0u);
        ++closed;
        // The capture is still alive at this point, so it is the failed opening that closed the
        // session and not the destructor.
        EXPECT_TRUE(waitUntil([&] { return m_portal->closedSessions() == closed; }));
    }
}

TEST_F(PortalScreenCaptureTest, NoPortalOnTheBusIsUnavailable)
{
    // SetUp has claimed the name; giving it up leaves the client with nobody to call, which must
    // be told apart from a user who declines.
    m_service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    PortalScreenCapture capture(m_client, tokens());
    const std::optional<ScreenCaptureError> error = open(capture);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ScreenCaptureError::unavailable);
}

// The area is cut from the stream by its share of its screen, so a scaled
// monitor (more pixels than points) or a second monitor crops right; an
// area on a monitor that was not shared is told apart.
TEST(PortalScreenCaptureCrop, TheAreaIsCutByItsShareOfItsScreen)
{
    // The area is given relative to its screen, and sourceRect is the same area moved to desktop
    // coordinates: on the second monitor, (960, 540) in a frame starting at x 1280 becomes (2240,
    // 540).
    const auto on = [](QRectF frame, QRectF area) {
        ScreenCaptureConfiguration configuration;
        configuration.screenFrame = frame;
        configuration.screenArea = area;
        configuration.sourceRect = area.translated(frame.topLeft()).toRect();
        return configuration;
    };
    // Each crop is the area's share of its screen times the frame's pixels. In the scale 2 row, x
    // 100 of 1280 points in a frame 2560 pixels wide gives 200, and the width of 400 gives 800.
    const struct {
        const char* name;
        ScreenCaptureConfiguration configuration;
        ScreenCastStream granted;
        QSize pixels;
        bool shared;
        QRect crop;
    } cases[] = {
        { "one monitor, scale 1", on({ 0, 0, 1280, 800 }, { 100, 50, 400, 300 }), { 1, { 0, 0 }, { 1280, 800 } },
            { 1280, 800 }, true, { 100, 50, 400, 300 } },
        { "scale 2", on({ 0, 0, 1280, 800 }, { 100, 50, 400, 300 }), { 1, { 0, 0 }, { 1280, 800 } }, { 2560, 1600 },
            true, { 200, 100, 800, 600 } },
        { "scale 1.25", on({ 0, 0, 1536, 864 }, { 0, 0, 1536, 864 }), { 1, { 0, 0 }, { 1536, 864 } }, { 1920, 1080 },
            true, { 0, 0, 1920, 1080 } },
        // Qt scaling the app's own windows on XWayland: its points are two
        // of the root window's pixels, which are the compositor's points.
        { "qt scale 2 on xwayland",
            [&] {
                ScreenCaptureConfiguration configuration = on({ 0, 0, 640, 400 }, { 50, 25, 200, 150 });
                // Overrides what the helper worked out, since Qt's points and the compositor's
                // differ here. The shares still come out right from the screen's own numbers: 50
                // of 640 is the same part as 100 of 1280.
                configuration.sourceRect = QRect(100, 50, 400, 300);
                return configuration;
            }(),
            { 1, { 0, 0 }, { 1280, 800 } }, { 1280, 800 }, true, { 100, 50, 400, 300 } },
        // A portal that reports the monitor in pixels, not points.
        { "stream sized in pixels", on({ 0, 0, 1280, 800 }, { 640, 400, 640, 400 }), { 1, {}, {} }, { 2560, 1600 },
            true, { 1280, 800, 1280, 800 } },
        { "the second monitor, shared", on({ 1280, 0, 1920, 1080 }, { 960, 540, 960, 540 }),
            { 1, { 1280, 0 }, { 1920, 1080 } }, { 3840, 2160 }, true, { 1920, 1080, 1920, 1080 } },
        { "the second monitor, the first shared", on({ 1280, 0, 1920, 1080 }, { 0, 0, 100, 100 }),
            { 1, { 0, 0 }, { 1280, 800 } }, { 1280, 800 }, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortalScreenCapture::onSharedMonitor(c.configuration, c.granted), c.shared);
        // In the row that is not shared, the screen starts at x 1280, just where the granted
        // stream ends, so there is no crop to compare.
        if (c.shared) {
            EXPECT_EQ(PortalScreenCapture::cropInFrame(c.configuration, c.granted, c.pixels), c.crop);
        }
    }
    // Without the screen: the area in the compositor's coordinates.
    ScreenCaptureConfiguration legacy;
    // The stream's position is taken off first, 1380 - 1280 = 100, and the result is scaled by
    // 2560 / 1280 = 2, giving x 200 and a width of 800. Without that subtraction the crop would
    // start at x 2760, beyond the frame.
    legacy.sourceRect = QRect(1380, 50, 400, 300);
    const ScreenCastStream second { 1, { 1280, 0 }, { 1280, 800 } };
    EXPECT_TRUE(PortalScreenCapture::onSharedMonitor(legacy, second));
    EXPECT_EQ(PortalScreenCapture::cropInFrame(legacy, second, { 2560, 1600 }), QRect(200, 100, 800, 600));
}

} // namespace
} // namespace corvane::test
