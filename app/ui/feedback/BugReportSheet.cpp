/*
 * Builds and runs the bug report dialog: a form page with screenshot, description, technical
 * details and last error, and a confirmation page with the reference ID. The state lives in the
 * model. Controls pass clicks and text to it, and its changed signal runs refresh, which copies
 * that state into the widgets. The details and the screenshot take a separate path: showing the
 * sheet asks the model to load them, and detailsLoaded runs fillDetails. The buttons and Escape
 * ask the model to close, and the dialog ends when closeRequested comes back.
 */
#include "app/ui/feedback/BugReportSheet.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/PlainDisclosureStyle.h"
#include "core/util/Localized.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

namespace corvane {

namespace {

// These three ask for the current colour scheme at each call, so painting code picks up a new
// scheme at its next repaint. Style sheets and icons keep the colours of the moment they were
// built.
QColor bugSheetPrimary() { return primaryLabel(currentColorScheme()); }
QColor bugSheetSecondary() { return secondaryLabel(currentColorScheme()); }
QColor bugSheetTertiary() { return withOpacity(secondaryLabel(currentColorScheme()), 0.6); }

// Qt style sheets take a whole-number alpha on the 0 to 255 scale, so QColor's channels go in
// unscaled. Alpha 128 is written as 128 and comes out about half opaque.
QString bugSheetRgba(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QFont bugSheetMonospaced(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = uiFont(size, weight);
    font.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt pick another fixed-pitch font where no family goes by the name above.
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFrame* bugSheetDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // Without a border the one-pixel height is all background, so the translucent colour shows
    // instead of the frame's own line.
    line->setStyleSheet(
        QStringLiteral("border: none; background: %1;").arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.12))));
    return line;
}

// The parent must not be null: its pixel ratio decides the resolution of the pixmap, which is
// rendered once, here.
QLabel* bugSheetIcon(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(IconRegistry::pixmap(symbol, color, size, parent->devicePixelRatioF()));
    icon->setFixedSize(size, size);
    return icon;
}

// The filled, rounded button of the default action.
void bugSheetStyleProminent(QPushButton* button)
{
    const QColor blue = systemBlue(currentColorScheme());
    // Once a style sheet sets the background, the native look no longer marks the states, so
    // pressed and disabled get colours of their own. The send button shows the disabled one
    // whenever the model's canSend is false.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                       " padding: 6px 14px; font-size: 13px; }"
                       "QPushButton:pressed { background: %2; }"
                       "QPushButton:disabled { background: %3; color: rgba(255,255,255,170); }")
            .arg(bugSheetRgba(blue), bugSheetRgba(blue.darker(115)), bugSheetRgba(withOpacity(blue, 0.45))));
}

void bugSheetStyleBordered(QPushButton* button)
{
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 6px 14px; font-size: 13px; }"
                       "QPushButton:pressed { background: %4; }")
            .arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.05)), bugSheetRgba(bugSheetPrimary()),
                bugSheetRgba(withOpacity(bugSheetPrimary(), 0.15)),
                bugSheetRgba(withOpacity(bugSheetPrimary(), 0.12))));
}

} // namespace

// The screenshot fitted into the column's width and 200 high, its corners
// rounded, with a thin border.
class BugReportSheet::ScreenshotView final : public QWidget {
public:
    explicit ScreenshotView(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(screenshotHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The view draws nothing without an image; fillDetails hides it then and shows the
        // placeholder.
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The margins take 4 off the width and 8 off the height, which leaves room for the border
        // and the shadow below. In a view 440 wide and 200 high, a 1600 by 1000 image is fitted
        // into 436 by 192 and becomes 307.2 by 192, placed at x 66.4 and y 1. A smaller image is
        // scaled up in the same way.
        const QSizeF fitted
            = QSizeF(m_image.size()).scaled(QSizeF(size()).shrunkBy({ 2, 4, 2, 4 }), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, 1), fitted);
        // A soft shadow two points down.
        QPainterPath shadow;
        shadow.addRoundedRect(target.translated(0, 2), 8, 8);
        p.fillPath(shadow, QColor(0, 0, 0, 22));
        QPainterPath clip;
        clip.addRoundedRect(target, 8, 8);
        // The clip rounds the image's corners and must be gone before the border is drawn, or the
        // outer half of that line would be cut away.
        p.save();
        p.setClipPath(clip);
        p.drawImage(target, m_image);
        p.restore();
        p.setPen(QPen(withOpacity(bugSheetPrimary(), 0.1), 1));
        p.drawPath(clip);
    }

private:
    QImage m_image;
};

// A small turning arc before the send button's text while it sends.
class BugReportSheet::SpinnerIcon final : public QObject {
public:
    // As a child of the button the spinner is destroyed along with it, so m_button stays valid
    // whenever the timer fires.
    explicit SpinnerIcon(QPushButton* button)
        : QObject(button)
        , m_button(button)
    {
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees at 60 ms each make one turn in 720 ms; the modulo takes
            // 330 back to 0.
            m_angle = (m_angle + 30) % 360;
            draw();
        });
    }

    void setRunning(bool running)
    {
        // The timer doubles as the running flag. refresh calls this at each model change, and
        // without the early return a repeated true would restart the interval, so that quick
        // changes could hold the arc still.
        if (running == m_timer.isActive())
            return;
        if (running) {
            m_timer.start();
            // Draws at once, as the first tick is still 60 ms away.
            draw();
        } else {
            m_timer.stop();
            // An empty icon gives its space back to the button's text.
            m_button->setIcon(QIcon());
        }
    }
    bool isRunning() const { return m_timer.isActive(); }

private:
    void draw()
    {
        const qreal ratio = m_button->devicePixelRatioF();
        // Sized in device pixels: at a ratio of 2 the pixmap is 32 by 32, while the drawing below
        // keeps to 16-point coordinates.
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaled to 60 % of its 16-point frame.
        p.setPen(QPen(QColor(255, 255, 255, 230), 1.6, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The
        // negated start makes the arc turn clockwise, and a span of 270 degrees leaves a quarter
        // open. With m_angle at 90 the start is -1440, which is six o'clock.
        p.drawArc(QRectF(3.2, 3.2, 9.6, 9.6), -m_angle * 16, 270 * 16);
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        m_button->setIconSize(QSize(16, 16));
        m_button->setIcon(QIcon(pixmap));
    }

    QPushButton* m_button;
    QTimer m_timer;
    int m_angle = 0;
};

BugReportSheet::BugReportSheet(std::unique_ptr<BugReportSheetModel> model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("bugReport.sheet"));
    setWindowTitle(localized("Report a Bug"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setModal(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_pages = new QStackedWidget(this);
    // Both builders connect buttons to m_model, so the model has to be in place before they run;
    // the initializer list sees to that.
    m_form = makeForm();
    m_confirmation = makeConfirmation();
    m_pages->addWidget(m_form);
    m_pages->addWidget(m_confirmation);
    root->addWidget(m_pages);
    resize(sheetWidth, sheetHeight);

    // Connected once both pages exist, because refresh and fillDetails reach into their widgets.
    // The refresh at the end brings those widgets to the model's starting state.
    connect(m_model.get(), &BugReportSheetModel::changed, this, &BugReportSheet::refresh);
    connect(m_model.get(), &BugReportSheetModel::detailsLoaded, this, &BugReportSheet::fillDetails);
    // Past this sheet's own reject, which only asks the model.
    connect(m_model.get(), &BugReportSheetModel::closeRequested, this, [this] { QDialog::done(QDialog::Rejected); });
    refresh();
}

BugReportSheet::~BugReportSheet() = default;

BugReportSheet* BugReportSheet::open(
    QWidget* parent, BugReportSheetModel::Dependencies dependencies, std::optional<QByteArray> screenshot)
{
    // A parent deep inside a window is replaced by that window, which the modal sheet then blocks.
    // Without a parent the sheet stands alone.
    auto* sheet
        = new BugReportSheet(std::make_unique<BugReportSheetModel>(std::move(dependencies), std::move(screenshot)),
            parent ? parent->window() : nullptr);
    // The sheet deletes itself when it is done, so the returned pointer is good until then and the
    // caller must not delete it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

// Lays out a fixed header and footer around a scrolling body that takes the spare height. Widgets
// that refresh, fillDetails or the tests of shown content need later are kept in members, and the
// rest are left to their Qt parents.
QWidget* BugReportSheet::makeForm()
{
    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->addWidget(plainTextLabel(localized("Report a Bug"), 15, QFont::DemiBold, bugSheetPrimary(), form));
    header->addStretch();
    m_close = new QToolButton(form);
    m_close->setObjectName(QStringLiteral("bugReport.close"));
    m_close->setFixedSize(28, 28);
    m_close->setIcon(IconRegistry::icon(QStringLiteral("xmark"), bugSheetSecondary()));
    m_close->setIconSize(QSize(12, 12));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(localized("Close"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 14px; }"
                                          "QToolButton:pressed { background: %2; }")
                               .arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.06)),
                                   bugSheetRgba(withOpacity(bugSheetPrimary(), 0.14))));
    connect(m_close, &QToolButton::clicked, m_model.get(), &BugReportSheetModel::close);
    header->addWidget(m_close);
    column->addLayout(header);
    column->addWidget(bugSheetDivider(form));

    auto* scroll = new QScrollArea(form);
    // A container: Tab goes to its controls, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The body follows the viewport's width, so long texts wrap and the column needs no horizontal
    // scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(16);

    // Screenshot.
    auto* shot = new QVBoxLayout;
    shot->setSpacing(8);
    shot->addWidget(plainTextLabel(localized("Screenshot"), 12, QFont::Medium, bugSheetPrimary(), body));
    m_preview = new ScreenshotView(body);
    m_preview->setObjectName(QStringLiteral("bugReport.screenshot"));
    shot->addWidget(m_preview);
    // Preview and placeholder share this place in the column, and fillDetails shows the one that
    // fits the model's screenshot.
    m_placeholder = new QFrame(body);
    m_placeholder->setObjectName(QStringLiteral("bugReport.screenshotPlaceholder"));
    m_placeholder->setFixedHeight(placeholderHeight);
    // The dot in the object name has to be escaped, or the selector would read the part after it
    // as a class name. Selecting by name also keeps the background off the labels inside.
    m_placeholder->setStyleSheet(
        QStringLiteral("#bugReport\\.screenshotPlaceholder { background: %1; border-radius: 8px; }")
            .arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.05))));
    {
        auto* row = new QHBoxLayout(m_placeholder);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(12);
        row->addStretch();
        row->addWidget(bugSheetIcon(QStringLiteral("camera.slash"), bugSheetTertiary(), 20, m_placeholder));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addStretch();
        lines->addWidget(plainTextLabel(
            localized("Screenshot not captured"), 12, QFont::Normal, bugSheetSecondary(), m_placeholder));
        lines->addWidget(plainTextLabel(localized("Technical details will be included instead"), 10, QFont::Normal,
            bugSheetTertiary(), m_placeholder));
        lines->addStretch();
        row->addLayout(lines);
        row->addStretch();
    }
    shot->addWidget(m_placeholder);
    content->addLayout(shot);

    // Description.
    auto* described = new QVBoxLayout;
    described->setSpacing(8);
    described->addWidget(plainTextLabel(localized("Description"), 12, QFont::Medium, bugSheetPrimary(), body));
    m_description = new QPlainTextEdit(body);
    m_description->setObjectName(QStringLiteral("bugReport.description"));
    m_description->setPlaceholderText(localized("Describe what happened..."));
    m_description->setFont(uiFont(13));
    // Tab moves on to the next control instead of typing a tab into the report.
    m_description->setTabChangesFocus(true);
    m_description->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 8px;"
                       " padding: 6px; color: %3; }")
            .arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.04)), bugSheetRgba(withOpacity(bugSheetPrimary(), 0.1)),
                bugSheetRgba(bugSheetPrimary())));
    {
        // The placeholder in the tertiary colour.
        QPalette palette = m_description->palette();
        palette.setColor(QPalette::PlaceholderText, bugSheetTertiary());
        m_description->setPalette(palette);
    }
    // The text goes one way, from the field to the model. refresh does not write it back, so model
    // changes leave the cursor alone while the user types.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        m_model->setDescription(m_description->toPlainText());
        fitDescription();
    });
    // Sets the starting height, as no textChanged has come for the empty field yet.
    fitDescription();
    described->addWidget(m_description);
    content->addLayout(described);

    // Technical details.
    auto* label = new QWidget(body);
    {
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(bugSheetIcon(QStringLiteral("gearshape.2"), bugSheetSecondary(), 11, label));
        row->addWidget(plainTextLabel(localized("Technical Details"), 12, QFont::Medium, bugSheetSecondary(), label));
    }
    m_details = new PlainDisclosureStyle(label, makeDetailsTable(), 8, body);
    m_details->setObjectName(QStringLiteral("bugReport.details"));
    connect(m_details, &PlainDisclosureStyle::expandedChanged, m_model.get(), &BugReportSheetModel::setExpanded);
    // Opened details come into view once the column has made room for them.
    connect(m_details, &PlainDisclosureStyle::expandedChanged, this, [this, scroll](bool expanded) {
        // The zero timeout lets the event loop handle the pending layout first. With scroll as the
        // context object, the call is dropped if the sheet is destroyed before it runs.
        if (expanded)
            QTimer::singleShot(
                0, scroll, [scroll, details = m_details] { scroll->ensureWidgetVisible(details, 0, 20); });
    });
    content->addWidget(m_details);

    // The last failure.
    m_errorRow = new QFrame(body);
    m_errorRow->setObjectName(QStringLiteral("bugReport.error"));
    m_errorRow->setStyleSheet(QStringLiteral("#bugReport\\.error { background: %1; border-radius: 8px; }")
                                  .arg(bugSheetRgba(SystemColors::withOpacity(SystemColors::orange(), 0.1))));
    {
        auto* row = new QHBoxLayout(m_errorRow);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        auto* icon
            = bugSheetIcon(QStringLiteral("exclamationmark.triangle.fill"), SystemColors::orange(), 14, m_errorRow);
        row->addWidget(icon, 0, Qt::AlignTop);
        m_errorText = plainTextLabel(QString(), 12, QFont::Normal, bugSheetSecondary(), m_errorRow);
        m_errorText->setWordWrap(true);
        // Lets the user copy the message.
        m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(m_errorText, 1);
    }
    content->addWidget(m_errorRow);
    content->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(bugSheetDivider(form));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 16, 20, 16);
    footer->setSpacing(12);
    m_cancel = new QPushButton(localized("Cancel"), form);
    m_cancel->setObjectName(QStringLiteral("bugReport.cancel"));
    // Buttons in a dialog are auto-default, so a focused Cancel would otherwise take the Return
    // key. With this off, Return goes to the send button and Space still presses Cancel.
    m_cancel->setAutoDefault(false);
    bugSheetStyleBordered(m_cancel);
    connect(m_cancel, &QPushButton::clicked, m_model.get(), &BugReportSheetModel::close);
    footer->addWidget(m_cancel);
    footer->addStretch();
    m_send = new QPushButton(localized("Send Report"), form);
    m_send->setObjectName(QStringLiteral("bugReport.send"));
    m_send->setDefault(true);
    bugSheetStyleProminent(m_send);
    m_spinner = new SpinnerIcon(m_send);
    // refresh disables the button while canSend is false, and then neither a click nor Return gets
    // here.
    connect(m_send, &QPushButton::clicked, m_model.get(), [model = m_model.get()] { model->submitReport(); });
    footer->addWidget(m_send);
    column->addLayout(footer);
    return form;
}

void BugReportSheet::fitDescription()
{
    // From 120 up to 200 as the text grows; it scrolls beyond. The plain
    // text layout measures its document in lines.
    const qreal lines = std::max<qreal>(1, m_description->document()->documentLayout()->documentSize().height());
    // On top of the text come 12 for the style sheet's padding, 8 for the document's margins and 2
    // for the border, so a new padding or border in makeForm needs a change here. At a line
    // spacing of 16, one line gives 38 and is raised to 120, ten lines give 182, and twelve give
    // 214 and are held at 200.
    const int textHeight = qCeil(lines * QFontMetricsF(m_description->font()).lineSpacing()) + 2 * 6 + 2 * 4 + 2;
    m_description->setFixedHeight(std::clamp(textHeight, descriptionMinimumHeight, descriptionMaximumHeight));
}

// Returns an empty table; its rows come from fillDetails. The label column has a fixed minimum and
// the value column takes the remaining width.
QWidget* BugReportSheet::makeDetailsTable()
{
    m_detailsTable = new QFrame;
    m_detailsTable->setObjectName(QStringLiteral("bugReport.detailsTable"));
    m_detailsTable->setStyleSheet(QStringLiteral("#bugReport\\.detailsTable { background: %1; border-radius: 6px; }")
                                      .arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.03))));
    auto* grid = new QGridLayout(m_detailsTable);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, detailLabelWidth);
    grid->setColumnStretch(1, 1);
    return m_detailsTable;
}

void BugReportSheet::fillDetails()
{
    auto* grid = static_cast<QGridLayout*>(m_detailsTable->layout());
    // Empties the grid first, so another detailsLoaded replaces the rows instead of adding to
    // them. takeAt releases the layout item but not its widget, so both are deleted, the widget
    // first because it is reached through the item.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont font = bugSheetMonospaced(11);
    int row = 0;
    auto addRow = [&](const BugReportSheetModel::DetailRow& detail) {
        auto* label
            = plainTextLabel(detail.label + QLatin1Char(':'), 11, QFont::Normal, bugSheetSecondary(), m_detailsTable);
        label->setFont(font);
        label->setFixedWidth(detailLabelWidth);
        // A long translated label takes a second line rather than being cut.
        label->setWordWrap(true);
        // shownDetails reads this property to tell labels, values and dividers apart.
        label->setProperty("detailRole", QStringLiteral("label"));
        auto* value = plainTextLabel(detail.value, 11, QFont::Normal, bugSheetPrimary(), m_detailsTable);
        value->setFont(font);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setProperty("detailRole", QStringLiteral("value"));
        grid->addWidget(label, row, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(value, row, 1, Qt::AlignTop);
        ++row;
    };
    for (const auto& detail : m_model->systemRows())
        addRow(detail);
    const auto state = m_model->stateRows();
    // The divider appears only with state rows below it. After three system rows, in grid rows 0
    // to 2, it spans both columns of row 3 and the state rows start at 4.
    if (!state.isEmpty()) {
        auto* line = bugSheetDivider(m_detailsTable);
        line->setProperty("detailRole", QStringLiteral("divider"));
        line->setContentsMargins(0, 4, 0, 4);
        // The line is fixed at one pixel high, so the holder's margins provide the space above and
        // below it.
        auto* holder = new QWidget(m_detailsTable);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 4, 0, 4);
        l->addWidget(line);
        // The holder is the grid's item, not the line inside it, so shownDetails depends on the
        // role being set here.
        holder->setProperty("detailRole", QStringLiteral("divider"));
        grid->addWidget(holder, row++, 0, 1, 2);
    }
    for (const auto& detail : state)
        addRow(detail);

    // The screenshot is read along with the details, so the choice between preview and placeholder
    // is also made at each load.
    m_preview->setImage(m_model->screenshot());
    m_preview->setVisible(!m_model->screenshot().isNull());
    m_placeholder->setVisible(m_model->screenshot().isNull());
}

QList<BugReportSheetModel::DetailRow> BugReportSheet::shownDetails() const
{
    QList<BugReportSheetModel::DetailRow> rows;
    auto* grid = static_cast<QGridLayout*>(m_detailsTable->layout());
    // Items come back in the order fillDetails added them, so each value follows its label and
    // completes the entry that label opened.
    for (int i = 0; i < grid->count(); ++i) {
        QWidget* w = grid->itemAt(i)->widget();
        const QString role = w ? w->property("detailRole").toString() : QString();
        // A divider becomes an entry with a dash and no value. A label loses the colon fillDetails
        // put on, so "Memory:" is returned as "Memory".
        if (role == QLatin1String("divider"))
            rows.append({ QStringLiteral("—"), QString() });
        else if (role == QLatin1String("label"))
            rows.append({ static_cast<QLabel*>(w)->text().chopped(1), QString() });
        else if (role == QLatin1String("value") && !rows.isEmpty())
            rows.last().value = static_cast<QLabel*>(w)->text();
    }
    return rows;
}

QWidget* BugReportSheet::makeConfirmation()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 40, 20, 40);
    column->setSpacing(20);
    column->addStretch();

    const QColor green = SystemColors::green();
    auto* badge = new QLabel(page);
    {
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap(QSize(80, 80) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SystemColors::withOpacity(green, 0.15));
        p.drawEllipse(QRectF(0, 0, 80, 80));
        // The 44-point symbol is centred in the 80-point disc: (80 - 44) / 2 gives the offset of
        // 18.
        IconRegistry::paint(p, QRectF(18, 18, 44, 44), QStringLiteral("checkmark.circle.fill"), green);
        p.end();
        badge->setPixmap(pixmap);
        badge->setFixedSize(80, 80);
    }
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = plainTextLabel(localized("Report Sent"), 18, QFont::DemiBold, bugSheetPrimary(), page);
    column->addWidget(title, 0, Qt::AlignHCenter);

    // Heading and ID share one widget, so refresh can hide both at once when the model has no
    // report ID.
    m_referenceBlock = new QWidget(page);
    {
        auto* block = new QVBoxLayout(m_referenceBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(4);
        block->addWidget(
            plainTextLabel(localized("Reference ID"), 12, QFont::Normal, bugSheetSecondary(), m_referenceBlock), 0,
            Qt::AlignHCenter);
        m_reference = plainTextLabel(QString(), 14, QFont::Medium, bugSheetPrimary(), m_referenceBlock);
        m_reference->setObjectName(QStringLiteral("bugReport.reference"));
        m_reference->setFont(bugSheetMonospaced(14, QFont::Medium));
        // The ID can be selected and copied by keyboard as well as by mouse.
        m_reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_reference->setContentsMargins(12, 8, 12, 8);
        m_reference->setStyleSheet(QStringLiteral("#bugReport\\.reference { background: %1; border-radius: 6px; }")
                                       .arg(bugSheetRgba(withOpacity(bugSheetPrimary(), 0.05))));
        block->addWidget(m_reference, 0, Qt::AlignHCenter);
    }
    column->addWidget(m_referenceBlock, 0, Qt::AlignHCenter);

    auto* thanks = plainTextLabel(
        localized("Thank you for helping improve Corvane!"), 13, QFont::Normal, bugSheetSecondary(), page);
    thanks->setAlignment(Qt::AlignCenter);
    thanks->setWordWrap(true);
    column->addWidget(thanks);
    column->addStretch();

    // Not made the default here: the send button holds that role until refresh turns to this page.
    m_done = new QPushButton(localized("Done"), page);
    m_done->setObjectName(QStringLiteral("bugReport.done"));
    bugSheetStyleProminent(m_done);
    connect(m_done, &QPushButton::clicked, m_model.get(), &BugReportSheetModel::close);
    column->addWidget(m_done, 0, Qt::AlignHCenter);
    return page;
}

QWidget* BugReportSheet::screenshotPreview() const { return m_preview; }

QString BugReportSheet::pageName() const
{
    return m_pages->currentWidget() == m_confirmation ? QStringLiteral("confirmation") : QStringLiteral("form");
}

void BugReportSheet::refresh()
{
    const BugReportSheetModel& model = *m_model;
    const bool confirming = model.showConfirmation();
    // The page check makes this a single step, so later changes do not pull the focus back to
    // Done. The default role moves along with the page, since the send button is hidden from then
    // on. Nothing here turns back to the form.
    if (confirming && m_pages->currentWidget() != m_confirmation) {
        m_pages->setCurrentWidget(m_confirmation);
        m_send->setDefault(false);
        m_done->setDefault(true);
        m_done->setFocus();
    }
    m_send->setEnabled(model.canSend());
    m_spinner->setRunning(model.isLoading());
    // Without an error the row is hidden and its text emptied, so no old message is left behind
    // for the next failure.
    m_errorRow->setVisible(model.errorMessage().has_value());
    m_errorText->setText(model.errorMessage().value_or(QString()));
    // The disclosure also reports its state to the model, so setting it only when the two differ
    // keeps them from signalling each other in circles.
    if (m_details->isExpanded() != model.isExpanded())
        m_details->setExpanded(model.isExpanded());
    m_referenceBlock->setVisible(model.reportId().has_value());
    m_reference->setText(model.reportId().value_or(QString()));
}

// QDialog::reject is not called, so the sheet stays open until the model emits closeRequested. A
// window close also arrives here, through QDialog's closeEvent, which ignores the event if the
// sheet is still visible afterwards.
void BugReportSheet::reject()
{
    // Escape and the window's close: as the close button.
    m_model->close();
}

void BugReportSheet::showEvent(QShowEvent* event)
{
    // By the time the sheet is shown, detailsLoaded is connected, so a load that finishes at once
    // is not missed. Showing it again asks the model again.
    m_model->loadTechnicalDetails();
    QDialog::showEvent(event);
}

void BugReportSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The frameless window has to draw its own panel and outline. Half a pixel of inset puts the
    // one-pixel line squarely on the outermost pixels instead of spreading it over two rows.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    p.fillPath(path, palette().color(QPalette::Window));
    p.setPen(QPen(withOpacity(bugSheetPrimary(), 0.15), 1));
    p.drawPath(path);
}

void BugReportSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // No window shadow or translucency to count on: the corners are cut.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // A mask has a fixed shape, so it is made anew at each resize. It takes whole pixels, in or
    // out, and follows the full rectangle, just outside the outline paintEvent draws.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace corvane
