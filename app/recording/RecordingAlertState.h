#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The recording toast of the whole application: low disk space, or a
// recording stopped because the disk is nearly full.
class RecordingAlertState : public QObject {
    Q_OBJECT
public:
    struct Alert {
        enum class Kind { lowSpace, stoppedDiskFull };
        Kind kind;
        QString message;
        friend bool operator==(const Alert&, const Alert&) = default;
    };

    static RecordingAlertState& shared();

    std::optional<Alert> current() const { return m_current; }
    bool isPresented() const { return m_isPresented; }
    // An equal value is stored silently.
    void setCurrent(const std::optional<Alert>& alert)
    {
        if (m_current == alert)
            return;
        m_current = alert;
        Q_EMIT changed();
    }
    void setPresented(bool presented)
    {
        if (m_isPresented == presented)
            return;
        m_isPresented = presented;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<Alert> m_current;
    bool m_isPresented = false;
};

} // namespace corvane
