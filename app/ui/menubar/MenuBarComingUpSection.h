#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvane {

class MenuBarComingUpModel;
class MenuBarEventRow;

// The tray panel's "Coming Up": up to three of today's meetings, or the
// connect, loading or nothing-today text. Each showing refreshes the
// calendars.
class MenuBarComingUpSection final : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarComingUpSection(MenuBarComingUpModel& model, QWidget* parent = nullptr);

    MenuBarComingUpModel& model() const { return m_model; }
    // The text shown in place of rows; null while rows show.
    QLabel* messageLabel() const { return m_message; }
    QList<MenuBarEventRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    MenuBarComingUpModel& m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace corvane
