#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>

class QToolButton;

namespace corvane {

class Clock;
class NavigationCoordinator;
class WorkspaceCapsuleButton;

// The banner that offers a summary of a note with content and none yet:
// Generate hands the note to the Summary tab, and 0.3 s later asks on the
// navigation bus for its summary, also when the banner has gone by then;
// Dismiss only tells the screen. Nothing about it is stored.
class AISuggestionBannerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 requestDelayMs = 300;

    AISuggestionBannerView(QUuid noteId, std::function<void()> onGenerate, std::function<void()> onDismiss,
        Clock* clock = nullptr, NavigationCoordinator* navigation = nullptr, QWidget* parent = nullptr);

    const QUuid& noteId() const { return m_noteId; }
    WorkspaceCapsuleButton* generateButton() const { return m_generate; }
    QToolButton* dismissButton() const { return m_dismiss; }

    void generate();
    void dismiss();

private:
    QUuid m_noteId;
    std::function<void()> m_onGenerate;
    std::function<void()> m_onDismiss;
    Clock* m_clock;
    NavigationCoordinator* m_navigation;
    WorkspaceCapsuleButton* m_generate = nullptr;
    QToolButton* m_dismiss = nullptr;
};

} // namespace corvane
