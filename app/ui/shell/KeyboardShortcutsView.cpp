/*
 * Shows the shortcut reference as a card that paints its own background and closes only by calling
 * the function it was given. The constructor builds the labels once from the table in `categories`
 * and keeps them in flat lists, in the table's order. When the screen-recording shortcut changes,
 * `refresh` walks the same table again and rewrites the labels by position, so both walks must
 * visit groups and rows in one order. When the theme changes, `restyle` recolours the labels and
 * asks for a repaint, and `paintEvent` reads the colour scheme afresh.
 */
#include "app/ui/shell/KeyboardShortcutsView.h"

#include "app/hotkeys/KeyChordText.h"
#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/screen-recording/ScreenRecordingShortcutManager.h"
#include "app/ui/library/NotesLibraryScreen.h"
#include "core/util/Localized.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Inside the application the command key is Ctrl, written as every screen
// writes a chord.
QString chord(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // The modifiers and the key are joined into one combination, so the sequence holds a single
    // stroke: Ctrl+Shift and D give one chord, not two keys pressed in turn.
    return KeyChordText::format(QKeySequence(QKeyCombination(modifiers, key)));
}

QString ctrl(Qt::Key key) { return chord(Qt::ControlModifier, key); }

QFont shortcutMonospaced(qreal size, QFont::Weight weight)
{
    // The system's fixed font brings its own size, which the pixel size replaces. Pixel sizes are
    // whole numbers, hence the rounding. The style hint makes font matching prefer another
    // monospaced family when this one is not available.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

// Changes the text colour for the active, inactive and disabled states together and leaves the
// palette's other roles as they were. It has no effect on a label whose style sheet sets a colour,
// so the chips are coloured in `restyle` by their sheet.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Writes a colour for a style sheet, the alpha as a fraction with three decimals: black at an
// opacity of 0.08 becomes "rgba(0, 0, 0, 0.080)". The decimal sign is a point in any locale, as
// the style sheet syntax needs.
QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

KeyboardShortcutsView::KeyboardShortcutsView(
    ScreenRecordingShortcutManager& screenShortcut, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , m_screenShortcut(&screenShortcut)
    , m_closeRequest(std::move(close))
{
    // Needs `m_screenShortcut`, from which it reads the first chip texts. It runs before the
    // connections, so `refresh` and `restyle` find every label in place when a signal arrives.
    build();
    connect(&screenShortcut, &ScreenRecordingShortcutManager::changed, this, &KeyboardShortcutsView::refresh);
    connect(&Theme::shared(), &Theme::changed, this, &KeyboardShortcutsView::restyle);
}

// `m_screenShortcut` turns null when the manager is destroyed. The screen-recording row then stays
// with empty keys rather than dropping out, so the rows after it keep their positions.
QList<ShortcutCategory> KeyboardShortcutsView::categories() const
{
    return categories(m_screenShortcut ? m_screenShortcut->shortcutDisplayText() : QString());
}

// The one table behind both the labels and their updates. It has 4, 9, 2, 3, 2 and 6 rows, 26 in
// all, whatever the argument holds. A row added here gets its labels in `build` without further
// work, but the number and order of rows must not depend on state that changes while the card
// exists, as `refresh` matches them by position.
QList<ShortcutCategory> KeyboardShortcutsView::categories(const QString& screenRecordingKeys)
{
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    return {
        { localized("component.general", "General"),
            {
                // Ctrl+N records a meeting here: a new note has the keys the
                // create menu gives it.
                { NotesLibraryScreen::newNoteShortcutText(), localized("component.new_note", "New Note") },
                { ctrl(Qt::Key_K), localized("component.search", "Search") },
                { ctrl(Qt::Key_Comma), localized("component.settings", "Settings") },
                { ctrl(Qt::Key_Slash), localized("component.this_help", "Show This Help") },
            } },
        { localized("component.navigation", "Navigation"),
            {
                { ctrl(Qt::Key_1), localized("component.dashboard", "Dashboard") },
                { ctrl(Qt::Key_2), localized("component.notes", "Notes") },
                { ctrl(Qt::Key_3), localized("component.transcriptions", "Transcriptions") },
                { ctrl(Qt::Key_4), localized("component.dictation", "Dictation") },
                { ctrl(Qt::Key_5), localized("component.favorites", "Favorites") },
                { QStringLiteral("↑/↓"), localized("component.navigate_notes_list", "Navigate Notes List") },
                { QStringLiteral("↩"), localized("component.open_selected_note", "Open Selected Note") },
                { KeyChordText::format(QKeySequence(Qt::Key_F6)),
                    localized("Next Part of the Window (Sidebar, Toolbar, Content, Chat)") },
                { chord(Qt::ShiftModifier, Qt::Key_F6), localized("Previous Part of the Window") },
            } },
        { localized("component.recording", "Recording"),
            {
                { ctrl(Qt::Key_R), localized("component.start_stop_recording", "Start/Stop Recording") },
                { screenRecordingKeys, localized("screen_recording.record_area", "Record screen area") },
            } },
        { localized("component.notes", "Notes"),
            {
                { ctrl(Qt::Key_D), localized("component.toggle_favorite", "Toggle Favorite") },
                { ctrl(Qt::Key_Backspace), localized("component.delete_note", "Delete Note") },
                { chord(ctrlShift, Qt::Key_D), localized("component.duplicate_note", "Duplicate Note") },
            } },
        { localized("AI"),
            {
                { ctrl(Qt::Key_J), localized("component.open_ai_chat", "Open AI Chat") },
                { chord(ctrlShift, Qt::Key_S), localized("component.generate_summary", "Generate Summary") },
            } },
        { localized("component.editor", "Editor"),
            {
                { ctrl(Qt::Key_B), localized("component.bold", "Bold") },
                { ctrl(Qt::Key_I), localized("component.italic", "Italic") },
                { ctrl(Qt::Key_U), localized("component.underline", "Underline") },
                { KeyChordText::format(QKeySequence(Qt::Key_Tab)), localized("Indent") },
                { ctrl(Qt::Key_Tab), localized("Leave the Editor") },
                { chord(ctrlShift, Qt::Key_Tab), localized("Leave the Editor Backwards") },
            } },
    };
}

// Runs once, from the constructor: a second run would append a second set of labels to the lists
// that `refresh` and `restyle` walk.
void KeyboardShortcutsView::build()
{
    setObjectName(QStringLiteral("keyboardShortcuts"));
    setAccessibleName(localized("Keyboard Shortcuts"));
    setFixedSize(cardWidth, cardHeight);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 12);
    m_title = new QLabel(localized("Keyboard Shortcuts"), this);
    m_title->setObjectName(QStringLiteral("keyboardShortcuts.title"));
    m_title->setFont(uiFont(15, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("keyboardShortcuts.close"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(18, 18));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setAccessibleName(localized("Close"));
    m_close->setToolTip(localized("Close"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    // Shared by the button and Escape. Calling an empty `std::function` throws, so a card made
    // without a close function ignores both.
    auto close = [this] {
        if (m_closeRequest)
            m_closeRequest();
    };
    connect(m_close, &QToolButton::clicked, this, close);
    // Escape without modifiers closes the card while it is on screen, at
    // once (a button's own shortcut clicks it only after its press flash).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works wherever the focus is in the window, not only inside the card.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, close);
    header->addWidget(m_close);
    column->addLayout(header);

    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    // A plain widget paints no background of its own. With this set it fills itself with its
    // palette's Window colour, which `restyle` sets to the line's tint.
    m_divider->setAutoFillBackground(true);
    column->addWidget(m_divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("keyboardShortcuts.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width, which lets the descriptions wrap. With the horizontal
    // bar off, a wider grid would be cut at the right edge with no way to reach the rest.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("keyboardShortcuts.grid"));
    content->setAutoFillBackground(false);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(20);
    // Equal stretch shares the width evenly: 520 less two margins of 20 and the gap of 24 leaves
    // 456, or 228 a column while no scroll bar takes part of it.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);

    const QList<ShortcutCategory> groups = categories();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const ShortcutCategory& group = groups[i];
        auto* box = new QWidget(content);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        // The capitals are made here and again in `refresh`, so `shownGroupNames` returns them
        // too, while `categories` keeps the names as translated.
        auto* name = new QLabel(group.name.toUpper(), box);
        // Without this a label guesses from the text whether it is rich text, and could take a
        // translation for markup.
        name->setTextFormat(Qt::PlainText);
        name->setFont(uiFont(11, QFont::DemiBold));
        m_groupNames << name;
        rows->addWidget(name);
        auto* list = new QVBoxLayout;
        list->setSpacing(6);
        for (const ShortcutCategory::KeyboardShortcut& shortcut : group.shortcuts) {
            auto* row = new QHBoxLayout;
            auto* chip = new QLabel(shortcut.keys, box);
            chip->setTextFormat(Qt::PlainText);
            chip->setFont(shortcutMonospaced(12, QFont::Medium));
            // Keeps the chip's fill as wide as its keys. The row's spare width goes to the
            // description and the stretch.
            chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            auto* description = new QLabel(shortcut.description, box);
            description->setTextFormat(Qt::PlainText);
            description->setFont(uiFont(13));
            // Wraps rather than widening its column past the card.
            description->setWordWrap(true);
            // A chip and its description are appended together, so one index names both halves of
            // a row. `refresh` relies on this.
            m_chips << chip;
            m_descriptions << description;
            row->addWidget(chip);
            row->addWidget(description);
            row->addStretch(1);
            list->addLayout(row);
        }
        rows->addLayout(list);
        // Fills the grid left to right, then down: group 0 goes to row 0, column 0, group 1 beside
        // it, and group 5 to row 2, column 1. Top alignment keeps a short group from being
        // stretched to its neighbour's height.
        grid->addWidget(box, int(i / 2), int(i % 2), Qt::AlignTop);
    }
    // Gives the spare height to the first empty row below the groups: six groups fill rows 0 to 2,
    // and (6 + 1) / 2 is 3. Rounding up keeps this right for an odd number, as five groups also
    // end in row 2.
    grid->setRowStretch(int((groups.size() + 1) / 2), 1);
    // The scroll area becomes the owner of `content`, which was made without a parent. Its layout
    // must be set by now for the area to size it.
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);

    // Comes last because it colours the title, the button, the divider and every label in the
    // lists.
    restyle();
}

// Rewrites texts in place and makes no labels. `index` runs on across the groups: General and
// Navigation use 0 to 12, so the Recording group starts at 13 and the screen-recording row is 14.
void KeyboardShortcutsView::refresh()
{
    const QList<ShortcutCategory> groups = categories();
    qsizetype index = 0;
    for (qsizetype g = 0; g < groups.size() && g < m_groupNames.size(); ++g) {
        m_groupNames[g]->setText(groups[g].name.toUpper());
        for (const ShortcutCategory::KeyboardShortcut& shortcut : groups[g].shortcuts) {
            // Leaves both loops at once when the labels run out. The check covers `m_descriptions`
            // too, which is as long as `m_chips`.
            if (index >= m_chips.size())
                return;
            m_chips[index]->setText(shortcut.keys);
            m_descriptions[index]->setText(shortcut.description);
            ++index;
        }
    }
}

void KeyboardShortcutsView::restyle()
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    setTextColor(m_title, primary);
    m_close->setIcon(IconRegistry::icon(QStringLiteral("xmark.circle.fill"), withOpacity(primary, 0.3)));
    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, withOpacity(primary, 0.1));
    m_divider->setPalette(line);
    // Iterating over the list as const keeps the shared QList from detaching, that is, from
    // copying itself for the loop.
    for (QLabel* name : std::as_const(m_groupNames))
        setTextColor(name, secondary);
    for (QLabel* description : std::as_const(m_descriptions))
        setTextColor(description, secondary);
    // Setting a style sheet replaces the previous one whole, so the radius and padding are given
    // again with the colours.
    const QString chipStyle = QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; "
                                             "padding: 2px 6px; }")
                                  .arg(rgba(primary), rgba(withOpacity(primary, 0.08)));
    for (QLabel* chip : std::as_const(m_chips))
        chip->setStyleSheet(chipStyle);
    // The card's fill and outline are in no palette. Only a repaint makes `paintEvent` pick up the
    // new scheme.
    update();
}

// Reads the labels themselves, as `shownKeys` does, so it tells what is on screen rather than what
// `categories` would give now.
QStringList KeyboardShortcutsView::shownGroupNames() const
{
    QStringList names;
    for (const QLabel* name : m_groupNames)
        names << name->text();
    return names;
}

QStringList KeyboardShortcutsView::shownKeys() const
{
    QStringList keys;
    for (const QLabel* chip : m_chips)
        keys << chip->text();
    return keys;
}

void KeyboardShortcutsView::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Theme::shared().colorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half the outline's width of 0.5, so that the stroke, centred on the path, ends
    // at the widget's edge and is not clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    // The regular material, opaque, as the search palette draws it.
    const QColor material = scheme == ColorScheme::dark ? QColor(40, 40, 44) : QColor(250, 250, 252);
    p.fillPath(shape, material);
    p.setPen(QPen(withOpacity(primaryLabel(scheme), 0.1), 0.5));
    p.drawPath(shape);
}

// The base class ignores a press, and an ignored press goes on to the parent widget.
void KeyboardShortcutsView::mousePressEvent(QMouseEvent* event)
{
    // A click inside the card stays in it; only the scrim closes.
    event->accept();
}

// Takes the focus on every show, not just the first, so that Tab starts from the card and not from
// the control used before it opened.
void KeyboardShortcutsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus();
}

} // namespace corvane
