/*
 * Declares the Storage pane and the radio it uses for each location. The pane's accessors hand out
 * its own widgets, which stay owned by the pane. State is changed through model(), whose changed
 * signal brings the widgets up to date; a text or selection set on a widget directly lasts only
 * until the next refresh.
 */
#pragma once

#include "app/ui/settings/SettingsSectionContainer.h"
#include "app/ui/settings/storage/StorageViewModel.h"

#include <QAbstractButton>
#include <QPointer>

class QMessageBox;
class QProgressBar;
class QStackedWidget;

namespace corvane {
class ActivitySpinner;
}

namespace corvane::SettingsUI {

class SettingsLabel;
class SettingsSymbol;
class WorkspaceControlButton;

// A location's radio: one filled or empty circle.
class StorageRadio : public QAbstractButton {
    Q_OBJECT
public:
    explicit StorageRadio(QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Written by setSelected alone. QAbstractButton::isChecked() stays false for this button, so
    // ask isSelected() for the choice.
    bool m_selected = false;
};

// The Storage pane: where recordings live and moving them, what recordings,
// temporary and recovery files take, opening and cleaning them.
class StorageSettingsView : public SettingsSectionContainer {
    Q_OBJECT
public:
    explicit StorageSettingsView(StorageViewModel::Services services, QWidget* parent = nullptr);

    StorageViewModel& model() { return *m_model; }
    StorageRadio* localRadio() const { return m_localRadio; }
    StorageRadio* iCloudRadio() const { return m_iCloudRadio; }
    // The cloud drive's choice, offered only while a cloud drive is there.
    QWidget* iCloudRow() const { return m_iCloudRow; }
    // Hidden unless a move is running or its result is still on display.
    QWidget* statusLine() const { return m_status; }
    SettingsLabel* statusText() const { return m_statusText; }
    WorkspaceControlButton* cleanTempButton() const { return m_cleanTemp; }
    WorkspaceControlButton* cleanRecoveryButton() const { return m_cleanRecovery; }
    SettingsLabel* recordingsSubtitle() const { return m_recordingsSubtitle; }
    SettingsLabel* tempSize() const { return m_tempSize; }
    QStackedWidget* total() const { return m_total; }
    // Null while no confirmation is open.
    QMessageBox* alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshAlert();

    // A child of the pane, created before any of the widgets below, so it is there for every
    // refresh.
    StorageViewModel* m_model;
    StorageRadio* m_localRadio = nullptr;
    StorageRadio* m_iCloudRadio = nullptr;
    QWidget* m_iCloudRow = nullptr;
    QWidget* m_iCloudDivider = nullptr;
    QWidget* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    WorkspaceControlButton* m_cancel = nullptr;
    SettingsSymbol* m_statusSymbol = nullptr;
    SettingsLabel* m_statusText = nullptr;
    SettingsLabel* m_recordingsSubtitle = nullptr;
    SettingsLabel* m_recordingsSize = nullptr;
    SettingsLabel* m_tempSubtitle = nullptr;
    SettingsLabel* m_tempSize = nullptr;
    SettingsLabel* m_recoverySubtitle = nullptr;
    SettingsLabel* m_recoverySize = nullptr;
    WorkspaceControlButton* m_cleanTemp = nullptr;
    WorkspaceControlButton* m_cleanRecovery = nullptr;
    QStackedWidget* m_total = nullptr;
    SettingsLabel* m_totalSize = nullptr;
    ActivitySpinner* m_totalSpinner = nullptr;
    // The box deletes itself when closed. QPointer turns null at that point, where a plain pointer
    // would dangle and make refreshAlert believe a box is still open.
    QPointer<QMessageBox> m_alert;
};

} // namespace corvane::SettingsUI
