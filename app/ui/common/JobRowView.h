#pragma once

#include "app/look/Theme.h"
#include "app/transcription/QueuedJob.h"
#include "core/async/Clock.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace corvane {

// The symbol of a failure's kind ("xmark.circle.fill" for none), shared by
// every view that shows a failed transcription.
QString failureIconName(const std::optional<TranscriptionFailureCategory>& category);

// One job of the transcription job queue as a compact card: its state's
// icon, the file's name and size, progress with the time left, the failure
// with what to do, or when it finished; then the buttons that fit. It holds
// no work: its three actions are the caller's.
class JobRowView : public QWidget {
    Q_OBJECT
public:
    enum class Group { active, finished, failed };

    struct StatusIcon {
        QString symbol; // empty: the spinner
        QColor color;
        QString tooltip;
    };

    JobRowView(QueuedJob job, std::function<void()> onRetry, std::function<void()> onCancel,
        std::function<void()> onRemove, const Clock& clock = Clock::system(), QWidget* parent = nullptr);

    const QueuedJob& job() const { return m_job; }

    static Group group(TranscriptionJobStatus status);
    // Progress bar and percentage; none outside the active group.
    static std::optional<QColor> stateColor(TranscriptionJobStatus status, ColorScheme scheme, const QColor& accent);
    // The background, drawn at 5 %.
    static QColor rowTint(TranscriptionJobStatus status, ColorScheme scheme);
    static StatusIcon statusIcon(const QueuedJob& job, ColorScheme scheme);
    // "title: detail"; "component.failed: " without a category.
    static QString failureTooltip(const QueuedJob& job);
    // The size in SI units ("12.3 MB").
    static QString sizeText(qint64 bytes);
    // When a finished job finished, relative to `now`; none without a date.
    static std::optional<QString> finishedText(const QueuedJob& job, const QDateTime& now);

    // What is shown (tests).
    QLabel* iconLabel() const { return m_icon; }
    QWidget* spinner() const { return m_spinner; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* sizeLabel() const { return m_size; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* estimateLabel() const { return m_estimate; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* finishedLabel() const { return m_finished; }
    QList<QToolButton*> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addButton(const QString& symbol, const QColor& color, const QString& accessibleName,
        const QString& tooltip, std::function<void()> action);
    void elideName();

    QueuedJob m_job;
    QLabel* m_icon = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_size = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_estimate = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_finished = nullptr;
    QList<QToolButton*> m_buttons;
};

} // namespace corvane
