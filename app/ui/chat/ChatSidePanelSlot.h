#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace corvane {

class ChatPanelView;

// The place of the chat side panel beside a note: a hairline, then the panel,
// between 300 and 340 wide. The panel slides in from the trailing edge with a
// fade and goes the same way, in 0.25 s, easing in and out. One panel per
// note: another note's panel replaces it.
class ChatSidePanelSlot final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minWidth = 300;
    static constexpr int maxWidth = 340;
    static constexpr int openWidth = 320;
    static constexpr int durationMs = 250;

    explicit ChatSidePanelSlot(QWidget* parent = nullptr);

    using Maker = std::function<ChatPanelView*(QWidget* parent)>;
    // Shows the note's panel, made by `make` unless the slot holds it already.
    void present(const QUuid& noteId, const Maker& make);
    void dismiss();
    ChatPanelView* panel() const { return m_panel; }
    const std::optional<QUuid>& noteId() const { return m_noteId; }
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void slide(bool in);

    QPointer<ChatPanelView> m_panel;
    std::optional<QUuid> m_noteId;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace corvane
