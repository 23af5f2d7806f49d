/*
 * Draws one row of the transcriptions list and turns its clicks into calls on the view model.
 * `build()` creates the child widgets empty and in the current theme's colours, `refresh()` fills
 * them from `m_item` and decides which ones show, and `refreshProgress()` and `refreshHover()`
 * update the parts that change most often. `setItem()` runs the full refresh, and a theme change
 * rebuilds first and then refreshes. Spinner steps repaint often, so the paint code takes
 * shortcuts built on fill opacities that several functions here must share. The preview popover
 * and the recording chip behind the context menu are made only when asked for.
 */
#include "app/ui/lists/TranscriptionItemCard.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/lists/TranscriptionPreviewPopover.h"
#include "app/ui/lists/TranscriptionsViewModel.h"
#include "app/ui/note/RecordingChipView.h"
#include "core/async/Clock.h"
#include "core/model/NoteRecording.h"
#include "core/util/DurationFormatter.h"
#include "core/util/Localized.h"
#include "core/util/RelativeDate.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Plain text in a colour that may be translucent (a stylesheet keeps its
// alpha where the palette's may be replaced by the application's).
QLabel* cardLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, size, weight, color, parent);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(color.name(QColor::HexArgb)));
    return label;
}

// Writes the alpha first, as "#AARRGGBB": black with alpha 15 becomes "#0f000000".
QString css(const QColor& color) { return color.name(QColor::HexArgb); }
QColor tertiaryLabel(ColorScheme scheme) { return withOpacity(primaryLabel(scheme), 0.3); }
QColor orange(ColorScheme scheme) { return systemOrange(scheme); }
QColor red(ColorScheme scheme) { return systemRed(scheme); }

// A 40-point circle with the item's symbol, or a spinner while it runs.
class StatusIconWell final : public QWidget {
public:
    explicit StatusIconWell(QWidget* parent)
        : QWidget(parent)
    {
        // The spinner is centred by hand from this size in `build()`, before any layout has run,
        // so the size has to be fixed from the start.
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        const QColor fill = withOpacity(primaryLabel(currentColorScheme()), 0.06);
        // A spinner's step repaints only the middle, all inside the circle:
        // a flat fill there is what the circle would give.
        const QRectF inner
            = QRectF(rect()).adjusted(width() * 0.15, height() * 0.15, -width() * 0.15, -height() * 0.15);
        // On a 40-point well the inset is 6, leaving a 28-point square. Its corners lie about 19.8
        // from the centre, just inside the radius of 20, so the flat fill never spills over the
        // circle.
        if (inner.contains(QRectF(event->rect()))) {
            p.fillRect(event->rect(), fill);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
    }
};

// The colour the status well shows at its centre: the card's and the well's
// fills over what the card lies on, when that is filled; invalid otherwise.
QColor wellCentreColour(const QWidget& card)
{
    // Only the direct parent is looked at; if it does not fill its own background, the colour
    // under the card cannot be told from here.
    const QWidget* under = card.parentWidget();
    if (!under || !under->autoFillBackground())
        return {};
    const QColor background = under->palette().color(under->backgroundRole());
    // A translucent background would let something else through, so the result would not be the
    // colour on screen.
    if (background.alpha() != 255)
        return {};
    const QColor primary = primaryLabel(currentColorScheme());
    // One pixel is painted with the same two fills, in the same order, as on screen, so the
    // blending matches. The 0.05 has to stay equal to the fill in the card's `paintEvent`, the
    // 0.06 to the one in `StatusIconWell`, or the spinner would sit on a visible square.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(background);
    QPainter p(&pixel);
    p.fillRect(0, 0, 1, 1, withOpacity(primary, 0.05));
    p.fillRect(0, 0, 1, 1, withOpacity(primary, 0.06));
    // The painter is finished before the pixel is read back.
    p.end();
    return pixel.pixelColor(0, 0);
}

QToolButton* plainIconButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The colour is fixed into the icon here, which is one reason a theme change has to build the
    // buttons again.
    button->setIcon(IconRegistry::icon(symbol, secondaryLabel(currentColorScheme())));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    // The symbol's name is kept as a property, since the icon alone does not tell which symbol it
    // was made from.
    button->setProperty("symbolName", symbol);
    return button;
}

QLabel* capsule(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so that characters that look like markup are shown and not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(uiFont(10, QFont::Medium));
    return label;
}

// Replaces the whole stylesheet, so it can be called again whenever the tone changes, as
// `refresh()` does for the retry badge.
void styleCapsule(QWidget* widget, const QColor& text, const QColor& fill)
{
    widget->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 1px 6px; }")
                              .arg(css(text), css(fill)));
}

// A capsule holding a symbol and a text.
QWidget* symbolCapsule(QLabel*& icon, QLabel*& text, const QColor& tone, const QColor& fill, QWidget* parent)
{
    auto* badge = new QFrame(parent);
    badge->setObjectName(QStringLiteral("capsule"));
    // The background is bound to the frame's object name, so the labels inside take only the text
    // colour and do not draw capsules of their own.
    badge->setStyleSheet(QStringLiteral("#capsule { background: %1; border-radius: 8px; } QLabel { color: %2; }")
                             .arg(css(fill), css(tone)));
    auto* l = new QHBoxLayout(badge);
    l->setContentsMargins(6, 1, 7, 1);
    l->setSpacing(4);
    // Both labels are handed back through the reference parameters; the badge owns them.
    icon = new QLabel(badge);
    l->addWidget(icon);
    text = new QLabel(badge);
    text->setTextFormat(Qt::PlainText);
    text->setFont(uiFont(10, QFont::Medium));
    l->addWidget(text);
    return badge;
}

} // namespace

// An empty name means that no symbol applies: `refresh()` then shows the spinner instead. That is
// the case for the active statuses.
QString TranscriptionItemCard::statusIconName(const TranscriptionItem& item)
{
    switch (item.status) {
    case TranscriptionJobStatus::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case TranscriptionJobStatus::enhanced:
        return QStringLiteral("sparkles");
    case TranscriptionJobStatus::completed:
        // Cleaned text gives a completed item the same symbol as an enhanced one.
        return item.hasCleanedText() ? QStringLiteral("sparkles") : QStringLiteral("checkmark");
    case TranscriptionJobStatus::pending:
        return QStringLiteral("waveform");
    default:
        return QString();
    }
}

// Chooses the one area shown at the right of the card. Activity is tested first, and work that
// goes on after completion comes before the finished marks.
TranscriptionItemCard::StatusArea TranscriptionItemCard::statusArea(const TranscriptionItem& item)
{
    if (item.isActive())
        return StatusArea::progress;
    switch (item.status) {
    case TranscriptionJobStatus::failed:
        return StatusArea::failure;
    case TranscriptionJobStatus::completed:
    case TranscriptionJobStatus::enhanced:
        // The transcript is done but still being worked on, so the spinner and its text take the
        // place of the done symbol.
        if (item.isEnhancing || item.hasActiveWorkflow)
            return StatusArea::enhancing;
        if (item.status == TranscriptionJobStatus::enhanced || item.hasCleanedText())
            return StatusArea::enhanced;
        return StatusArea::transcribed;
    // A pending item has no area; its queue badge, when it has a place in the queue, says where it
    // stands.
    default:
        return StatusArea::none;
    }
}

QString TranscriptionItemCard::failureChipSymbol(const TranscriptionFailureCategory& category)
{
    return category.iconName();
}

TranscriptionItemCard::TranscriptionItemCard(TranscriptionsViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("transcriptions.card"));
    setFixedHeight(cardHeight);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    // Only creates the widgets; their contents come with the first `setItem()`.
    build();
    // The model reports progress for any item, so each card picks out its own. Only the numbers
    // and the bar are renewed, not the whole card.
    connect(&m_model, &TranscriptionsViewModel::progressChanged, this, [this](const QUuid& id) {
        if (id == m_item.id)
            refreshProgress();
    });
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        // Colours are fixed into stylesheets and pixmaps, so the widgets are made anew;
        // `refresh()` has to follow, as the new ones are empty.
        build();
        refresh();
        // Shown and laid out now rather than when the event loop comes round,
        // so the list finds the new spinner where it shows.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Widgets added to a card already on screen stay hidden until shown. Those that
            // `refresh()` has shown or hidden itself are left alone, or badges and areas that do
            // not apply would appear.
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                child->show();
        }
        layout()->activate();
        Q_EMIT rebuilt();
    });
}

TranscriptionItemCard::~TranscriptionItemCard()
{
    // Removes an open popover while the card's members still exist, ahead of the base class's own
    // clean-up.
    if (m_preview)
        delete m_preview;
}

void TranscriptionItemCard::build()
{
    // Clears an earlier build; on the first call there is nothing to delete. The old layout must
    // go as well, because a widget takes a new layout only when it has none.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    const ColorScheme scheme = currentColorScheme();
    const QColor secondary = secondaryLabel(scheme);
    const QColor tertiary = tertiaryLabel(scheme);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    m_statusIcon = new StatusIconWell(this);
    auto* iconLayout = new QHBoxLayout(m_statusIcon);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    m_statusIconSymbol = new QLabel(m_statusIcon);
    m_statusIconSymbol->setAlignment(Qt::AlignCenter);
    iconLayout->addWidget(m_statusIconSymbol);
    // Placed in the middle by hand, not by the well's layout: where it turns
    // is known as soon as it shows, for the list that paints it.
    m_spinner = new ActivitySpinner(14, 20, m_statusIcon);
    m_spinner->move(
        (m_statusIcon->width() - m_spinner->width()) / 2, (m_statusIcon->height() - m_spinner->height()) / 2);
    row->addWidget(m_statusIcon);

    auto* info = new QVBoxLayout;
    info->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_name = cardLabel(QString(), 13, QFont::Medium, primaryLabel(scheme), this);
    m_name->setObjectName(QStringLiteral("transcriptions.card.name"));
    // Beside its badge, giving way to the rest of the row when long.
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // An explicit minimum takes the place of the label's own, which would follow the text; so a
    // long file name can be squeezed down to 60 points.
    m_name->setMinimumWidth(60);
    first->addWidget(m_name);
    // Also sets `m_providerIcon` and `m_provider`, so it has to come before their first use below.
    m_providerBadge
        = symbolCapsule(m_providerIcon, m_provider, secondary, withOpacity(primaryLabel(scheme), 0.06), this);
    m_provider->setObjectName(QStringLiteral("transcriptions.card.provider"));
    first->addWidget(m_providerBadge);
    first->addStretch(1);
    info->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    m_queueBadge = capsule(this);
    m_queueBadge->setObjectName(QStringLiteral("transcriptions.card.queue"));
    // The queue badge keeps one tone and is styled once; the retry badge's tone depends on the
    // item and is set in `refresh()`.
    styleCapsule(m_queueBadge, secondary, withOpacity(secondary, 0.12));
    second->addWidget(m_queueBadge);
    m_retryBadge = capsule(this);
    m_retryBadge->setObjectName(QStringLiteral("transcriptions.card.retry"));
    second->addWidget(m_retryBadge);
    // Makes one entry of the second line: a bullet, a symbol if there is one, and a text, in a
    // group of its own. Hiding the group takes its bullet along, so no separator is left behind.
    auto detail = [&](const QString& symbol, const char* name) {
        Detail d;
        d.group = new QWidget(this);
        d.group->setObjectName(QString::fromLatin1(name));
        auto* l = new QHBoxLayout(d.group);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        l->addWidget(cardLabel(QStringLiteral("\u2022"), 11, QFont::Normal, tertiary, d.group));
        if (!symbol.isEmpty()) {
            d.icon = new QLabel(d.group);
            // Drawn for the current colours and pixel ratio; `refresh()` changes only the entry's
            // text and visibility, not this pixmap.
            d.icon->setPixmap(IconRegistry::pixmap(symbol, tertiary, 11, devicePixelRatioF()));
            l->addWidget(d.icon);
        }
        d.text = cardLabel(QString(), 11, QFont::Normal, tertiary, d.group);
        l->addWidget(d.text);
        second->addWidget(d.group);
        return d;
    };
    m_duration = detail(QStringLiteral("waveform"), "transcriptions.card.duration");
    m_processing = detail(QStringLiteral("timer"), "transcriptions.card.processing");
    PlainText::setToolTip(m_processing.group, localized("Processing time"));
    m_note = detail(QStringLiteral("note.text"), "transcriptions.card.note");
    PlainText::setToolTip(m_note.group, localized("Linked to note — click to open"));
    // The date has no symbol, just the bullet and the text.
    m_date = detail(QString(), "transcriptions.card.date");
    second->addStretch(1);
    info->addLayout(second);
    row->addLayout(info, 1);

    m_previewButton
        = plainIconButton(QStringLiteral("doc.text.magnifyingglass"), localized("Preview transcription"), this);
    m_previewButton->setObjectName(QStringLiteral("transcriptions.card.preview"));
    connect(m_previewButton, &QToolButton::clicked, this, &TranscriptionItemCard::togglePreview);
    row->addWidget(m_previewButton);

    // Active: the time left and the percentage over an 80-point bar, and
    // Cancel while the pointer is over the card.
    m_progressArea = new QWidget(this);
    auto* progressRow = new QHBoxLayout(m_progressArea);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    auto* progressColumn = new QVBoxLayout;
    progressColumn->setSpacing(2);
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(6);
    numbers->addStretch(1);
    m_remaining = cardLabel(QString(), 11, QFont::Normal, secondary, m_progressArea);
    m_remaining->setObjectName(QStringLiteral("transcriptions.card.remaining"));
    numbers->addWidget(m_remaining);
    m_percent = cardLabel(QString(), 11, QFont::Medium, primaryLabel(scheme), m_progressArea);
    m_percent->setObjectName(QStringLiteral("transcriptions.card.percent"));
    // Room for "100%" so the bar does not shift as the digits change.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    numbers->addWidget(m_percent);
    progressColumn->addLayout(numbers);
    m_bar = new QProgressBar(m_progressArea);
    m_bar->setObjectName(QStringLiteral("transcriptions.card.bar"));
    // Matches the percentages from the model, which `refreshProgress()` passes on without scaling.
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(80, 6);
    progressColumn->addWidget(m_bar, 0, Qt::AlignRight);
    progressRow->addLayout(progressColumn);
    m_cancel = plainIconButton(QStringLiteral("xmark.circle.fill"), localized("Cancel"), m_progressArea);
    m_cancel->setObjectName(QStringLiteral("transcriptions.card.cancel"));
    // Reads `m_item` at the moment of the click, so the button acts on the item the card shows by
    // then. Retry and Remove work the same way.
    connect(m_cancel, &QToolButton::clicked, this, [this] { m_model.cancel(m_item); });
    progressRow->addWidget(m_cancel);
    row->addWidget(m_progressArea);

    m_failureArea = new QWidget(this);
    auto* failureRow = new QHBoxLayout(m_failureArea);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(8);
    m_failureBadge
        = symbolCapsule(m_failureIcon, m_failureChip, red(scheme), withOpacity(red(scheme), 0.1), m_failureArea);
    m_failureChip->setObjectName(QStringLiteral("transcriptions.card.failure"));
    failureRow->addWidget(m_failureBadge);
    m_retry = new QPushButton(
        IconRegistry::icon(QStringLiteral("arrow.clockwise"), primaryLabel(scheme)), localized("Retry"), m_failureArea);
    m_retry->setObjectName(QStringLiteral("transcriptions.card.retryButton"));
    m_retry->setFont(uiFont(11));
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model.retry(m_item); });
    failureRow->addWidget(m_retry);
    row->addWidget(m_failureArea);

    m_enhancingArea = new QWidget(this);
    auto* enhancingRow = new QHBoxLayout(m_enhancingArea);
    enhancingRow->setContentsMargins(0, 0, 0, 0);
    enhancingRow->setSpacing(4);
    // Not kept in a member: the area owns it, and showing or hiding the area takes it along.
    enhancingRow->addWidget(new ActivitySpinner(12, 14, m_enhancingArea));
    m_enhancingText = cardLabel(QString(), 11, QFont::Normal, secondary, m_enhancingArea);
    m_enhancingText->setObjectName(QStringLiteral("transcriptions.card.enhancing"));
    enhancingRow->addWidget(m_enhancingText);
    row->addWidget(m_enhancingArea);

    m_doneSymbol = new QLabel(this);
    m_doneSymbol->setObjectName(QStringLiteral("transcriptions.card.done"));
    row->addWidget(m_doneSymbol);

    m_remove = plainIconButton(QStringLiteral("trash"), localized("Remove"), this);
    m_remove->setObjectName(QStringLiteral("transcriptions.card.remove"));
    // Replaces the shorter name set by `plainIconButton`; the tooltip stays "Remove".
    m_remove->setAccessibleName(localized("Remove transcription"));
    connect(m_remove, &QToolButton::clicked, this, [this] { m_model.remove(m_item); });
    row->addWidget(m_remove);
    // Last among the card's children: a spinner's step, painted straight
    // into the window, then looks past no siblings of its well for overlaps.
    m_statusIcon->raise();
}

void TranscriptionItemCard::setItem(const TranscriptionItem& item)
{
    // Compared before `m_item` is overwritten. A popover stays open while the same item gets new
    // values, but not when the card moves on to another item.
    if (item.id != m_item.id && m_preview)
        m_preview->close();
    // The chip belongs to the previous recording; `makeContextMenu()` makes a new one when it is
    // needed.
    if (item.id != m_item.id)
        m_chip.reset();
    m_item = item;
    refresh();
}

void TranscriptionItemCard::setHovering(bool hovering)
{
    // Enter, leave and hide all end up here, so a repeated state returns before any work or
    // repaint.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    refreshHover();
    // The buttons are handled by `refreshHover()`; the border is painted by the card itself and
    // needs this repaint.
    update();
}

// Brings every widget in line with `m_item`. Most optional parts get their visibility set both
// ways, since the same card may have shown another item before.
void TranscriptionItemCard::refresh()
{
    const ColorScheme scheme = currentColorScheme();
    const QColor secondary = secondaryLabel(scheme);
    const qreal ratio = devicePixelRatioF();

    const QString symbol = statusIconName(m_item);
    // Opaque, the spinner's steps repaint it alone, not the card and well under it.
    m_spinner->setBackdrop(wellCentreColour(*this));
    // Exactly one of spinner and symbol shows, both decided by the same empty name.
    m_spinner->setVisible(symbol.isEmpty());
    m_statusIconSymbol->setVisible(!symbol.isEmpty());
    m_statusIconSymbol->setProperty("symbolName", symbol);
    if (!symbol.isEmpty())
        m_statusIconSymbol->setPixmap(IconRegistry::pixmap(symbol, secondary, 16, ratio));

    m_name->setText(m_item.fileName);
    const bool local = m_item.provider == TranscriptionProviderType::local;
    const QString providerSymbol = local ? QStringLiteral("laptopcomputer") : QStringLiteral("cloud");
    m_provider->setProperty("symbolName", providerSymbol);
    m_providerIcon->setPixmap(IconRegistry::pixmap(providerSymbol, secondary, 10, ratio));
    m_provider->setText(m_item.providerLabel());
    m_providerBadge->setToolTip(local
            ? localized("transcriptions.local_on_device_private", "On this computer — private")
            : localized("transcriptions.cloud_server_processing", "Processed on the server"));

    // Has a value only for a pending on-device recording found in the queue, so the badge
    // disappears once the item starts.
    const auto position = m_model.items().queuePosition(m_item);
    m_queueBadge->setVisible(position.has_value());
    if (position)
        m_queueBadge->setText(QStringLiteral("#%1 of %2").arg(position->first).arg(position->second));
    const auto retry = m_item.retryStatusText();
    m_retryBadge->setVisible(retry.has_value());
    if (retry) {
        m_retryBadge->setText(*retry);
        // Orange while another try is possible, red when it is not.
        const QColor tone = m_item.isRetryable ? orange(scheme) : red(scheme);
        styleCapsule(m_retryBadge, tone, withOpacity(tone, 0.12));
    }
    // A length of 0 is hidden just like a missing one.
    const bool hasDuration = m_item.audioDuration && *m_item.audioDuration > 0;
    m_duration.group->setVisible(hasDuration);
    if (hasDuration)
        m_duration.text->setText(DurationFormatter::adaptiveString(*m_item.audioDuration));
    const auto processing = m_item.processingDurationText();
    m_processing.group->setVisible(processing.has_value());
    if (processing)
        m_processing.text->setText(*processing);
    m_note.group->setVisible(m_item.noteName.has_value());
    if (m_item.noteName)
        m_note.text->setText(*m_item.noteName);
    m_date.text->setText(relativeString(
        m_item.createdAt, RelativeDateStyle::timeOrShortDate, DateFormattingContext::current(m_model.clock())));

    m_previewButton->setVisible(m_item.hasTranscriptionText());

    // At most one of the four widgets below is shown; for a pending item none is.
    const StatusArea area = statusArea(m_item);
    m_progressArea->setVisible(area == StatusArea::progress);
    m_failureArea->setVisible(area == StatusArea::failure);
    m_enhancingArea->setVisible(area == StatusArea::enhancing);
    m_doneSymbol->setVisible(area == StatusArea::enhanced || area == StatusArea::transcribed);
    if (area == StatusArea::failure) {
        const auto category = m_item.failureCategory();
        // Without an error message there is no category: the chip is hidden, while the Retry
        // button in the same area stays.
        m_failureBadge->setVisible(category.has_value());
        if (category) {
            const QString chipSymbol = failureChipSymbol(*category);
            m_failureChip->setText(category->title());
            m_failureChip->setProperty("symbolName", chipSymbol);
            m_failureIcon->setPixmap(IconRegistry::pixmap(chipSymbol, red(scheme), 11, ratio));
            PlainText::setToolTip(m_failureBadge, category->explanation());
        }
    }
    // The workflow's own step label comes first; the general text fills in when there is none.
    if (area == StatusArea::enhancing)
        m_enhancingText->setText(
            m_item.workflowProgressText.value_or(localized("transcriptions.enhancing", "Enhancing…")));
    if (area == StatusArea::enhanced || area == StatusArea::transcribed) {
        const QString done
            = area == StatusArea::enhanced ? QStringLiteral("sparkles") : QStringLiteral("checkmark.circle.fill");
        m_doneSymbol->setProperty("symbolName", done);
        m_doneSymbol->setPixmap(IconRegistry::pixmap(done, secondary, 14, ratio));
        const QString tip = area == StatusArea::enhanced ? localized("Enhanced with LLM") : localized("Transcribed");
        m_doneSymbol->setToolTip(tip);
        m_doneSymbol->setAccessibleName(tip);
    }
    refreshProgress();
    refreshHover();

    // Built last, because `secondLineParts()` reads the texts and hidden states set above.
    QStringList spoken { m_item.fileName, m_item.providerLabel(), displayName(m_item.status) };
    spoken << secondLineParts();
    // The bullets only separate entries for the eye; in the spoken name the commas do that.
    for (QString& part : spoken)
        part.remove(QStringLiteral("\u2022 "));
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

// Called by `refresh()` and on its own when the model reports progress, so it touches nothing but
// the percentage, the bar and the time left.
void TranscriptionItemCard::refreshProgress()
{
    if (!m_item.isActive())
        return;
    const int progress = m_model.currentProgress(m_item.id);
    m_percent->setText(QStringLiteral("%1%").arg(progress));
    // QProgressBar ignores a value outside its range and would keep the old one, so the number is
    // clamped first: 104 fills the bar at 100.
    m_bar->setValue(std::clamp(progress, 0, 100));
    const auto remaining = m_item.estimatedTimeRemainingText(m_model.clock().now());
    m_remaining->setVisible(remaining.has_value());
    if (remaining)
        m_remaining->setText(*remaining);
}

void TranscriptionItemCard::refreshHover()
{
    // Cancel is for active items, Remove for file jobs that are not active, which includes pending
    // ones; so the two never show together. A recording's row never offers Remove.
    m_cancel->setVisible(m_item.isActive() && m_hovering);
    m_remove->setVisible(m_item.isFileJob() && !m_item.isActive() && m_hovering);
}

// Takes the second line from the widgets themselves, in the order shown. `isHidden()` tells a
// widget's own state, whereas `isVisible()` would be false for all of them while the card is not
// on screen.
QStringList TranscriptionItemCard::secondLineParts() const
{
    QStringList parts;
    if (!m_queueBadge->isHidden())
        parts << m_queueBadge->text();
    if (!m_retryBadge->isHidden())
        parts << m_retryBadge->text();
    for (const Detail* d : { &m_duration, &m_processing, &m_note, &m_date }) {
        if (!d->group->isHidden())
            parts << QStringLiteral("\u2022 ") + d->text->text();
    }
    return parts;
}

void TranscriptionItemCard::togglePreview()
{
    // A second press on the button closes the open popover.
    if (m_preview) {
        m_preview->close();
        return;
    }
    // The button is hidden without text, but the call itself is checked as well.
    if (!m_item.hasTranscriptionText())
        return;
    // The callback keeps the id and the model, not the card: a choice made in the popover is
    // stored for the item it was opened for. The model has to outlive the popover.
    const QUuid id = m_item.id;
    TranscriptionsViewModel* model = &m_model;
    m_preview = new TranscriptionPreviewPopover(
        m_item, m_model.cardState(id).showEnhanced,
        [model, id](bool showEnhanced) { model->setShowEnhanced(id, showEnhanced); }, this);
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    // The click that closes the popover must not reopen it from the button.
    m_preview->setAttribute(Qt::WA_NoMouseReplay);
    m_preview->showBeside(m_previewButton);
}

// Returns a new menu that the caller has to delete or let delete itself, or null for a file job,
// for a recording that has gone, and when no entry applies.
QMenu* TranscriptionItemCard::makeContextMenu()
{
    if (!m_item.isRecording())
        return nullptr;
    // The first request may load the recording from the store; until then the row can do with its
    // copied values.
    const auto recording = m_item.recording();
    if (!recording)
        return nullptr;
    // The chip supplies the entries and carries them out, and it is kept from one menu to the next
    // while the recording stays the same.
    if (!m_chip || m_chip->recording() != recording)
        m_chip = std::make_unique<RecordingChipView>(recording, m_model.context(), nullptr, nullptr, nullptr);
    auto* menu = new QMenu(this);
    const ColorScheme scheme = currentColorScheme();
    for (const RecordingChipMenuItem& entry : m_chip->menuItems()) {
        // Of the chip's entries, only transcribing again and saving the audio are offered on a
        // card; the others are skipped.
        if (entry.action != RecordingChipMenuItem::Action::retranscribe
            && entry.action != RecordingChipMenuItem::Action::saveAudio)
            continue;
        RecordingChipView* chip = m_chip.get();
        const auto action = entry.action;
        menu->addAction(IconRegistry::icon(entry.symbol, primaryLabel(scheme)), entry.title, this,
            [chip, action] { chip->runMenuAction(action); });
    }
    // An empty menu would open as a bare frame, so it is dropped and reported as no menu.
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

QStringList TranscriptionItemCard::contextMenuTitles() const
{
    // Building the menu may create the chip and adds a child to the card, neither of which a const
    // method may do directly. The menu is deleted again once its titles are read, so what stays is
    // the chip, and the recording if it had to be loaded.
    auto* self = const_cast<TranscriptionItemCard*>(this);
    QStringList titles;
    if (QMenu* menu = self->makeContextMenu()) {
        for (QAction* action : menu->actions())
            titles << action->text();
        delete menu;
    }
    return titles;
}

void TranscriptionItemCard::paintEvent(QPaintEvent* event)
{
    const QColor primary = primaryLabel(currentColorScheme());
    QPainter p(this);
    // Inside the corners and the hover border the card is one flat fill: a
    // repaint there (a spinner's step, a percentage) needs no rounded shape.
    constexpr int edge = 11;
    // An edge of 11 clears the 10-point corner radius plus the half-point inset of the outline.
    // The shortcut holds only when the whole dirty area lies inside; one that touches the edge
    // takes the full path.
    if (rect().adjusted(edge, edge, -edge, -edge).contains(event->rect())) {
        // The same opacity as the rounded fill below and as in `wellCentreColour()`; if one
        // changes alone, partial repaints leave patches.
        p.fillRect(event->rect(), withOpacity(primary, 0.05));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-point inset centres the one-point border on whole pixels and keeps it inside the
    // widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(shape, withOpacity(primary, 0.05));
    if (m_hovering) {
        p.setPen(QPen(withOpacity(primary, 0.15), 1));
        p.drawPath(shape);
    }
}

void TranscriptionItemCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void TranscriptionItemCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void TranscriptionItemCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Selects on release and only inside the card, so dragging off before letting go cancels the
    // click. The buttons take their own clicks, which do not arrive here.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_model.select(m_item);
    QWidget::mouseReleaseEvent(event);
}

void TranscriptionItemCard::contextMenuEvent(QContextMenuEvent* event)
{
    if (QMenu* menu = makeContextMenu()) {
        // `popup()` returns at once, so the menu cannot be deleted here and has to go by itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        event->accept();
    }
}

void TranscriptionItemCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The popover stands beside a button of this card and would be left without its anchor.
    if (m_preview)
        m_preview->close();
    // Clears the hover as well, so a card shown again later does not come back with its border and
    // hover buttons still there.
    setHovering(false);
}

} // namespace corvane
