#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

// One grant of the permissions card: icon, title with an optional
// "Required" badge, subtitle, and a check mark once granted or an
// "Allow Access" button until then. Keeps no state of its own.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& icon, const QString& title, const QString& subtitle, bool isRequired, bool isGranted,
        QWidget* parent = nullptr);

    void setTitle(const QString& titleKey);
    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QPushButton* grantButton() const { return m_grant; }

Q_SIGNALS:
    void grantRequested();

private:
    void applyTheme();

    QString m_icon;
    bool m_required = false;
    bool m_granted = false;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_check = nullptr;
    QPushButton* m_grant = nullptr;
};

} // namespace corvane
