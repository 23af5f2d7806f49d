/*
 * Shows one card's transcript in a popup, with a word count, a copy button and, if the item has
 * enhanced text, a Raw/Enhanced switch. The constructor builds the widgets once with empty labels,
 * and refresh() fills them, so it has to run after the last widget exists. A click on a segment
 * goes through setShowEnhanced(), which stores the choice, tells the owner and refreshes. Display,
 * word count and copying all take their text from previewText(), so they agree. The item is held
 * as a member and is not updated while the popup is open.
 */
#include "app/ui/lists/TranscriptionPreviewPopover.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/note/RecordingChipView.h"
#include "core/util/Localized.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// Plain text in a colour that may be translucent (a stylesheet keeps its
// alpha where the palette's may be replaced by the application's).
QLabel* previewLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, size, weight, color, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
    return label;
}

// Writes the alpha first, the form style sheets read: black at alpha 128 becomes "#80000000", and
// Qt::transparent becomes "#00000000".
QString cssColor(const QColor& color) { return color.name(QColor::HexArgb); }

QColor tertiaryColor(ColorScheme scheme) { return withOpacity(primaryLabel(scheme), 0.3); }

} // namespace

QString TranscriptionPreviewPopover::previewText(const TranscriptionItem& item, bool showEnhanced)
{
    // Blank enhanced text would hide the transcript with no switch to see it.
    if (showEnhanced && item.hasCleanedText())
        return *item.cleanedText;
    return item.transcriptionText.value_or(QString());
}

qsizetype TranscriptionPreviewPopover::wordCount(const QString& text) { return countWords(text); }

TranscriptionPreviewPopover::TranscriptionPreviewPopover(
    TranscriptionItem item, bool showEnhanced, std::function<void(bool)> onShowEnhancedChanged, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_item(std::move(item))
    , m_showEnhanced(showEnhanced)
    , m_onShowEnhancedChanged(std::move(onShowEnhancedChanged))
{
    setObjectName(QStringLiteral("transcriptions.preview"));
    setAccessibleName(localized("Transcription Preview"));
    setFixedWidth(popoverWidth);
    setFrameShape(QFrame::StyledPanel);
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    const QColor tertiary = tertiaryColor(scheme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconRegistry::pixmap(QStringLiteral("doc.text"), secondary, 14, devicePixelRatioF()));
    header->addWidget(icon);
    header->addWidget(previewLabel(localized("Transcription Preview"), 13, QFont::DemiBold, primary, this));
    header->addStretch(1);
    // Without enhanced text there is nothing to switch to: m_switch, m_raw and m_enhanced then
    // stay null, and refresh() tests m_switch before it touches any of them.
    if (m_item.hasCleanedText()) {
        m_switch = new QFrame(this);
        m_switch->setObjectName(QStringLiteral("transcriptions.preview.switch"));
        // The dots of the object name are escaped, or the style sheet would read ".preview" as a
        // class selector and match nothing. Selecting by name also keeps the background off the
        // buttons inside the frame.
        m_switch->setStyleSheet(
            QStringLiteral("#transcriptions\\.preview\\.switch { background: %1; border-radius: 6px; }")
                .arg(cssColor(withOpacity(primary, 0.04))));
        auto* segments = new QHBoxLayout(m_switch);
        segments->setContentsMargins(2, 2, 2, 2);
        segments->setSpacing(0);
        m_raw = new QToolButton(m_switch);
        m_raw->setObjectName(QStringLiteral("transcriptions.preview.raw"));
        m_raw->setText(localized("Raw"));
        m_raw->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_enhanced = new QToolButton(m_switch);
        m_enhanced->setObjectName(QStringLiteral("transcriptions.preview.enhanced"));
        m_enhanced->setText(localized("Enhanced"));
        m_enhanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        for (QToolButton* segment : { m_raw, m_enhanced }) {
            segment->setCheckable(true);
            segment->setAutoRaise(true);
            segment->setFont(uiFont(11, QFont::Medium));
            segments->addWidget(segment);
        }
        connect(m_raw, &QToolButton::clicked, this, [this] { setShowEnhanced(false); });
        connect(m_enhanced, &QToolButton::clicked, this, [this] { setShowEnhanced(true); });
        header->addWidget(m_switch);
    }
    m_words = previewLabel(QString(), 11, QFont::Normal, tertiary, this);
    m_words->setObjectName(QStringLiteral("transcriptions.preview.words"));
    header->addWidget(m_words);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(withOpacity(primary, 0.12))));
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The label takes the width of the viewport, so long text wraps and only ever scrolls
    // vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text = previewLabel(QString(), 13, QFont::Normal, primary, m_scroll);
    m_text->setObjectName(QStringLiteral("transcriptions.preview.text"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_scroll->setWidget(m_text);
    column->addWidget(m_scroll);

    auto* footer = new QHBoxLayout;
    m_version = previewLabel(QString(), 11, QFont::Normal, tertiary, this);
    m_version->setObjectName(QStringLiteral("transcriptions.preview.version"));
    // Goes with the switch: refresh() sets this caption only when there is one, so otherwise it
    // stays empty and hidden.
    m_version->setVisible(m_switch != nullptr);
    footer->addWidget(m_version);
    footer->addStretch(1);
    m_copy = new QPushButton(IconRegistry::icon(QStringLiteral("doc.on.doc"), primary), localized("Copy"), this);
    m_copy->setObjectName(QStringLiteral("transcriptions.preview.copy"));
    m_copy->setFont(uiFont(11));
    connect(m_copy, &QPushButton::clicked, this, &TranscriptionPreviewPopover::copy);
    footer->addWidget(m_copy);
    column->addLayout(footer);

    refresh();
}

void TranscriptionPreviewPopover::setShowEnhanced(bool showEnhanced)
{
    if (m_showEnhanced == showEnhanced)
        return;
    // Stored before the callback runs, so that an owner who asks showEnhanced() there gets the new
    // value. The callback may be empty, but it must not delete the popover, since refresh() still
    // follows.
    m_showEnhanced = showEnhanced;
    if (m_onShowEnhancedChanged)
        m_onShowEnhancedChanged(showEnhanced);
    refresh();
}

// Sets whatever depends on the chosen version. The segments' colours are looked up again on each
// call, while those of the labels and the divider stay as the constructor set them.
void TranscriptionPreviewPopover::refresh()
{
    const ColorScheme scheme = currentColorScheme();
    const QString text = previewText();
    m_text->setText(text);
    m_words->setText(localizedFormat("%lld words", { QString::number(wordCount(text)) }));
    if (m_switch) {
        const QColor primary = primaryLabel(scheme);
        const QColor secondary = secondaryLabel(scheme);
        const QColor purple = RecordingChipView::purple(scheme);
        auto style = [](const QColor& fg, const QColor& bg) {
            return QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 4px;"
                                  " padding: 3px 8px; }")
                .arg(cssColor(fg), cssColor(bg));
        };
        m_raw->setChecked(!m_showEnhanced);
        m_enhanced->setChecked(m_showEnhanced);
        m_raw->setStyleSheet(
            m_showEnhanced ? style(secondary, Qt::transparent) : style(primary, withOpacity(primary, 0.1)));
        m_enhanced->setStyleSheet(
            m_showEnhanced ? style(purple, withOpacity(purple, 0.1)) : style(secondary, Qt::transparent));
        m_enhanced->setIcon(IconRegistry::icon(QStringLiteral("wand.and.stars"), m_showEnhanced ? purple : secondary));
        m_version->setText(m_showEnhanced ? localized("transcriptions.enhanced_version", "Enhanced version")
                                          : localized("transcriptions.raw_version", "Raw transcript"));
    }
    // The text area grows with the text up to its maximum, then scrolls.
    const int width = popoverWidth - 32 - m_scroll->verticalScrollBar()->sizeHint().width();
    // The 32 are the column's left and right margins of 16. The scroll bar's width is taken off
    // even when no bar shows, so the height still suffices once one appears: with a bar 14 wide,
    // the text is measured at 450 - 32 - 14 = 404.
    const int wanted = m_text->heightForWidth(width);
    // At least one line high, even for an empty transcript. A wanted height of 120 is used as it
    // is, one of 900 becomes 300 and the rest scrolls.
    m_scroll->setFixedHeight(std::clamp(wanted, m_text->fontMetrics().height(), maximumTextHeight));
}

void TranscriptionPreviewPopover::copy()
{
    const QString text = previewText();
    // With nothing to copy, the clipboard keeps what it had.
    if (text.isEmpty())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void TranscriptionPreviewPopover::showBeside(QWidget* anchor)
{
    // The position below is worked out from width() and height(), which hold the final size only
    // after this call.
    adjustSize();
    // Four pixels past the anchor's right edge and centred on its height: for an anchor 40 high
    // and a popover 200 high, the top lies 20 - 100 = -80, so 80 above the anchor's top.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() + 4, anchor->height() / 2 - height() / 2));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Against the anchor's leading edge when there is no room after it.
        if (at.x() + width() > area.right())
            at.setX(anchor->mapToGlobal(QPoint(0, 0)).x() - width() - 4);
        // Keeps the popover between the top and bottom of the screen. The inner max matters when
        // it is taller than the area: the upper bound would fall below the lower one, which
        // std::clamp does not allow. Both are then area.top(), and the popover starts there.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

void TranscriptionPreviewPopover::hideEvent(QHideEvent* event)
{
    // Hooked here rather than in a close method, because a Qt::Popup window also closes by itself
    // on a click outside.
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}

} // namespace corvane
