#pragma once

#include "app/ui/lists/TranscriptionItem.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace corvane {

// The transcript of one card to read and copy, raw or enhanced when there
// is an enhanced text. The version shown is the card's: the popover starts
// on it and hands every switch back, so reopening shows the last choice.
class TranscriptionPreviewPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 450;
    static constexpr int maximumTextHeight = 300;

    TranscriptionPreviewPopover(TranscriptionItem item, bool showEnhanced,
        std::function<void(bool showEnhanced)> onShowEnhancedChanged, QWidget* parent = nullptr);

    // The enhanced text when it is chosen and has something to read, else
    // the raw transcript (empty when there is none).
    static QString previewText(const TranscriptionItem& item, bool showEnhanced);
    // Pieces between any white space.
    static qsizetype wordCount(const QString& text);

    bool showEnhanced() const { return m_showEnhanced; }
    void setShowEnhanced(bool showEnhanced);
    QString previewText() const { return previewText(m_item, m_showEnhanced); }
    // Clears the clipboard and puts the shown text on it, unless it is empty.
    void copy();
    // Shows the popover beside `anchor`, its leading edge against it.
    void showBeside(QWidget* anchor);

    // What is shown (tests).
    QWidget* versionSwitch() const { return m_switch; }
    QToolButton* rawButton() const { return m_raw; }
    QToolButton* enhancedButton() const { return m_enhanced; }
    QLabel* wordCountLabel() const { return m_words; }
    QLabel* textLabel() const { return m_text; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* copyButton() const { return m_copy; }
    QScrollArea* scrollArea() const { return m_scroll; }

Q_SIGNALS:
    // Hidden, by a click outside or by the card.
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    TranscriptionItem m_item;
    bool m_showEnhanced;
    std::function<void(bool)> m_onShowEnhancedChanged;
    QWidget* m_switch = nullptr;
    QToolButton* m_raw = nullptr;
    QToolButton* m_enhanced = nullptr;
    QLabel* m_words = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_copy = nullptr;
};

} // namespace corvane
