/*
 * Draws a black promotion card with a start button, a shortcut chip or error text, and a dismiss
 * button. The rules sit in a ScreenRecordingDiscoveryCard, which the view owns: clicks go straight
 * to it, and its changed signal leads to refresh(), which copies its state into the widgets. The
 * action line has no layout of its own; it measures and places its parts itself, so refresh() has
 * to ask it to lay out again after changing them. Both constructors create the model before
 * build(), which connects to it.
 */
#include "app/ui/screen-recording/ScreenRecordingDiscoveryCardView.h"

#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/screen-recording/ScreenRecordingIslandButton.h"
#include "core/util/Localized.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

QColor white(qreal opacity) { return withOpacity(QColor(Qt::white), opacity); }

// Used for measuring as well as painting the chip; the two must agree or the text would not fit
// its capsule.
QFont discoveryMonospaced(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

// The symbol on its faint rounded tile; decoration only.
class DiscoveryIcon final : public QWidget {
public:
    explicit DiscoveryIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.10));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        IconRegistry::paint(p, QRectF(8, 8, 24, 24), QStringLiteral("rectangle.dashed.badge.record"), Qt::white);
    }
};

// The recording shortcut on a faint capsule.
class DiscoveryShortcutChip final : public QWidget {
public:
    explicit DiscoveryShortcutChip(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("screenRecording.discovery.shortcut"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        const QString help = localized("dashboard.screen_recording.shortcut_help",
            "Press this shortcut in any app to record an area of the screen.");
        setToolTip(help);
        setAccessibleDescription(help);
    }
    void setText(const QString& text)
    {
        // An unchanged text returns early, so a refresh that alters nothing here asks for no new
        // layout or repaint.
        if (m_text == text)
            return;
        m_text = text;
        setAccessibleName(text);
        // The size hint depends on the text, so the cached one has to be dropped.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // Across: 10 of padding, the 14 icon, a gap of 6, the text and 10 of padding. A text 60
        // wide gives 100. The height is the taller of icon and text plus 14. paintEvent() repeats
        // these distances, so change both together.
        const QFontMetrics metrics(discoveryMonospaced(12, QFont::Medium));
        return QSize(
            10 + iconSize + 6 + metrics.horizontalAdvance(m_text) + 10, std::max(iconSize, metrics.height()) + 14);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.08));
        const qreal radius = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
        const QColor foreground = white(0.80);
        IconRegistry::paint(
            p, QRectF(10, (height() - iconSize) / 2.0, iconSize, iconSize), QStringLiteral("keyboard"), foreground);
        p.setFont(discoveryMonospaced(12, QFont::Medium));
        p.setPen(foreground);
        // The text starts at 30, after padding, icon and gap, and ends 10 before the right edge:
        // in a chip 100 wide it gets 100 - 16 - 14 - 10 = 60, just what sizeHint() counted for it.
        p.drawText(QRectF(10 + iconSize + 6, 0, width() - 16 - iconSize - 10, height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    static constexpr int iconSize = 14;
    QString m_text;
};

// The round dismiss control; its hit area is the circle.
class DiscoveryDismissButton final : public QPushButton {
public:
    explicit DiscoveryDismissButton(QWidget* parent)
        : QPushButton(parent)
    {
        setObjectName(QStringLiteral("screenRecording.discovery.dismiss"));
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        const QString label = localized("dashboard.screen_recording.dismiss", "Dismiss");
        setToolTip(label);
        setAccessibleName(label);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(isDown() ? 0.18 : 0.10));
        p.drawEllipse(QRectF(rect()));
        // An 11-pixel cross with 8.5 on each side fills the 28-pixel button, so it sits in the
        // exact centre.
        IconRegistry::paint(p, QRectF(8.5, 8.5, 11, 11), QStringLiteral("xmark"), white(0.80));
        // This painting replaces the style's own, focus frame included, so keyboard focus needs a
        // ring drawn here. Its 1.5 pen reaches 0.75 outwards, which the inset of 1 keeps inside
        // the widget.
        if (hasFocus()) {
            p.setPen(QPen(white(0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    // Compares squared distances from the centre at (14, 14), with no need for a root. A press at
    // (2, 2) gives 144 + 144 = 288, above 196, so the square's corner does not count as the
    // button.
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 14.0 * 14.0;
    }
};

// The start button and the shortcut part: side by side, 12 apart and
// centred on one line when both fit the width, else stacked 10 apart at the
// leading edge. Either may be hidden.
class DiscoveryActionLine final : public QWidget {
public:
    explicit DiscoveryActionLine(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Tells the parent layout to ask heightForWidth(), without which a stacked line would get
        // the height of a single row.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The line's own children.
    void setParts(QWidget* button, QWidget* chip, QLabel* error)
    {
        // Needed before the first size question or layout, as the methods below use these pointers
        // unchecked.
        m_button = button;
        m_chip = chip;
        m_error = error;
    }

    // The part beside the button, or null for the button alone; the chip wins if both are shown.
    // isHidden() reads the part's own flag, so the answer also holds while the card is not yet on
    // screen.
    QWidget* part() const
    {
        if (!m_chip->isHidden())
            return m_chip;
        if (!m_error->isHidden())
            return m_error;
        return nullptr;
    }
    // The rule that place() and isStacked() share. A button of 170 and a chip of 100 need 282 with
    // the gap. A long error counts as 180 at most, so it needs 362 beside the same button, however
    // long its text is.
    bool fits(int width) const
    {
        QWidget* shown = part();
        if (!shown)
            return true;
        // An error text wraps at whatever width is left, down to a short line.
        const int partWidth = shown == m_error ? std::min(m_error->sizeHint().width(), 180) : shown->sizeHint().width();
        return m_button->sizeHint().width() + spacing + partWidth <= width;
    }
    bool isStacked() const { return !fits(width()); }

    QSize sizeHint() const override
    {
        QWidget* shown = part();
        const QSize button = m_button->sizeHint();
        if (!shown)
            return button;
        const QSize other = shown->sizeHint();
        // The preferred size is that of the single row; stacking is the answer to getting less.
        return QSize(button.width() + spacing + other.width(), std::max(button.height(), other.height()));
    }
    QSize minimumSizeHint() const override
    {
        QWidget* shown = part();
        const int button = m_button->sizeHint().width();
        // A stacked line needs just the wider of button and chip. An error adds nothing, because
        // it can wrap to the button's width.
        const int other = shown == m_chip ? m_chip->sizeHint().width() : 0;
        return QSize(std::max(button, other), m_button->sizeHint().height());
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures through the same code that moves the parts, so the height promised to the layout
    // and the height used cannot differ.
    int heightForWidth(int width) const override { return place(width, false); }

    void relayout() { place(width(), true); }

protected:
    // No layout manages these children, so each resize has to place them again.
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    int partHeight(QWidget* shown, int width) const
    {
        // A wrapped error gets taller as it gets narrower. The width is held at 1 or more, so a
        // line not yet given a size does not ask the label about zero or less.
        return shown == m_error ? m_error->heightForWidth(std::max(width, 1)) : shown->sizeHint().height();
    }
    // Lays the parts out for `width` (moving them only when `apply`) and
    // gives the height they take.
    int place(int width, bool apply) const
    {
        const QSize button = m_button->sizeHint();
        QWidget* shown = part();
        if (!shown) {
            // With the button alone the line is as high as the button, which keeps its preferred
            // size at the leading edge.
            if (apply)
                m_button->setGeometry(QRect(QPoint(0, 0), button));
            return button.height();
        }
        if (fits(width)) {
            // An error takes all the width left over, while the chip keeps its preferred width. In
            // a line of 400 with a button of 170, the error gets 400 - 170 - 12 = 218.
            const int partWidth
                = shown == m_error ? width - button.width() - spacing : std::min(shown->sizeHint().width(), width);
            const int other = partHeight(shown, partWidth);
            const int height = std::max(button.height(), other);
            if (apply) {
                // The lower of the two is centred on the higher: a button of 36 beside an error of
                // 46 moves down by 5, and the error stays at 0.
                m_button->setGeometry(0, (height - button.height()) / 2, button.width(), button.height());
                shown->setGeometry(button.width() + spacing, (height - other) / 2, partWidth, other);
            }
            return height;
        }
        // Below the button an error may use the full line, and a chip is cut to the line's width
        // if it is wider.
        const int partWidth = shown == m_error ? width : std::min(shown->sizeHint().width(), width);
        const int other = partHeight(shown, partWidth);
        if (apply) {
            m_button->setGeometry(0, 0, button.width(), button.height());
            shown->setGeometry(0, button.height() + stackSpacing, partWidth, other);
        }
        // A button of 36 above a chip of 28 takes 36 + 10 + 28 = 74.
        return button.height() + stackSpacing + other;
    }

    static constexpr int spacing = 12;
    static constexpr int stackSpacing = 10;
    QWidget* m_button = nullptr;
    QWidget* m_chip = nullptr;
    QLabel* m_error = nullptr;
};

QLabel* discoveryText(const QString& text, qreal size, QFont::Weight weight, qreal opacity, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, size, weight, white(opacity), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

ScreenRecordingDiscoveryCardView::ScreenRecordingDiscoveryCardView(
    ScreenRecordingDiscoveryCard::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(new ScreenRecordingDiscoveryCard(std::move(dependencies), this))
{
    build();
}

// Fills in the model's dependencies from the app's objects. The coordinator and the defaults go in
// by address, the log sink is moved in. The model is the view's child and is deleted with it.
ScreenRecordingDiscoveryCardView::ScreenRecordingDiscoveryCardView(
    ScreenAreaRecordingCoordinator& recording, UserDefaults& defaults, RemoteLogSink events, QWidget* parent)
    : QWidget(parent)
{
    ScreenRecordingDiscoveryCard::Dependencies dependencies;
    dependencies.recording = &recording;
    dependencies.defaults = &defaults;
    dependencies.log = std::move(events);
    m_model = new ScreenRecordingDiscoveryCard(std::move(dependencies), this);
    build();
}

// Runs once, at the end of either constructor. It creates the widgets, connects them to the model
// and finishes with a first refresh().
void ScreenRecordingDiscoveryCardView::build()
{
    setObjectName(QStringLiteral("screenRecording.discovery"));
    setAccessibleName(localized("dashboard.screen_recording.title", "Record an area of your screen"));
    // Painted black whatever the appearance; its texts are white throughout.
    // Its height follows its width: the texts wrap and the action line stacks.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(14);
    row->addWidget(new DiscoveryIcon(this), 0, Qt::AlignTop);

    // A widget of its own: its wrapped texts then get their height for the
    // width they are given.
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(discoveryText(
        localized("dashboard.screen_recording.title", "Record an area of your screen"), 16, QFont::DemiBold, 1, this));
    column->addWidget(discoveryText(localized("dashboard.screen_recording.body",
                                        "Drag over any part of the screen, record it with your voice and camera, "
                                        "then trim it and share it as a GIF or MP4."),
        13, QFont::Normal, 0.72, texts));

    auto* line = new DiscoveryActionLine(texts);
    m_actionLine = line;
    m_start = new ScreenRecordingIslandButton(ScreenRecordingIslandButton::Look::islandPrimary,
        localized("dashboard.screen_recording.action", "Record screen area"), line);
    m_start->setObjectName(QStringLiteral("screenRecording.discovery.start"));
    m_start->setSymbol(QStringLiteral("viewfinder"));
    connect(m_start, &QPushButton::clicked, m_model, qOverload<>(&ScreenRecordingDiscoveryCard::beginRecording));
    m_chip = new DiscoveryShortcutChip(line);
    m_error = discoveryText(QString(), 12, QFont::Normal, 0.80, line);
    m_error->setObjectName(QStringLiteral("screenRecording.discovery.shortcutError"));
    // Comes before the line joins the column, since its size hints already need the parts.
    line->setParts(m_start, m_chip, m_error);
    column->addWidget(line);

    column->addWidget(discoveryText(localized("dashboard.screen_recording.menu_hint",
                                        "You can also start it from the Create menu or the Recording menu."),
        11, QFont::Normal, 0.65, texts));
    // The texts get the stretch, so spare width goes to them and the icon and dismiss button keep
    // their sizes at the top.
    row->addWidget(texts, 1);

    m_dismiss = new DiscoveryDismissButton(this);
    connect(m_dismiss, &QPushButton::clicked, m_model, &ScreenRecordingDiscoveryCard::dismiss);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);

    connect(m_model, &ScreenRecordingDiscoveryCard::changed, this, &ScreenRecordingDiscoveryCardView::refresh);
    // The first state has to be fetched here, because the signal reports just later changes. It
    // needs the parts and the action line created above.
    refresh();
}

void ScreenRecordingDiscoveryCardView::refresh()
{
    // A dismissed card is hidden as a whole, so its parts are left as they are.
    if (m_model->isDismissed()) {
        hide();
        return;
    }
    m_start->setEnabled(m_model->isStartEnabled());
    const ScreenRecordingDiscoveryCard::ShortcutPart part = m_model->shortcutPart();
    // The member has the plain widget type because the chip's class is local to this source file;
    // build() creates exactly that class, which makes the cast valid.
    static_cast<DiscoveryShortcutChip*>(m_chip)->setText(m_model->shortcutText());
    m_error->setText(m_model->registrationErrorText());
    // Chip and error are each compared with the one part the model names, so they never show
    // together, and neither shows for another value.
    m_chip->setHidden(part != ScreenRecordingDiscoveryCard::ShortcutPart::chip);
    m_error->setHidden(part != ScreenRecordingDiscoveryCard::ShortcutPart::error);
    // Two steps are needed. updateGeometry() makes the parent layout ask for the height again, but
    // if the line's size stays the same no resize event follows, so relayout() places the changed
    // parts directly.
    m_actionLine->updateGeometry();
    static_cast<DiscoveryActionLine*>(m_actionLine)->relayout();
}

bool ScreenRecordingDiscoveryCardView::isActionLineStacked() const
{
    return static_cast<DiscoveryActionLine*>(m_actionLine)->isStacked();
}

void ScreenRecordingDiscoveryCardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Reported from the show event and not at creation, so a card that is built but not shown
    // counts as unseen. Show events can repeat, for instance when a hidden card is shown again,
    // and each one reaches the model.
    m_model->reportExposure();
}

void ScreenRecordingDiscoveryCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in, so the one-pixel outline drawn on this path stays whole at the edges. Fill
    // and outline share the path, so their corners match.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    p.fillPath(shape, Qt::black);
    p.setPen(QPen(white(0.12), 1));
    p.drawPath(shape);
}

} // namespace corvane
