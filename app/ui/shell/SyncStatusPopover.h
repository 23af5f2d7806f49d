#pragma once

#include <QFrame>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class Clock;
class ModelContext;
class SyncClient;

// One fact of the popover: a symbol, a label, and its value on the right.
class DetailRow final : public QWidget {
    Q_OBJECT
public:
    DetailRow(const QString& icon, const QString& label, QWidget* parent = nullptr);
    void setValue(const QString& value);
    // The whole row in one colour (the error row is orange).
    void setTint(const QColor& color);
    QString label() const;
    QString value() const;

private:
    void restyle();

    QString m_icon;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
    QColor m_tint;
};

// The sync details: status, the running phase with its progress, the last
// sync, pending changes and the last error, with Sync Now and Full Sync (a
// re-download of the personal space after a confirmation). Everything is
// read again whenever the client publishes a change.
class SyncStatusPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 280;

    SyncStatusPopover(SyncClient& sync, ModelContext* context, Clock& clock, QWidget* parent = nullptr);

    // Opens under Qt's popup rules above `anchor`, centred on it.
    void showAbove(QWidget* anchor);

    QLabel* badgeText() const { return m_badgeText; }
    QColor badgeColor() const { return m_badgeColor; }
    DetailRow* phaseRow() const { return m_phaseRow; }
    QProgressBar* phaseBar() const { return m_phaseBar; }
    DetailRow* lastSyncRow() const { return m_lastSyncRow; }
    DetailRow* pendingRow() const { return m_pendingRow; }
    DetailRow* errorRow() const { return m_errorRow; }
    QPushButton* syncNowButton() const { return m_syncNow; }
    QPushButton* fullSyncButton() const { return m_fullSync; }
    // The full-sync question while it is open.
    QMessageBox* fullSyncConfirmation() const { return m_confirmation; }

    // The last-sync row's value for a watermark, now and a status.
    static QString lastSyncText(const std::optional<QDateTime>& watermark, bool syncing, const Clock& clock);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void syncNow();
    void askFullSync();

    SyncClient& m_sync;
    QPointer<ModelContext> m_context;
    Clock& m_clock;
    QWidget* m_badgeDot = nullptr;
    QLabel* m_badgeText = nullptr;
    QColor m_badgeColor;
    QWidget* m_phase = nullptr;
    DetailRow* m_phaseRow = nullptr;
    QProgressBar* m_phaseBar = nullptr;
    DetailRow* m_lastSyncRow = nullptr;
    DetailRow* m_pendingRow = nullptr;
    DetailRow* m_errorRow = nullptr;
    QPushButton* m_syncNow = nullptr;
    QPushButton* m_fullSync = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace corvane
