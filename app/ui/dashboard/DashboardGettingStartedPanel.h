#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace corvane {

class DashboardQuickTip;

// What the recent notes show with no note: a badge, an invitation to start
// capturing, a hint, and three tips laid in as many columns of at least
// 140 pt as the width holds.
class DashboardGettingStartedPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumTipWidth = 140;
    static constexpr int tipSpacing = 14;

    explicit DashboardGettingStartedPanel(QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    QLabel* hint() const { return m_hint; }
    const QList<DashboardQuickTip*>& tips() const { return m_tips; }
    int tipColumns() const { return m_columns; }
    static int tipColumns(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutTips(int columns);

    QLabel* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QGridLayout* m_tipGrid = nullptr;
    QList<DashboardQuickTip*> m_tips;
    int m_columns = 0;
};

} // namespace corvane
