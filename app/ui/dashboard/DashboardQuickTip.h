#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

// One tip of the getting-started panel: a small symbol and its text, both
// secondary. The text comes localized and is shown as it is.
class DashboardQuickTip final : public QWidget {
    Q_OBJECT
public:
    DashboardQuickTip(const QString& icon, const QString& text, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    QString text() const;

private:
    QString m_icon;
    QLabel* m_text = nullptr;
};

} // namespace corvane
