#pragma once

#include "core/async/CancellationToken.h"

#include <QImage>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

namespace corvane {

class YouTubeActivityIndicator;

// A video's thumbnail, 240 by 135, fitted and rounded; a placeholder while it
// loads, when it fails, and when there is none. Only http and https
// addresses are fetched: the address comes from the network, and a file or
// other scheme must not pick what is read.
class YouTubeThumbnailView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { placeholder, loading, loaded, failed };
    static constexpr QSize frameSize { 240, 135 };

    YouTubeThumbnailView(QNetworkAccessManager& network, QWidget* parent = nullptr);
    ~YouTubeThumbnailView() override;

    // Starts loading `address` when it is a web address; the same address
    // again changes nothing.
    void setAddress(const std::optional<QString>& address);
    Phase phase() const { return m_phase; }
    const QImage& image() const { return m_image; }

Q_SIGNALS:
    void phaseChanged(Phase phase);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(QUrl url, CancellationToken token);
    void setPhase(Phase phase);
    void cancelLoad();

    QNetworkAccessManager& m_network;
    std::optional<QString> m_address;
    bool m_hasAddress = false;
    Phase m_phase = Phase::placeholder;
    QImage m_image;
    std::optional<CancellationToken> m_loading;
    YouTubeActivityIndicator* m_spinner = nullptr;
};

} // namespace corvane
