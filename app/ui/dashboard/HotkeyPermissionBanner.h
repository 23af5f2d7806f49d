#pragma once

#include "app/ui/dashboard/HotkeyPermissionBannerModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class WorkspaceCapsuleButton;

// The orange card over its model. Hidden, taking no space, whenever the
// model says it is not shown; it follows its parent page on and off the
// screen so that a fix seen there clears the dismissal.
class HotkeyPermissionBanner final : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyPermissionBanner(HotkeyPermissionBannerModel::Dependencies dependencies, QWidget* parent = nullptr);

    HotkeyPermissionBannerModel& model() const { return *m_model; }
    QLabel* title() const { return m_title; }
    QLabel* body() const { return m_body; }
    WorkspaceCapsuleButton* settingsButton() const { return m_settings; }
    QPushButton* dismissButton() const { return m_dismiss; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    HotkeyPermissionBannerModel* m_model;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    WorkspaceCapsuleButton* m_settings = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace corvane
