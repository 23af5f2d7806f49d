/*
 * Lays out the note's record bar as three capsule buttons and keeps no copy of what they show:
 * their paint and size callbacks read the view model at every call. Clicks go straight to the
 * model, and the result comes back through its signals. `changed` runs a full refresh with a new
 * size, `levelsChanged` only repaints the toggle, and `popoverChanged` shows or hides the language
 * picker. Each button's size callback adds up the same widths and gaps that its painter steps
 * through, so the two have to be changed together.
 */
#include "app/ui/note/RecordingWidgetBar.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/CapsuleContentButton.h"
#include "app/ui/common/PlainText.h"
#include "app/ui/note/RecordingWidgetView.h"
#include "app/ui/note/TranscriptionLanguagePicker.h"
#include "core/util/Localized.h"

#include <QHBoxLayout>

namespace corvane {

namespace {

// Digits of equal width keep the running time from jittering as it counts. The style hint steers
// Qt to another fixed-pitch font where no family has this name.
QFont monoFont(qreal size)
{
    QFont font = uiFont(size, QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

qreal textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// Centres the symbol vertically in the row with its left edge at `x`. It returns nothing, so the
// caller moves `x` on by the symbol size plus its own gap.
void drawSymbol(QPainter& painter, qreal x, const QRectF& row, qreal size, const QString& name, const QColor& color)
{
    IconRegistry::paint(painter, QRectF(x, row.center().y() - size / 2, size, size), name, color);
}

// Returns the bare text width, without the spare unit given to the rectangle against clipping by
// rounding. The size callbacks measure with the same `textWidth`, so painted and reserved widths
// agree.
qreal drawText(
    QPainter& painter, qreal x, const QRectF& row, const QFont& font, const QColor& color, const QString& text)
{
    painter.setFont(font);
    painter.setPen(color);
    const qreal w = textWidth(font, text);
    painter.drawText(QRectF(x, row.top(), w + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    return w;
}

} // namespace

// The model is held by reference and read from inside the paint and size callbacks, so it must
// outlive the bar.
RecordingWidgetBar::RecordingWidgetBar(RecordingWidgetView& model, QWidget* parent)
    : SettingsPanel(24, parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("note.recording.widget"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);

    // Language: globe, the code unless automatic, and a chevron.
    m_language = new CapsuleContentButton(
        false, true,
        [this](QPainter& p, const QRectF& r, const QColor&) {
            const ColorScheme scheme = Theme::shared().colorScheme();
            qreal x = r.left();
            drawSymbol(p, x, r, 13, QStringLiteral("globe"), RecordingWidgetView::accentBlue(scheme));
            x += 13 + 5;
            const QString badge = m_model.languageBadge();
            if (!badge.isEmpty())
                x += drawText(p, x, r, uiFont(10, QFont::DemiBold), primaryLabel(scheme), badge) + 5;
            drawSymbol(p, x, r, 8, QStringLiteral("chevron.up"), secondaryLabel(scheme));
        },
        [this] {
            const QString badge = m_model.languageBadge();
            // Symbol 13, gap 5, the badge with its own gap of 5, chevron 8. A badge 14 wide gives
            // 13 + 5 + 14 + 5 + 8 = 45; with no badge both its text and its gap drop out, leaving
            // 26.
            const qreal w = 13 + 5 + (badge.isEmpty() ? 0 : textWidth(uiFont(10, QFont::DemiBold), badge) + 5) + 8;
            return QSizeF(std::max(w, 22.0), 20);
        },
        this);
    connect(m_language, &QAbstractButton::clicked, this, [this] { m_model.toggleLanguagePopover(); });

    // Record toggle: the live meter and time while this note records.
    m_toggle = new CapsuleContentButton(
        true, true,
        [this](QPainter& p, const QRectF& r, const QColor& fg) {
            const ColorScheme scheme = Theme::shared().colorScheme();
            qreal x = r.left();
            if (!m_model.isRecordingThisNote()) {
                drawSymbol(p, x, r, 12, QStringLiteral("mic"), fg);
                drawText(p, x + 12 + 8, r, uiFont(12, QFont::Medium), fg, localized("Record"));
                return;
            }
            drawSymbol(p, x, r, 10, QStringLiteral("stop.fill"), fg);
            x += 10 + 8;
            // Only the dot fades while paused; the symbol and the texts keep the full foreground
            // colour.
            QColor red = RecordingWidgetView::recordRed(scheme);
            red.setAlphaF(float(m_model.dotOpacity()));
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            p.drawEllipse(QRectF(x, r.center().y() - 2.5, 5, 5));
            x += 5 + 6;
            if (m_model.isPaused()) {
                x += drawText(p, x, r, uiFont(9, QFont::DemiBold), fg, localized("PAUSED")) + 6;
            } else {
                const QSizeF meter = RecordingWidgetView::meterSize;
                const QPointF origin(x, r.center().y() - meter.height() / 2);
                p.setBrush(RecordingWidgetView::meterColor(scheme));
                // The bars come in the meter's own coordinates, starting at 0, 0, hence the shift
                // to `origin`. The pen is still off from the dot, so they get no outline.
                for (const QRectF& bar : RecordingWidgetView::meterBars(m_model.meterLevels(), meter))
                    p.drawRoundedRect(bar.translated(origin), 1, 1);
                x += meter.width() + 6;
            }
            drawText(p, x, r, monoFont(11), fg, m_model.elapsedText());
        },
        [this] {
            if (!m_model.isRecordingThisNote())
                return QSizeF(12 + 8 + textWidth(uiFont(12, QFont::Medium), localized("Record")), 20);
            // The middle part is either the paused label or the meter, as in the painter. While
            // recording, the fixed part is 10 + 8 + 5 + 6 + 14 + 6 = 49, and the time's width
            // comes on top.
            const qreal middle = m_model.isPaused() ? textWidth(uiFont(9, QFont::DemiBold), localized("PAUSED"))
                                                    : RecordingWidgetView::meterSize.width();
            return QSizeF(10 + 8 + 5 + 6 + middle + 6 + textWidth(monoFont(11), m_model.elapsedText()), 20);
        },
        this);
    m_toggle->setObjectName(QStringLiteral("note.recording.toggle"));
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { m_model.toggleRecording(); });

    m_pause = new CapsuleContentButton(
        false, true,
        [this](QPainter& p, const QRectF& r, const QColor& fg) {
            // Half the symbol's size of 10 is taken off the centre, so it sits in the middle of
            // whatever width the capsule gives.
            drawSymbol(p, r.center().x() - 5, r, 10, m_model.pauseSymbol(), fg);
        },
        [] { return QSizeF(14, 20); }, this);
    m_pause->setObjectName(QStringLiteral("note.recording.pause"));
    connect(m_pause, &QAbstractButton::clicked, this, [this] { m_model.togglePause(); });

    row->addWidget(m_language);
    row->addWidget(m_toggle);
    row->addWidget(m_pause);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(&m_model, &RecordingWidgetView::changed, this, &RecordingWidgetBar::refresh);
    // New levels change neither the meter's width nor any label, so a repaint is enough and the
    // layout is spared.
    connect(&m_model, &RecordingWidgetView::levelsChanged, m_toggle, qOverload<>(&QWidget::update));
    connect(&m_model, &RecordingWidgetView::popoverChanged, this, &RecordingWidgetBar::syncPopover);
    // The signals report later changes only; this call fills in the labels, enabled states and
    // size for the first showing.
    refresh();
}

RecordingWidgetBar::~RecordingWidgetBar() = default;

// Pushes the labels and states that Qt stores in the widgets themselves, then has the layout
// measure again. It runs on every `changed`, which includes each step of the recording time.
void RecordingWidgetBar::refresh()
{
    m_language->setEnabled(m_model.isLanguageButtonEnabled());
    m_language->setToolTip(localized("Speech Language"));
    m_language->setAccessibleName(localized("Speech Language"));
    m_language->setAccessibleDescription(m_model.languageAccessibilityValue());
    m_toggle->setEnabled(m_model.isToggleEnabled());
    PlainText::setToolTip(m_toggle, m_model.toggleLabel());
    m_toggle->setAccessibleName(m_model.toggleLabel());
    m_toggle->setAccessibleDescription(m_model.toggleAccessibilityValue());
    // A hidden button takes no room in the layout, so the bar narrows when this note is not being
    // recorded.
    m_pause->setVisible(m_model.showsPauseButton());
    PlainText::setToolTip(m_pause, m_model.pauseLabel());
    m_pause->setAccessibleName(m_model.pauseLabel());
    // The tooltip can name another note by its title.
    PlainText::setToolTip(this, m_model.widgetTooltip());
    // The badge and the time can change width, so the layout must drop its cached size hints
    // before `adjustSize` fits the bar to them. The pause button has a constant size and needs
    // only a repaint.
    m_language->updateGeometry();
    m_toggle->updateGeometry();
    m_language->update();
    m_toggle->update();
    m_pause->update();
    adjustSize();
}

void RecordingWidgetBar::syncPopover()
{
    // `popoverChanged` also fires when the search text changes, so the visibility check keeps an
    // open popup from being popped up again while the user types. The popup is built at the first
    // opening and reused; should it be destroyed, the `QPointer` turns null and the next opening
    // builds another.
    if (m_model.showLanguagePopover()) {
        if (!m_popup)
            m_popup = new TranscriptionLanguagePickerPopup(m_model, m_model.languageCatalog(), this);
        if (!m_popup->isVisible())
            m_popup->popUpBelow(*this);
    } else if (m_popup && m_popup->isVisible()) {
        m_popup->hide();
    }
}

} // namespace corvane
