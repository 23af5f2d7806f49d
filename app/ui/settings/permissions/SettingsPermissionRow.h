#pragma once

#include <QWidget>

namespace corvane::SettingsUI {

class SettingsLabel;
class SettingsSymbol;
class WorkspaceControlButton;

// One permission: its symbol, title and why it is needed, then "Granted"
// or an Allow Access button.
class SettingsPermissionRow : public QWidget {
    Q_OBJECT
public:
    SettingsPermissionRow(const QString& title, const QString& subtitle, QString icon, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    SettingsLabel* subtitleLabel() const { return m_subtitle; }
    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    // Whether pressing Allow Access asks for something; a row where it
    // cannot only says what to do, and shows no button.
    void setCanAsk(bool canAsk);
    WorkspaceControlButton* allowButton() const { return m_allow; }
    QWidget* grantedLabel() const { return m_grantedLabel; }
    SettingsLabel* titleLabel() const { return m_title; }

Q_SIGNALS:
    void allowRequested();

private:
    SettingsSymbol* m_symbol;
    SettingsLabel* m_title;
    SettingsLabel* m_subtitle = nullptr;
    QWidget* m_grantedLabel;
    WorkspaceControlButton* m_allow;
    bool m_granted = false;
    bool m_canAsk = true;
};

} // namespace corvane::SettingsUI
