/*
 * Checks which addresses the thumbnail view agrees to load and which phase it ends in. Small PNG
 * images are made in memory and then either written to disk, put into a data address or served by
 * a local TLS server. Loading is asynchronous, so the tests poll the view's phase or image before
 * judging the result.
 */
#include "app/ui/youtube/YouTubeThumbnailView.h"

#include "core/net/HttpCall.h"
#include "core/util/ErrorDescription.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestCertificate.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// One solid colour in a lossless format lets the tests compare decoded pixels exactly.
QByteArray youTubeTestPng(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(YouTubeThumbnailViewTest, OnlyWebAddressesAreLoaded)
{
    QNetworkAccessManager network;
    // A real image on disk: had it been read, the view would show it.
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("thumb.png"));
    {
        // The inner block closes the file, so its content is fully written before a view is
        // offered the path.
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(youTubeTestPng(QSize(480, 360), Qt::red));
    }
    for (const QString& address : { QUrl::fromLocalFile(local).toString(), local,
             QStringLiteral("data:image/png;base64,")
                 + QString::fromLatin1(youTubeTestPng(QSize(4, 4), Qt::red).toBase64()),
             QStringLiteral("ftp://127.0.0.1/thumb.png"), QStringLiteral("not an address") }) {
        YouTubeThumbnailView view(network);
        view.setAddress(address);
        EXPECT_EQ(view.phase(), YouTubeThumbnailView::Phase::placeholder) << address.left(60).toStdString();
        // Success here means the wait runs out, which costs the full 300 ms for each address. The
        // phase check before it shows that the refusal is immediate.
        EXPECT_FALSE(waitUntil([&] { return !view.image().isNull(); }, 300)) << address.left(60).toStdString();
    }
    YouTubeThumbnailView none(network);
    none.setAddress(std::nullopt);
    EXPECT_EQ(none.phase(), YouTubeThumbnailView::Phase::placeholder);
    EXPECT_EQ(none.size(), QSize(240, 135));
}

TEST(YouTubeThumbnailViewTest, AnHttpsThumbnailIsShownAndAFailureLeavesThePlaceholder)
{
    TestCertificate certificate;
    // Trust must be in place before the first request, or the TLS handshake with the local server
    // would be refused.
    certificate.trustForProcess();
    FakeTlsServer images(certificate);
    images.serve("/vi/dQw4w9WgXcQ/hqdefault.jpg", youTubeTestPng(QSize(480, 360), Qt::blue), "image/png");
    QNetworkAccessManager network;

    YouTubeThumbnailView view(network);
    const QString address = images.baseUrl().toString() + QStringLiteral("/vi/dQw4w9WgXcQ/hqdefault.jpg");
    ASSERT_TRUE(address.startsWith(QStringLiteral("https://")));
    view.setAddress(address);
    EXPECT_EQ(view.phase(), YouTubeThumbnailView::Phase::loading);
    ASSERT_TRUE(waitUntil([&] { return view.phase() != YouTubeThumbnailView::Phase::loading; }));
    // The streamed lambda runs only if the assertion fails. It then requests the address again
    // directly to put the transport's error into the message.
    ASSERT_EQ(view.phase(), YouTubeThumbnailView::Phase::loaded) << [&] {
        // Why the same address does not load.
        HttpRequest request;
        request.url = QUrl(address);
        const std::exception_ptr error = failureOf(sendHttp(network, request));
        return error ? localizedDescription(error).toStdString() : std::string("it loads now");
    }();
    EXPECT_EQ(view.image().size(), QSize(480, 360));
    EXPECT_EQ(view.image().pixelColor(10, 10), QColor(Qt::blue));

    // Fitted, not cropped: a 4:3 image fills the height, centred.
    view.resize(240, 135);
    // An image of 480x360 fitted into 240x135 is scaled by 0.375 to 180x135, leaving 30 pixels
    // free on each side. So x = 120 is image and x = 5 is margin.
    const QImage drawn = view.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(120, 67), QColor(Qt::blue));
    EXPECT_NE(drawn.pixelColor(5, 67), QColor(Qt::blue));

    YouTubeThumbnailView missing(network);
    missing.setAddress(images.baseUrl().toString() + QStringLiteral("/vi/none/hqdefault.jpg"));
    ASSERT_TRUE(waitUntil([&] { return missing.phase() != YouTubeThumbnailView::Phase::loading; }));
    // An address that was tried without success ends as failed, distinct from the placeholder
    // phase of one that was never tried. The request count of 1 shows that the view does not
    // retry.
    EXPECT_EQ(missing.phase(), YouTubeThumbnailView::Phase::failed);
    EXPECT_EQ(images.requestCount("/vi/none/hqdefault.jpg"), 1);
}

} // namespace
} // namespace corvane::test
