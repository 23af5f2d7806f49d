#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

namespace corvane {

// An application-wide key-down monitor: while installed it sees every key
// press of the application before its target does, and swallows the ones its
// handler takes. A chat surface installs it while on screen.
class ChatKeyMonitor final : public QObject {
    Q_OBJECT
public:
    // True when the handler took the key, which then reaches nothing else.
    using Handler = std::function<bool(const QKeyEvent&)>;

    explicit ChatKeyMonitor(Handler handler, QObject* parent = nullptr);
    ~ChatKeyMonitor() override;

    // Without an application there is nothing to watch: stays uninstalled.
    void install();
    void remove();
    bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
    bool m_installed = false;
};

} // namespace corvane
