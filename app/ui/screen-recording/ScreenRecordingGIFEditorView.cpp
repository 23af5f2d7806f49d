/*
 * Builds the review editor's widgets and keeps them in step with a view model that holds the
 * editing state. Clicks, shortcuts and field edits go to the model; its changed signal brings them
 * back through refresh(), which rewrites the widgets from the model, while playhead moves take the
 * shorter path of showPlayhead(). Header, preview, controls and action bar sit in one column, but
 * the playback row and the action buttons have no layout and are placed by arrange(). So whatever
 * changes a text or a width there has to end in arrange(). The model is told when the view appears
 * and disappears.
 */
#include "app/ui/screen-recording/ScreenRecordingGIFEditorView.h"

#include "app/look/IconRegistry.h"
#include "app/ui/screen-recording/ScreenRecordingEditorButtonStyle.h"
#include "app/ui/screen-recording/ScreenRecordingEditorNotice.h"
#include "app/ui/screen-recording/ScreenRecordingGIFEditorVideoView.h"
#include "app/ui/screen-recording/ScreenRecordingPaintBands.h"
#include "app/ui/screen-recording/ScreenRecordingTimelineView.h"
#include "core/util/LocalizedText.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Model = ScreenRecordingGIFEditorViewModel;

QColor whiteAt(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// Style sheets take the alpha here as 0 to 255, and the cast drops the fraction: 0.62 becomes 158
// and 0.12 becomes 30.
QString rgba(double alpha) { return QStringLiteral("rgba(255,255,255,%1)").arg(int(alpha * 255)); }

// Qt 6.4 has no font features: monospaced digits take a fixed-pitch face.
QFont sized(int pixels, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false)
{
    // The fixed-pitch face keeps a running time from changing width with each digit.
    QFont f;
    if (monospacedDigits)
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QLabel* textLabel(const QString& text, int pixels, double alpha, bool wrap = false)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sized(pixels));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(alpha)));
    label->setWordWrap(wrap);
    return label;
}

// The effect is made on the first call and reused afterwards; the widget owns it, so nothing here
// deletes it.
void setOpacity(QWidget* widget, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

// A band with the regular material's look: a faint lighter fill.
class MaterialBand : public QWidget {
public:
    explicit MaterialBand(bool topDivider)
        : m_topDivider(topDivider)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        // Behind the timeline's playhead on every playback step: a translucent
        // fill is one span a row.
        paintInBands(p, QRectF(event->rect()), [&] { p.fillRect(rect(), QColor(255, 255, 255, 10)); });
        // The line keeps 20 free at both ends: a band 900 wide gets one of 860, and a band under
        // 40 wide gets none because the width is held at 0.
        if (m_topDivider)
            p.fillRect(QRectF(20, 0, std::max(width() - 40, 0), 1), whiteAt(0.08));
    }

private:
    bool m_topDivider;
};

// The round play button's circle.
class PlayButton : public QToolButton {
public:
    static constexpr int glyphSide = 18;
    // Which icon is painted. refresh() sets it from the playing state and asks for the repaint
    // itself, since writing this field triggers none.
    QString glyph;

    // The returned pixmaps are dropped on purpose: asking for them fills the icon cache. Name,
    // colour, side and ratio have to match those in paintEvent(), or the paint looks up a
    // different entry.
    static void prepareGlyphs(qreal ratio)
    {
        for (const QString& name : {QStringLiteral("play.fill"), QStringLiteral("pause.fill")})
            IconRegistry::pixmap(name, Qt::white, glyphSide, ratio);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.42);
        // Half a unit inside the widget, so the 1-wide outline is not cut off at the edges.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        paintInBands(p, QRectF(rect()), [&] {
            p.setPen(QPen(whiteAt(0.2), 1));
            p.setBrush(whiteAt(isDown() ? 0.12 : 0.06));
            p.drawEllipse(circle);
        });
        // From the icon cache, made as the button is: the press that starts
        // playback paints the other glyph, and parsing its SVG then is a
        // millisecond of that turn.
        p.drawPixmap(QRectF(width() / 2.0 - glyphSide / 2, height() / 2.0 - glyphSide / 2, glyphSide, glyphSide),
            IconRegistry::pixmap(glyph, Qt::white, glyphSide, p.device()->devicePixelRatioF()), QRectF());
        if (hasFocus()) {
            paintInBands(p, QRectF(rect()), [&] {
                p.setPen(QPen(whiteAt(0.6), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(circle.adjusted(1, 1, -1, -1));
            });
        }
    }
};

} // namespace

ScreenRecordingGIFEditorView::ScreenRecordingGIFEditorView(ScreenRecordingGIFEditorViewModel::Inputs inputs,
    std::unique_ptr<ScreenRecordingGIFEditorPlayer> player, QWidget* parent)
    : QWidget(parent)
    , m_model(std::make_unique<ScreenRecordingGIFEditorViewModel>(std::move(inputs), std::move(player)))
{
    // Always the dark look, whatever the theme.
    QPalette palette;
    const QColor window = QColor::fromRgbF(0.1f, 0.105f, 0.115f);
    for (auto role : { QPalette::Window, QPalette::Base, QPalette::Button })
        palette.setColor(role, window);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText })
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::ToolTipBase, QColor(40, 42, 46));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    setPalette(palette);
    // A child widget does not paint its palette's window colour unless this is on; without it the
    // parent's background would show.
    setAutoFillBackground(true);
    // The order matters: build() reads the model's notice, format and video sink, and refresh()
    // writes to the widgets build() makes. The signals are connected in between, when there are
    // widgets to update, and the closing refresh() gives the empty labels and buttons their first
    // content.
    build();
    connect(m_model.get(), &ScreenRecordingGIFEditorViewModel::changed, this, &ScreenRecordingGIFEditorView::refresh);
    connect(m_model.get(), &ScreenRecordingGIFEditorViewModel::playheadChanged, this,
        &ScreenRecordingGIFEditorView::showPlayhead);
    refresh();
}

ScreenRecordingGIFEditorView::~ScreenRecordingGIFEditorView()
{
    // A view that was hidden before has already made this call from hideEvent(), so the model can
    // get it twice in a row.
    m_model->disappeared();
    // The fields outlive the model while the widget base tears down; a focus
    // loss then must not commit into it.
    for (QLineEdit* field : { m_startField, m_endField }) {
        field->removeEventFilter(this);
        disconnect(field, nullptr, this, nullptr);
    }
    // m_model is a member, destroyed after this body but before the QWidget base, so nothing it
    // emits on its way out may reach this half-destroyed view.
    disconnect(m_model.get(), nullptr, this, nullptr);
}

void ScreenRecordingGIFEditorView::build()
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_header = buildHeader();
    m_column->addWidget(m_header);
    // Read once, while building: a notice has to be in the inputs from the start to get its band.
    if (const std::optional<QString>& notice = m_model->inputs().notice) {
        auto* band = new QWidget;
        auto* row = new QHBoxLayout(band);
        row->setContentsMargins(20, 0, 20, 8);
        row->addWidget(new ScreenRecordingEditorNotice(*notice));
        m_column->addWidget(band);
    }
    m_previewArea = buildPreview();
    // The only band with a stretch factor, so the preview takes the height the others leave.
    m_column->addWidget(m_previewArea, 1);
    m_controls = buildControls();
    m_column->addWidget(m_controls);
    m_actionBar = buildActionBar();
    m_column->addWidget(m_actionBar);

    // While a trim field has the focus, QLineEdit claims the undo keys for its own text, and this
    // shortcut acts on the edit the rest of the time.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, [this] {
        // The shortcut does not pass through the undo button, so the button's disabled state does
        // not hold it back and the check is made here.
        if (m_model->undoEnabled())
            m_model->undoEdit();
    });
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, [this] { m_model->cancelEditing(); });
    // Return on the main keys and Enter on the number pad are separate keys in Qt. On macOS,
    // Qt::CTRL stands for the Command key.
    for (auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* exporting = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        connect(exporting, &QShortcut::activated, this, [this] { m_model->exportEdit(); });
    }
    // Needs the four bands made above, whose layouts it writes to.
    applyMargins();
}

QWidget* ScreenRecordingGIFEditorView::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setSpacing(12);

    m_formatPicker = new QWidget;
    m_formatPicker->setObjectName(QStringLiteral("screenRecording.gifEditor.format"));
    m_formatPicker->setToolTip(localizedKey("screen_recording.format", "Format"));
    m_formatPicker->setAccessibleName(localizedKey("screen_recording.format", "Format"));
    auto* segments = new QHBoxLayout(m_formatPicker);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(0);
    // The object name contains dots, and an unescaped dot in a selector starts a class name, so
    // they are escaped here. Naming the object keeps the rounded background off the buttons
    // inside.
    m_formatPicker->setStyleSheet(QStringLiteral(
        "QWidget#screenRecording\\.gifEditor\\.format { background: rgba(255,255,255,18); border-radius: 7px; }"
        "QToolButton { color: white; border: none; border-radius: 6px; padding: 4px 14px; font-weight: 600; }"
        "QToolButton:checked { background: rgba(255,255,255,60); }"));
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto* group = new QButtonGroup(m_formatPicker);
    // The assignment that ends the loop body puts mp4 in m_mp4Segment and whatever else comes in
    // m_gifSegment. A further format would overwrite that pointer and needs a member of its own,
    // along with a line in refresh().
    for (ScreenRecordingFormat format : allScreenRecordingFormats) {
        auto* segment = new QToolButton;
        segment->setText(toRaw(format).toUpper());
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::StrongFocus);
        group->addButton(segment);
        segments->addWidget(segment);
        // clicked comes from the user only. refresh() uses setChecked(), which does not emit it,
        // so showing the model's format does not select it again.
        connect(segment, &QToolButton::clicked, this, [this, format] { m_model->selectFormat(format); });
        (format == ScreenRecordingFormat::mp4 ? m_mp4Segment : m_gifSegment) = segment;
    }
    row->addWidget(m_formatPicker);

    // Takes the picker's place when the format cannot be changed; refresh() shows one of the two.
    m_formatBadge = textLabel(toRaw(m_model->selectedFormat()).toUpper(), 13, 1.0);
    m_formatBadge->setFont(sized(13, QFont::DemiBold));
    m_formatBadge->setStyleSheet(
        QStringLiteral("color: white; background: rgba(255,255,255,18); border-radius: 6px; padding: 5px 12px;"));
    row->addWidget(m_formatBadge);

    m_gifSize = new QToolButton;
    m_gifSize->setObjectName(QStringLiteral("screenRecording.gifEditor.gifSize"));
    m_gifSize->setToolTip(localizedKey("screen_recording.gif_editor.picker_gif_size", "GIF size"));
    m_gifSize->setAccessibleName(localizedKey("screen_recording.gif_editor.picker_gif_size", "GIF size"));
    m_gifSize->setPopupMode(QToolButton::InstantPopup);
    m_gifSize->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; background: rgba(255,255,255,18); border-radius: 6px; padding: 4px 10px; }"
        "QToolButton::menu-indicator { subcontrol-position: right center; }"));
    m_gifSizeMenu = new QMenu(m_gifSize);
    for (ScreenRecordingGIFSize size : allScreenRecordingGIFSizes) {
        // Added without text because the label comes from the model; refresh() fills it in while
        // the picker is shown.
        QAction* action = m_gifSizeMenu->addAction(QString());
        action->setCheckable(true);
        // The raw value lets refresh() find out which size an action stands for, without a second
        // list to keep in the same order.
        action->setData(toRaw(size));
        connect(action, &QAction::triggered, this, [this, size] { m_model->selectGIFSize(size); });
    }
    m_gifSize->setMenu(m_gifSizeMenu);
    row->addWidget(m_gifSize);

    // The kept time with monospaced digits beside the rate in the plain face.
    m_duration = new QWidget;
    m_duration->setObjectName(QStringLiteral("screenRecording.gifEditor.duration"));
    auto* durationRow = new QHBoxLayout(m_duration);
    durationRow->setContentsMargins(0, 0, 0, 0);
    durationRow->setSpacing(6);
    m_keptTime = textLabel(QString(), 13, 0.62);
    m_keptTime->setFont(sized(13, QFont::Normal, true));
    m_rate = textLabel(QString(), 13, 0.62);
    durationRow->addWidget(m_keptTime, 0, Qt::AlignVCenter);
    durationRow->addWidget(m_rate, 0, Qt::AlignVCenter);
    row->addWidget(m_duration);
    // Takes up the spare width, which pushes undo and reset to the right edge.
    row->addStretch(1);
    row->addSpacing(8);

    m_undo = new QToolButton;
    m_undo->setObjectName(QStringLiteral("screenRecording.gifEditor.undo"));
    const QString undoText = localizedKey("screen_recording.gif_editor.undo", "Undo");
    m_undo->setAccessibleName(undoText);
    m_undo->setToolTip(undoText);
    m_undo->setIcon(IconRegistry::icon(QStringLiteral("arrow.uturn.backward"), whiteAt(0.75)));
    m_undo->setIconSize(QSize(16, 16));
    m_undo->setFixedSize(32, 32);
    m_undo->setAutoRaise(true);
    connect(m_undo, &QToolButton::clicked, this, [this] { m_model->undoEdit(); });
    row->addWidget(m_undo);

    m_reset = new QToolButton;
    m_reset->setObjectName(QStringLiteral("screenRecording.gifEditor.reset"));
    m_reset->setText(localizedKey("screen_recording.gif_editor.reset", "Reset"));
    m_reset->setFont(sized(13));
    m_reset->setAutoRaise(true);
    m_reset->setStyleSheet(
        QStringLiteral("QToolButton { color: rgba(255,255,255,191); border: none; padding: 5px 6px; }"));
    connect(m_reset, &QToolButton::clicked, this, [this] { m_model->revertAllEdits(); });
    row->addWidget(m_reset);
    return header;
}

QWidget* ScreenRecordingGIFEditorView::buildPreview()
{
    // Video, loading display and error text share cell 0,0 and so lie on top of each other. Later
    // widgets are stacked above earlier ones, which puts the messages over the video; refresh()
    // decides which of them are visible.
    auto* area = new QWidget;
    auto* grid = new QGridLayout(area);
    grid->setSpacing(0);
    m_video = new ScreenRecordingGIFEditorVideoView;
    m_video->setSink(m_model->editor().media().videoSink());
    grid->addWidget(m_video, 0, 0);

    m_loading = new QWidget;
    auto* loading = new QVBoxLayout(m_loading);
    loading->setSpacing(12);
    loading->addStretch(1);
    m_spinner = new QProgressBar;
    // An empty range from 0 to 0 makes the progress bar a busy indicator with no percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(120, 6);
    loading->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto* loadingText = textLabel(localizedKey("screen_recording.gif_editor.loading", "Loading recording…"), 15, 1.0);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    grid->addWidget(m_loading, 0, 0);

    m_error = textLabel(QString(), 15, 1.0, true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setContentsMargins(32, 32, 32, 32);
    grid->addWidget(m_error, 0, 0);
    return area;
}

QWidget* ScreenRecordingGIFEditorView::buildControls()
{
    auto* band = new MaterialBand(false);
    auto* column = new QVBoxLayout(band);
    column->setSpacing(12);

    // Playback row: placed by hand, wide or narrow.
    m_playbackRow = new QWidget;
    // m_playbackRow has no layout, so its children are given it as parent by hand, and their
    // position, their size and the row's height come from arrange().
    m_play = new PlayButton;
    m_play->setParent(m_playbackRow);
    m_play->setObjectName(QStringLiteral("screenRecording.gifEditor.play"));
    m_play->setFixedSize(44, 44);
    // Uses the ratio known at construction. On a screen with another ratio, paintEvent() asks the
    // cache for pixmaps of that ratio instead.
    PlayButton::prepareGlyphs(devicePixelRatioF());
    m_play->setFocusPolicy(Qt::StrongFocus);
    connect(m_play, &QToolButton::clicked, this, [this] { m_model->editor().togglePlayback(); });
    m_position = textLabel(QString(), 14, 0.85);
    m_position->setFont(sized(14, QFont::Normal, true));
    m_position->setParent(m_playbackRow);

    m_fields = new QWidget(m_playbackRow);
    auto* fields = new QHBoxLayout(m_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(20);
    // Makes one labelled field and hands the line edit and its box back through the two reference
    // parameters. The id serves twice: it is the object name and also the key under which
    // commitField(), refresh() and eventFilter() ask the model about the field, so the two must
    // stay equal.
    const auto makeField
        = [&](const QString& id, const char* labelKey, const char* english, QLineEdit*& edit, QWidget*& box) {
              auto* pair = new QWidget;
              auto* row = new QHBoxLayout(pair);
              row->setContentsMargins(0, 0, 0, 0);
              row->setSpacing(10);
              const QString labelText = localizedKey(labelKey, english);
              row->addWidget(textLabel(labelText, 13, 0.8));
              box = new QWidget;
              // A name of its own lets the style sheet from refresh() reach the box alone, so the
              // label and the line edit inside get no border.
              box->setObjectName(id + QStringLiteral(".box"));
              box->setFixedSize(96, 36);
              auto* inner = new QHBoxLayout(box);
              inner->setContentsMargins(10, 0, 10, 0);
              inner->setSpacing(8);
              edit = new QLineEdit;
              edit->setObjectName(id);
              edit->setAccessibleName(labelText);
              edit->setAccessibleDescription(
                  localizedKey("screen_recording.gif_editor.seconds_hint", "Type a time in seconds and press Return."));
              edit->setFont(sized(15, QFont::Normal, true));
              edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
              edit->setFixedWidth(58);
              edit->setFrame(false);
              edit->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; border: none; }"));
              // Focus changes have no signal in QLineEdit; eventFilter() catches them and tells
              // the model which field is being edited.
              edit->installEventFilter(this);
              // editingFinished comes on Return and on losing the focus, so leaving a field
              // commits it as well. The lambda copies the pointer, which is why the connection has
              // to follow the assignment to edit.
              connect(edit, &QLineEdit::editingFinished, this, [this, edit] { commitField(edit); });
              inner->addWidget(edit);
              auto* unit = textLabel(localizedKey("screen_recording.gif_editor.seconds_short", "s"), 12, 0.6);
              inner->addWidget(unit);
              row->addWidget(box);
              fields->addWidget(pair);
          };
    makeField(Model::trimStartField, "screen_recording.gif_editor.trim_start", "Trim start", m_startField, m_startBox);
    makeField(Model::trimEndField, "screen_recording.gif_editor.trim_end", "Trim end", m_endField, m_endBox);

    // The text depends on whether the cut controls are open and is set in refresh(), which then
    // measures the button again through arrange().
    m_cutOptions = new ScreenRecordingEditorButton(QString(), false, m_playbackRow);
    m_cutOptions->setObjectName(QStringLiteral("screenRecording.gifEditor.cutOptions"));
    m_cutOptions->setToolTip(localizedKey("screen_recording.gif_editor.cut_timeline_hint",
        "Drag across the strip to select a section to cut, or drag the handles to adjust it."));
    connect(m_cutOptions, &QAbstractButton::clicked, this, [this] { m_model->toggleCutControls(); });
    column->addWidget(m_playbackRow);

    m_timeline = new ScreenRecordingTimelineView;
    column->addWidget(m_timeline);

    // Cut panel.
    m_cutPanel = new QWidget;
    auto* cut = new QVBoxLayout(m_cutPanel);
    cut->setContentsMargins(0, 0, 0, 0);
    cut->setSpacing(8);
    auto* hint = textLabel(localizedKey("screen_recording.gif_editor.cut_timeline_hint",
                               "Drag across the strip to select a section to cut, or drag the handles to adjust it."),
        12, 0.7, true);
    cut->addWidget(hint);
    auto* result = new QHBoxLayout;
    result->setSpacing(12);
    m_cutResult = textLabel(QString(), 13, 1.0, true);
    m_cutResult->setFont(sized(13, QFont::Normal, true));
    // The stretch gives the result text the free width, so it wraps before it pushes the delete
    // button out.
    result->addWidget(m_cutResult, 1);
    result->addSpacing(8);
    m_delete = new ScreenRecordingEditorButton(
        localizedKey("screen_recording.gif_editor.delete_selection", "Delete selection"), false);
    m_delete->setSymbol(QStringLiteral("scissors"));
    m_delete->setObjectName(QStringLiteral("screenRecording.gifEditor.remove"));
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_model->deleteSelection(); });
    result->addWidget(m_delete);
    cut->addLayout(result);
    column->addWidget(m_cutPanel);

    // Removed sections.
    m_removedRow = new QWidget;
    auto* removed = new QHBoxLayout(m_removedRow);
    removed->setContentsMargins(0, 0, 0, 0);
    removed->setSpacing(12);
    auto* check = new QLabel;
    check->setPixmap(IconRegistry::pixmap(QStringLiteral("checkmark.circle"), whiteAt(0.7), 14, devicePixelRatioF()));
    removed->addWidget(check);
    removed->addWidget(textLabel(localizedKey("screen_recording.gif_editor.preview_skips_removed",
                                     "The preview skips removed sections."),
                           12, 0.7, true),
        1);
    removed->addSpacing(8);
    m_removedButton = new QToolButton;
    m_removedButton->setObjectName(QStringLiteral("screenRecording.gifEditor.removedSections"));
    m_removedButton->setPopupMode(QToolButton::InstantPopup);
    m_removedButton->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; padding: 2px 4px; }"));
    // Filled in refresh() when the removed ranges differ from those it was last built for.
    m_removedMenu = new QMenu(m_removedButton);
    m_removedButton->setMenu(m_removedMenu);
    removed->addWidget(m_removedButton);
    column->addWidget(m_removedRow);
    return band;
}

QWidget* ScreenRecordingGIFEditorView::buildActionBar()
{
    auto* band = new MaterialBand(true);
    auto* column = new QVBoxLayout(band);
    column->setSpacing(8);
    m_emptyWarning = textLabel(localizedKey("screen_recording.gif_editor.empty_selection",
                                   "Nothing is left to export. Undo a cut or widen the trim."),
        12, 0.85, true);
    column->addWidget(m_emptyWarning);
    // Like the playback row, this has no layout: arrange() places the three buttons and fixes the
    // height.
    m_buttonsArea = new QWidget;
    m_reveal = new ScreenRecordingEditorButton(
        localizedKey("screen_recording.gif_editor.show_original", "Show original"), false, m_buttonsArea);
    m_reveal->setSymbol(QStringLiteral("folder"));
    m_reveal->setToolTip(localizedKey(
        "screen_recording.gif_editor.original_kept", "The original recording is kept until you export or cancel."));
    connect(m_reveal, &QAbstractButton::clicked, this, [this] {
        // The callback is optional, and calling an empty std::function throws.
        if (m_model->inputs().onShowInFinder)
            m_model->inputs().onShowInFinder();
    });
    m_cancel = new ScreenRecordingEditorButton(localizedKey("screen_recording.cancel", "Cancel"), false, m_buttonsArea);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_model->cancelEditing(); });
    m_export = new ScreenRecordingEditorButton(
        localizedKey("screen_recording.gif_editor.export", "Export"), true, m_buttonsArea);
    m_export->setObjectName(QStringLiteral("screenRecording.gifEditor.export"));
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_model->exportEdit(); });
    column->addWidget(m_buttonsArea);
    return band;
}

// Picks the first arrangement that fits, counting the gaps between the buttons. With reveal 150,
// cancel 90 and export 90, one row needs 150 + 48 + 90 + 16 + 90 = 394 and the lower row alone
// needs 212. So a width of 860 gives row, 300 gives revealAboveRow and 200 gives
// revealAboveColumn, which is also the answer when nothing fits.
ScreenRecordingGIFEditorView::ActionArrangement ScreenRecordingGIFEditorView::actionArrangementFor(
    double width, double reveal, double cancel, double exportWidth)
{
    if (reveal + 16 + 16 + 16 + cancel + 16 + exportWidth <= width)
        return ActionArrangement::row;
    if (16 + cancel + 16 + exportWidth <= width)
        return ActionArrangement::revealAboveRow;
    return ActionArrangement::revealAboveColumn;
}

// The fixed gaps add up to 68. With a transport of 160, fields of 350 and a cut button of 140, the
// wide row needs 718: it fits in the 860 of a window 900 wide, but not in the 680 of one 720 wide.
// An exact fit still counts as wide.
ScreenRecordingGIFEditorView::PlaybackArrangement ScreenRecordingGIFEditorView::playbackArrangementFor(
    double width, double transport, double fields, double cutOptions)
{
    return transport + 20 + 8 + 20 + fields + 20 + cutOptions <= width ? PlaybackArrangement::wide
                                                                       : PlaybackArrangement::narrow;
}

// The vertical margins depend on the view's height and are cut to whole pixels. The sides stay at
// 20, and arrange() counts on that when it subtracts 40 from the width, so the two have to change
// together.
void ScreenRecordingGIFEditorView::applyMargins()
{
    const Model::Margins m = Model::margins(height());
    m_header->layout()->setContentsMargins(20, int(m.header), 20, int(m.header));
    m_previewArea->layout()->setContentsMargins(20, 0, 20, int(m.preview));
    m_controls->layout()->setContentsMargins(20, 8, 20, int(m.controls));
    m_actionBar->layout()->setContentsMargins(20, int(m.actionBar), 20, int(m.actionBar));
}

// Places the children of the two areas without a layout. It works from the view's own width less
// the side margins, not from the rows' widths, which may still be those of the previous layout
// pass during a resize.
void ScreenRecordingGIFEditorView::arrange()
{
    // Playback row.
    const double rowWidth = std::max(width() - 40, 0);
    const QSize playSize = m_play->size();
    // Size hints are used instead of current sizes, because the texts may just have changed.
    const QSize positionSize = m_position->sizeHint();
    const double transport = playSize.width() + 16 + positionSize.width();
    const QSize fieldsSize = m_fields->sizeHint();
    const QSize cutSize = m_cutOptions->sizeHint();
    m_playbackArrangement = playbackArrangementFor(rowWidth, transport, fieldsSize.width(), cutSize.width());
    m_cutOptions->resize(cutSize);
    m_fields->resize(fieldsSize);
    m_position->resize(positionSize);
    m_play->move(0, 0);
    // Centred on the 44 high play button: a label 18 high starts at y = 13.
    m_position->move(playSize.width() + 16, (44 - positionSize.height()) / 2);
    if (m_playbackArrangement == PlaybackArrangement::wide) {
        // The button is 40 high, so y = 2 centres it in the 44 high row.
        m_cutOptions->move(int(rowWidth) - cutSize.width(), 2);
        m_fields->move(int(rowWidth) - cutSize.width() - 20 - fieldsSize.width(), (44 - fieldsSize.height()) / 2);
        m_playbackRow->setFixedHeight(44);
    } else {
        m_cutOptions->move(int(rowWidth) - cutSize.width(), 2);
        // The fields move to a second line, 12 below the play button, at y = 56. With fields 36
        // high the row then becomes 92 high.
        m_fields->move(0, 44 + 12);
        m_playbackRow->setFixedHeight(44 + 12 + fieldsSize.height());
    }

    // Action bar.
    const QSize reveal = m_reveal->sizeHint();
    const QSize cancel = m_cancel->sizeHint();
    const QSize exporting = m_export->sizeHint();
    m_reveal->resize(reveal);
    m_cancel->resize(cancel);
    m_export->resize(exporting);
    m_actionArrangement = actionArrangementFor(rowWidth, reveal.width(), cancel.width(), exporting.width());
    const int right = int(rowWidth);
    // Buttons are 40 high and the next line starts 12 below, at y = 52, so two lines take 52 + 40
    // = 92. In the column, export follows cancel after a gap of 10, at y = 102, and the area ends
    // at 142. The heights are fixed by hand because the column layout cannot see where the buttons
    // are.
    switch (m_actionArrangement) {
    case ActionArrangement::row:
        m_reveal->move(0, 0);
        m_export->move(right - exporting.width(), 0);
        m_cancel->move(right - exporting.width() - 16 - cancel.width(), 0);
        m_buttonsArea->setFixedHeight(40);
        break;
    case ActionArrangement::revealAboveRow:
        m_reveal->move(0, 0);
        m_export->move(right - exporting.width(), 52);
        m_cancel->move(right - exporting.width() - 16 - cancel.width(), 52);
        m_buttonsArea->setFixedHeight(92);
        break;
    case ActionArrangement::revealAboveColumn:
        m_reveal->move(0, 0);
        m_cancel->move(right - cancel.width(), 52);
        m_export->move(right - exporting.width(), 52 + 40 + 10);
        m_buttonsArea->setFixedHeight(52 + 40 + 10 + 40);
        break;
    }
}

// Writes the model's whole state into the widgets, so callers need not know what changed. It runs
// often, also while the user types or playback goes on, so costly or disturbing steps first
// compare with what is already shown.
void ScreenRecordingGIFEditorView::refresh()
{
    ScreenRecordingGIFEditorViewModel& m = *m_model;
    const ScreenRecordingGIFEditorPlayer& e = m.editor();
    const bool details = m.showsDetails();

    // Header.
    m_formatPicker->setVisible(m.canChangeFormat());
    m_formatBadge->setVisible(!m.canChangeFormat());
    m_formatBadge->setText(toRaw(m.selectedFormat()).toUpper());
    // An exclusive group refuses to uncheck its checked button. Going from mp4 to gif, the first
    // line therefore does nothing and the second checks gif, which unchecks mp4; going back, the
    // first line does both.
    m_mp4Segment->setChecked(m.selectedFormat() == ScreenRecordingFormat::mp4);
    m_gifSegment->setChecked(m.selectedFormat() == ScreenRecordingFormat::gif);
    m_gifSize->setVisible(m.showsGIFSizePicker());
    if (m.showsGIFSizePicker()) {
        m_gifSize->setText(m.gifSizeLabel(m.selectedGIFSize()));
        for (QAction* action : m_gifSizeMenu->actions()) {
            // Raw text that names no known size counts as full.
            const auto size
                = screenRecordingGIFSizeFromRaw(action->data().toString()).value_or(ScreenRecordingGIFSize::full);
            action->setText(m.gifSizeLabel(size));
            action->setChecked(size == m.selectedGIFSize());
        }
    }
    m_duration->setVisible(details);
    if (details) {
        const QString rate = m.rateText();
        m_keptTime->setText(m.keptDurationText());
        m_rate->setText(rate);
        m_rate->setVisible(!rate.isEmpty());
        // The time and the rate are separate labels, so the container gets one name that joins
        // them; the comma and the rate are left out when there is no rate.
        m_duration->setAccessibleName(localizedKey("screen_recording.gif_editor.gif_duration", "Duration")
            + QLatin1Char(' ') + m.keptDurationText() + (rate.isEmpty() ? QString() : QStringLiteral(", ") + rate));
    }
    m_undo->setEnabled(m.undoEnabled());
    setOpacity(m_undo, m.undoEnabled() ? 1.0 : 0.35);
    m_reset->setEnabled(m.resetEnabled());
    setOpacity(m_reset, m.resetEnabled() ? 1.0 : 0.35);

    // Preview.
    m_video->setSink(e.media().videoSink());
    m_loading->setVisible(e.isLoading());
    // An error waits until loading has ended, so the two messages do not lie over each other in
    // their shared cell.
    m_error->setVisible(!e.isLoading() && e.errorMessage().has_value());
    m_error->setText(e.errorMessage().value_or(QString()));

    // Controls.
    m_controls->setVisible(details);
    // Each thumbnail that arrives refreshes the view: the button is
    // repainted only when its glyph changed.
    auto* play = static_cast<PlayButton*>(m_play);
    const QString glyph = e.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    if (play->glyph != glyph) {
        play->glyph = glyph;
        play->update();
    }
    m_play->setAccessibleName(e.isPlaying() ? localizedKey("screen_recording.gif_editor.pause", "Pause")
                                            : localizedKey("screen_recording.gif_editor.play", "Play"));
    m_play->setEnabled(m.playEnabled());
    m_position->setText(m.positionText());
    for (QLineEdit* field : { m_startField, m_endField }) {
        // The field being typed in is left alone, since a refresh in the middle of an entry would
        // replace the unfinished text.
        if (!field->hasFocus())
            field->setText(m.fieldText(field->objectName()));
        // The highlight follows the model's idea of the edited field, not the widget's focus.
        const bool focused = m.focusedTimeField() == field->objectName();
        QWidget* box = field == m_startField ? m_startBox : m_endBox;
        const QString sheet = QStringLiteral("QWidget#%1 { background: rgba(255,255,255,10); border-radius: 8px;"
                                             " border: 1px solid %2; }")
                                  .arg(QString(box->objectName()).replace(QLatin1Char('.'), QStringLiteral("\\.")),
                                      rgba(focused ? 0.4 : 0.12));
        // A style sheet set again repolishes the box and its children, and
        // thumbnails arriving refresh the view sixteen times.
        if (box->styleSheet() != sheet)
            box->setStyleSheet(sheet);
        // The model has let go of the field, but the widget still has the keyboard. Clearing the
        // focus makes QLineEdit emit editingFinished, which would commit the unfinished text;
        // m_clearingFocus makes commitField() ignore it, and the field then shows the model's
        // value again.
        if (!m.focusedTimeField() && field->hasFocus()) {
            m_clearingFocus = true;
            field->clearFocus();
            m_clearingFocus = false;
            field->setText(m.fieldText(field->objectName()));
        }
    }
    m_cutOptions->setText(m.showsCutControls() ? localizedKey("screen_recording.gif_editor.cancel_cut", "Cancel cut")
                                               : localizedKey("screen_recording.gif_editor.select_cut", "Cut section"));
    m_cutOptions->setSymbol(m.showsCutControls() ? QStringLiteral("xmark") : QStringLiteral("scissors"));
    m_cutOptions->setEnabled(m.cutOptionsEnabled());
    m_cutOptions->setAccessibleValue(m.cutOptionsAccessibleValue());
    m_timeline->setInputs(m.timelineInputs());

    m_cutPanel->setVisible(m.showsCutControls());
    m_cutResult->setText(m.cutResultText());
    m_delete->setEnabled(m.deleteEnabled());

    const auto& removed = e.plan().removedRanges;
    m_removedRow->setVisible(!removed.isEmpty());
    m_removedButton->setText(localizedKey("screen_recording.gif_editor.removed_sections", "Removed sections")
        + QStringLiteral("  ") + QString::number(removed.size()));
    // Rebuilt only for other ranges, so a refresh from elsewhere does not pull the entries out
    // from under an open menu. clear() also deletes the old actions and with them their
    // connections.
    if (removed != m_menuRanges) {
        m_menuRanges = removed;
        m_removedMenu->clear();
        // Matched to the ranges by index below, so the model has to give one title for each range,
        // in the same order.
        const QStringList titles = m.removedSectionTitles();
        for (qsizetype i = 0; i < removed.size(); ++i) {
            // A copy, because the action can be triggered long after this pass, when the plan's
            // list may have changed.
            const ScreenRecordingEditRange range = removed[i];
            QAction* action = m_removedMenu->addAction(titles[i]);
            connect(
                action, &QAction::triggered, this, [this, range] { m_model->restoreSection(range.start, range.end); });
        }
    }

    // Action bar.
    m_emptyWarning->setVisible(m.showsEmptySelectionWarning());
    m_export->setEnabled(m.exportEnabled());
    m_export->setToolTip(m.exportHelp());
    // Comes last because it measures the texts and symbols set above.
    arrange();
}

// Runs for playhead moves in place of refresh(): only the time label and the timeline change, so
// the buttons, fields and menus are left alone.
void ScreenRecordingGIFEditorView::showPlayhead()
{
    m_position->setText(m_model->positionText());
    m_timeline->setPlayhead(m_model->editor().playhead());
    // A longer time ("10:00" after "9:59") takes a wider label.
    if (m_position->sizeHint() != m_position->size())
        arrange();
}

// Called when a field reports that editing has finished. The model gets the raw text, and the
// field is then rewritten with the model's value, so an entry the model does not take over as
// typed is replaced by what it holds.
void ScreenRecordingGIFEditorView::commitField(QLineEdit* field)
{
    // refresh() is taking the focus away and will restore the text itself.
    if (m_clearingFocus)
        return;
    m_model->commitField(field->objectName(), field->text());
    field->setText(m_model->fieldText(field->objectName()));
}

bool ScreenRecordingGIFEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* field = qobject_cast<QLineEdit*>(watched)) {
        // Moving from the start to the end field sends a FocusOut to the first, which changes
        // nothing here, then a FocusIn to the second, which replaces the name in the model. Only
        // leaving both fields clears it.
        if (event->type() == QEvent::FocusIn)
            m_model->setFocusedTimeField(field->objectName());
        // Focus moving straight to the other field: the focus is already
        // there, and dropping the field's focus now would take it away again.
        else if (event->type() == QEvent::FocusOut && m_model->focusedTimeField() == field->objectName()
            && QApplication::focusWidget() != m_startField && QApplication::focusWidget() != m_endField)
            m_model->setFocusedTimeField(std::nullopt);
    }
    // The event is watched, not consumed: the base class returns false, so the line edit still
    // handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void ScreenRecordingGIFEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->appeared();
}

void ScreenRecordingGIFEditorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and does not
    // count as leaving. showEvent() makes no such distinction, so appeared() can come again
    // without disappeared() in between.
    if (!event->spontaneous())
        m_model->disappeared();
}

void ScreenRecordingGIFEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The margins follow the height, the arrangement follows the width, and a resize can change
    // both.
    applyMargins();
    arrange();
}

} // namespace corvane
