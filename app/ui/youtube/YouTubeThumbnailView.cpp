/*
 * Loads one image at a time over the network and paints it, or a placeholder symbol, in a fixed
 * frame. `setAddress` cancels the running load, checks the new address and starts the `load`
 * coroutine, which ends in `setPhase`; the phase then decides the spinner, the painting and the
 * signal. `m_loading` holds the token of the current load, and cancelling it keeps an outdated
 * answer from replacing a newer one.
 */
#include "app/ui/youtube/YouTubeThumbnailView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/youtube/YouTubeActivityIndicator.h"
#include "core/net/HttpCall.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace corvane {

YouTubeThumbnailView::YouTubeThumbnailView(QNetworkAccessManager& network, QWidget* parent)
    : QWidget(parent)
    , m_network(network)
{
    setObjectName(QStringLiteral("youtube.thumbnail"));
    setFixedSize(frameSize);
    m_spinner = new YouTubeActivityIndicator(12, secondaryLabel(Theme::shared().colorScheme()), this);
    // Centred once, which is enough because the frame size was fixed just before.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    m_spinner->hide();
}

YouTubeThumbnailView::~YouTubeThumbnailView() { cancelLoad(); }

void YouTubeThumbnailView::setAddress(const std::optional<QString>& address)
{
    // `m_hasAddress` tells "never set" from "set to no address", as both leave `m_address` empty.
    // An address that failed is not tried again when it is set again.
    if (m_hasAddress && address == m_address)
        return;
    m_hasAddress = true;
    m_address = address;
    cancelLoad();
    m_image = QImage();
    const QUrl url = address ? QUrl(*address, QUrl::StrictMode) : QUrl();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        setPhase(Phase::placeholder);
        return;
    }
    setPhase(Phase::loading);
    CancellationToken token;
    // Stored before `load` is called, because a QCoro task starts running at once and resets
    // `m_loading` when it finishes.
    m_loading = token;
    [[maybe_unused]] QCoro::Task<> task = load(url, token);
}

QCoro::Task<> YouTubeThumbnailView::load(QUrl url, CancellationToken token)
{
    // The widget can be destroyed while the coroutine waits, so after the `co_await` it is reached
    // only through this pointer.
    QPointer<YouTubeThumbnailView> self(this);
    HttpRequest request;
    request.url = url;
    request.mayLeaveOrigin = true;
    QImage image;
    try {
        const HttpResponse response = co_await sendHttp(m_network, std::move(request), Clock::system(), token);
        if (response.statusCode >= 200 && response.statusCode < 300)
            image = QImage::fromData(response.body);
    } catch (...) {
        // A thumbnail that does not load leaves the placeholder, silently.
    }
    if (token.isCancelled() || !self)
        co_return;
    // Only a load that was not cancelled gets here, so the token being dropped is its own and not
    // a successor's.
    self->m_loading.reset();
    if (image.isNull()) {
        self->setPhase(Phase::failed);
        co_return;
    }
    // Drawn at scale 1, as the image came.
    image.setDevicePixelRatio(1);
    self->m_image = std::move(image);
    self->setPhase(Phase::loaded);
}

void YouTubeThumbnailView::cancelLoad()
{
    if (m_loading)
        m_loading->cancel();
    m_loading.reset();
}

void YouTubeThumbnailView::setPhase(Phase phase)
{
    m_spinner->setVisible(phase == Phase::loading);
    // Comes before the early return, so the widget is repainted even if the phase stays the same;
    // the signal is sent only for a real change.
    update();
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

void YouTubeThumbnailView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ColorScheme scheme = Theme::shared().colorScheme();
    if (m_phase == Phase::loaded && !m_image.isNull()) {
        // Fitted inside the frame, never cropped.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // An image of 480 by 360 is scaled to 180 by 135 and starts at x = 30. The clip follows
        // this rectangle, so the image's own corners are rounded, not the frame's.
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        QPainterPath clip;
        clip.addRoundedRect(target, 10, 10);
        p.setClipPath(clip);
        p.drawImage(target, m_image);
        return;
    }
    // The three other phases share this drawing; while loading, the spinner sits on top of it.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(shape, withOpacity(secondaryLabel(scheme), 0.1));
    const int symbol = 36;
    IconRegistry::paint(p, QRectF((width() - symbol) / 2.0, (height() - symbol) / 2.0, symbol, symbol),
        QStringLiteral("play.rectangle"), secondaryLabel(scheme));
}

} // namespace corvane
