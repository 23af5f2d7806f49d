#pragma once

#include "app/ui/common/SettingsPanel.h"

namespace corvane {

namespace SettingsUI {
class SettingsLabel;
}

// The team views' feedback card: a warning or check symbol and the message,
// wrapping, on a settings panel. The message is shown as plain text.
class InlineFeedback : public SettingsPanel {
    Q_OBJECT
public:
    enum class Kind { error, success };

    explicit InlineFeedback(QWidget* parent = nullptr);

    void set(Kind kind, const QString& message);
    Kind kind() const { return m_kind; }
    QString message() const;
    QString symbol() const;

private:
    void recolour();

    Kind m_kind = Kind::error;
    QWidget* m_symbol;
    SettingsUI::SettingsLabel* m_message;
};

} // namespace corvane
