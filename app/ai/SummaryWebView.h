#pragma once

#include <QPointer>
#include <QWidget>

namespace corvane {

class SummaryBridge;

// Shows a summary bridge's one web view (made and loaded on first use, and
// only once), over whatever is behind it. Its menu offers copying and the
// page's developer tools.
class SummaryWebView final : public QWidget {
    Q_OBJECT
public:
    explicit SummaryWebView(SummaryBridge* bridge, QWidget* parent = nullptr);

    SummaryBridge* bridge() const { return m_bridge; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showMenu(const QPoint& at);

    QPointer<SummaryBridge> m_bridge;
};

} // namespace corvane
