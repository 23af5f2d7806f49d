/*
 * Builds the search palette's card and keeps it in step with the model it is given. Typing, filter
 * clicks, arrow keys and row clicks call the model, and the model's signals come back to refresh
 * the pills, rebuild the rows or move the highlight, so the widgets hold no search state of their
 * own. A result's index in the model is also its index in m_rows, which is what selection and row
 * clicks rely on. Colours are set apart from construction: restyle() runs once at the end of the
 * constructor and again on every theme change.
 */
#include "app/ui/search/GlobalSearchPanel.h"

#include "app/hotkeys/KeyChordText.h"
#include "app/look/IconRegistry.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/search/GlobalSearchView.h"
#include "app/ui/search/SearchResultRow.h"
#include "app/ui/shell/FocusRing.h"
#include "core/util/Localized.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

namespace corvane {

namespace {

// Writes a colour for a style sheet, with the alpha as a fraction from 0 to 1 rather than 0 to
// 255. Opaque black becomes "rgba(0, 0, 0, 1)". The text holds no percent sign, so it can be put
// through further arg() calls.
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Derived from the primary label colour, so it follows the light or dark scheme without a colour
// of its own.
QColor tertiary(ColorScheme scheme) { return withOpacity(primaryLabel(scheme), 0.3); }

// Leaves out the font and the colours: each caller sets its own font, and restyle() sets the
// colours. All caps share one object name, so the name cannot tell them apart.
QLabel* keyCap(const QString& text, QWidget* parent)
{
    auto* cap = new QLabel(text, parent);
    cap->setTextFormat(Qt::PlainText);
    cap->setObjectName(QStringLiteral("search.keyCap"));
    return cap;
}

// Sets up what the three filter pills share. Text, icon and colours are left to refreshFilters(),
// which sets them again whenever a filter or the theme changes.
QToolButton* pill(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(10, 10));
    button->setFont(uiFont(11, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click leaves the focus in the search field.
    button->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(button, 6);
    return button;
}

} // namespace

// The model is kept by reference and must outlive the panel. All widgets are made first, then the
// signals are connected, and restyle() and rebuildRows() come last because they reach into nearly
// every member, the pill menus included.
GlobalSearchPanel::GlobalSearchPanel(GlobalSearchView& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("search.panel"));
    setFixedSize(panelWidth, panelHeight);
    // Keeps the corners outside the rounded shape clear; paintEvent() draws the card itself.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // An alpha of 51 out of 255 is black at one fifth.
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(40);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Adds a line at the current end of the column, so the place of each call decides where the
    // line sits. The lines are remembered because restyle() colours them.
    auto divider = [this, column] {
        auto* line = new QWidget(this);
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_StyledBackground);
        line->setObjectName(QStringLiteral("search.divider"));
        m_dividers.push_back(line);
        column->addWidget(line);
    };

    // Search bar.
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 12, 16, 12);
    barRow->setSpacing(12);
    m_searchIcon = new QLabel(bar);
    barRow->addWidget(m_searchIcon);
    m_field = new QLineEdit(bar);
    m_field->setObjectName(QStringLiteral("search.field"));
    m_field->setFrame(false);
    m_field->setFont(uiFont(16));
    m_field->setPlaceholderText(localized("Search notes, transcriptions, commands..."));
    m_field->setAccessibleName(localized("Search notes, transcriptions, commands..."));
    // The filter sees key presses before the line edit does, which lets eventFilter() turn arrows,
    // Return and Escape into palette commands while the user keeps typing here.
    m_field->installEventFilter(this);
    // Back from a filter with Backtab, the field shows where the keyboard is.
    FocusRing::attach(m_field, 6);
    barRow->addWidget(m_field, 1);
    m_clear = new QToolButton(bar);
    m_clear->setObjectName(QStringLiteral("search.clear"));
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(m_clear, FocusRing::capsule);
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setAccessibleName(localized("Clear search"));
    m_clear->setToolTip(localized("Clear search"));
    // Starts hidden; the searchTextChanged handler below shows it as soon as there is text to
    // clear.
    m_clear->setVisible(false);
    // Clearing the field already reaches the model through textChanged, so the explicit call then
    // finds equal text and returns at once. The button hides itself along the way, which is why
    // the focus is handed back to the field.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_field->clear();
        m_model.setSearchText(QString());
        m_field->setFocus();
    });
    barRow->addWidget(m_clear);
    m_escCap = keyCap(localized("esc"), bar);
    m_escCap->setFont(uiFont(11, QFont::Medium));
    barRow->addWidget(m_escCap);
    column->addWidget(bar);

    // Filter bar.
    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("search.filterBar"));
    m_filterBar->setAttribute(Qt::WA_StyledBackground);
    auto* filters = new QHBoxLayout(m_filterBar);
    filters->setContentsMargins(12, 8, 12, 8);
    filters->setSpacing(8);
    m_scope = pill(m_filterBar, "search.scope");
    auto* scopeMenu = new QMenu(m_scope);
    for (SearchScope scope : SearchFilters::scopes) {
        QAction* a = scopeMenu->addAction(SearchFilters::label(scope));
        // The value is stored as an int so that refreshFilters() can find the symbol for each
        // entry again.
        a->setData(int(scope));
        // The scope is captured by value, since the loop variable is gone by the time the entry is
        // chosen. The pill's text is not set here; it follows from the model's filtersChanged.
        connect(a, &QAction::triggered, this, [this, scope] { m_model.setSearchScope(scope); });
    }
    m_scope->setMenu(scopeMenu);
    // Opens the menu on the press itself, so the pill needs no click handler.
    m_scope->setPopupMode(QToolButton::InstantPopup);
    filters->addWidget(m_scope);
    m_date = pill(m_filterBar, "search.dateRange");
    auto* dateMenu = new QMenu(m_date);
    for (SearchDateRange range : SearchFilters::dateRanges) {
        QAction* a = dateMenu->addAction(SearchFilters::label(range));
        a->setData(int(range));
        connect(a, &QAction::triggered, this, [this, range] { m_model.setDateRange(range); });
    }
    m_date->setMenu(dateMenu);
    m_date->setPopupMode(QToolButton::InstantPopup);
    filters->addWidget(m_date);
    m_recording = pill(m_filterBar, "search.hasRecording");
    m_recording->setText(QStringLiteral("Has Recording"));
    m_recording->setCheckable(true);
    // Connected to clicked rather than toggled: refreshFilters() calls setChecked(), which emits
    // toggled but not clicked, so syncing the button from the model cannot flip the filter again.
    connect(m_recording, &QToolButton::clicked, this, [this] {
        m_model.setHasRecordingOnly(!m_model.hasRecordingOnly());
        // Pressed from the keyboard, the focus stays on the filter.
        if (!FocusRing::shows(m_recording))
            m_field->setFocus();
    });
    filters->addWidget(m_recording);
    filters->addStretch(1);
    m_clearFilters = new QPushButton(localized("Clear"), m_filterBar);
    m_clearFilters->setObjectName(QStringLiteral("search.clearFilters"));
    m_clearFilters->setFlat(true);
    m_clearFilters->setFocusPolicy(Qt::TabFocus);
    m_clearFilters->setAccessibleName(localized("Clear filters"));
    FocusRing::attach(m_clearFilters, 6);
    m_clearFilters->setCursor(Qt::PointingHandCursor);
    m_clearFilters->setFont(uiFont(11, QFont::Medium));
    // With no filter left, refreshFilters() hides this button, so the focus moves to the field
    // instead of staying on something invisible.
    connect(m_clearFilters, &QPushButton::clicked, this, [this] {
        m_model.clearFilters();
        m_field->setFocus();
    });
    filters->addWidget(m_clearFilters);
    column->addWidget(m_filterBar);
    divider();

    // Results.
    m_results = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_results);
    m_scroll->setObjectName(QStringLiteral("search.list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on the list leaves the keyboard in the search field.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget(m_scroll);
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 8, 0, 8);
    m_rowsLayout->setSpacing(2);
    // The stretch takes up the spare height so that a few rows stay at the top. rebuildRows()
    // inserts from position 0 upwards, which keeps the stretch last.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    m_results->addWidget(m_scroll);
    auto* empty = new QWidget(m_results);
    empty->setObjectName(QStringLiteral("search.empty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 40, 0, 40);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyIcon);
    m_emptyText = new QLabel(empty);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(uiFont(14));
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    m_results->addWidget(empty);
    column->addWidget(m_results, 1);
    divider();

    // Footer.
    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("search.footer"));
    m_footer->setAttribute(Qt::WA_StyledBackground);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(16, 8, 16, 8);
    footer->setSpacing(16);
    // Each entry pairs one or more key caps with a single label, so the two arrows share
    // "navigate".
    const std::pair<QStringList, QString> hints[] = {
        { { QStringLiteral("↑"), QStringLiteral("↓") }, QStringLiteral("navigate") },
        { { QStringLiteral("↵") }, QStringLiteral("select") },
        { { QStringLiteral("esc") }, QStringLiteral("close") },
    };
    for (const auto& [caps, label] : hints) {
        // Made without a parent; footer->addLayout() below takes it over. The labels inside belong
        // to m_footer, not to the layout.
        auto* hint = new QHBoxLayout;
        hint->setSpacing(4);
        for (const QString& c : caps) {
            QLabel* cap = keyCap(c, m_footer);
            cap->setFont(uiFont(10, QFont::Medium));
            // Footer caps are collected for restyle(). The "esc" cap in the search bar stays out
            // of this list because it gets a fainter colour and wider padding.
            m_caps.push_back(cap);
            hint->addWidget(cap);
        }
        auto* text = new QLabel(label, m_footer);
        text->setTextFormat(Qt::PlainText);
        text->setFont(uiFont(11));
        m_hintLabels.push_back(text);
        hint->addWidget(text);
        footer->addLayout(hint);
    }
    footer->addStretch(1);
    // The table's text names the Mac keys; this desktop's are shown instead.
    QString searchHint = localized("⌘K to search");
    // If the localized text does not contain the Mac keys, nothing is replaced and the text is
    // shown as it stands.
    searchHint.replace(QStringLiteral("⌘K"), KeyChordText::format(QKeySequence(Qt::ControlModifier | Qt::Key_K)));
    m_footerText = new QLabel(searchHint, m_footer);
    m_footerText->setTextFormat(Qt::PlainText);
    m_footerText->setFont(uiFont(11));
    footer->addWidget(m_footerText);
    column->addWidget(m_footer);

    // The comparison matters while typing: the text came from the field, so it is equal and
    // setText() is skipped. Setting it anyway would send the cursor to the end after each letter
    // typed mid-text. The empty-state text quotes the live text at once, while the rows wait for
    // the model's settled search.
    connect(&m_model, &GlobalSearchView::searchTextChanged, this, [this] {
        if (m_field->text() != m_model.searchText())
            m_field->setText(m_model.searchText());
        m_clear->setVisible(!m_model.searchText().isEmpty());
        m_emptyText->setText(m_model.emptyStateText());
    });
    connect(&m_model, &GlobalSearchView::filtersChanged, this, &GlobalSearchPanel::refreshFilters);
    connect(&m_model, &GlobalSearchView::resultsChanged, this, &GlobalSearchPanel::rebuildRows);
    connect(&m_model, &GlobalSearchView::selectionChanged, this, &GlobalSearchPanel::selectionMoved);
    // When the model itself changed the text, setText() above leads back here, and setSearchText()
    // ends the loop because the text is already equal.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setSearchText(text); });
    connect(&Theme::shared(), &Theme::changed, this, &GlobalSearchPanel::restyle);

    m_emptyText->setText(m_model.emptyStateText());
    // The signals report later changes only, so the first look and the first rows are fetched by
    // hand.
    restyle();
    rebuildRows();
}

// Takes the colours for the card's own parts from the current scheme. It may run at any time after
// construction, and ends with refreshFilters() because the pills' colours depend on both scheme
// and filter state.
void GlobalSearchPanel::restyle()
{
    const ColorScheme scheme = currentColorScheme();
    const QColor primary = primaryLabel(scheme);
    const QColor secondary = secondaryLabel(scheme);
    // Pixmaps are made for the pixel ratio at the time of this call, unlike the icons below, which
    // the buttons ask for as they need them.
    m_searchIcon->setPixmap(
        IconRegistry::pixmap(QStringLiteral("magnifyingglass"), secondary, 16, devicePixelRatioF()));
    m_clear->setIcon(IconRegistry::icon(QStringLiteral("xmark.circle.fill"), tertiary(scheme)));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(css(primary)));
    // Filled in two steps: the two colours take %1 and %2 together, then the last arg() takes %3.
    // The "esc" cap ends up with "padding: 2px 6px" and the footer caps with "padding: 2px 5px".
    const QString capStyle
        = QStringLiteral("QLabel { background: %1; border-radius: 4px; color: %2; padding: 2px %3px; }");
    m_escCap->setStyleSheet(capStyle.arg(css(withOpacity(primary, 0.06)), css(tertiary(scheme))).arg(6));
    for (QLabel* cap : m_caps)
        cap->setStyleSheet(capStyle.arg(css(withOpacity(primary, 0.06)), css(secondary)).arg(5));
    for (QLabel* label : m_hintLabels)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(css(tertiary(scheme))));
    m_footerText->setStyleSheet(QStringLiteral("color: %1;").arg(css(tertiary(scheme))));
    const QString band = QStringLiteral("background: %1;").arg(css(withOpacity(primary, 0.02)));
    // The dot in the object name is escaped because a style sheet would otherwise read what
    // follows it as a class name. Naming the widget keeps the band's background off the labels and
    // buttons inside it.
    m_filterBar->setStyleSheet(QStringLiteral("#search\\.filterBar { %1 }").arg(band));
    m_footer->setStyleSheet(QStringLiteral("#search\\.footer { %1 }").arg(band));
    for (QWidget* line : m_dividers)
        line->setStyleSheet(QStringLiteral("background: %1;").arg(css(withOpacity(primary, 0.1))));
    m_clearFilters->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0 4px; }")
            .arg(css(secondary)));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_rowsHost->setStyleSheet(QStringLiteral("background: transparent;"));
    m_emptyIcon->setPixmap(
        IconRegistry::pixmap(QStringLiteral("magnifyingglass"), tertiary(scheme), 32, devicePixelRatioF()));
    m_emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary)));
    // Headers get this colour when they are made too; setting it here covers a theme change
    // between two rebuilds.
    for (QLabel* header : m_headers)
        header->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondary)));
    refreshFilters();
    update();
}

// Reads each filter back from the model and sets the pills from it, so it can be called at any
// time and as often as needed.
void GlobalSearchPanel::refreshFilters()
{
    const ColorScheme scheme = currentColorScheme();
    // An active pill is white on the accent colour; an inactive one is the secondary label colour
    // on a faint primary tint. The "active" property exposes the state, while the colours are
    // written straight into the style sheet and do not depend on it.
    auto style = [&](QToolButton* button, const QString& text, const QString& icon, bool active) {
        const QColor content = active ? QColor(Qt::white) : secondaryLabel(scheme);
        const QColor fill = active ? Theme::shared().accentColor() : withOpacity(primaryLabel(scheme), 0.06);
        button->setText(text);
        button->setIcon(IconRegistry::icon(icon, content));
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none;"
                                             " border-radius: 6px; padding: 5px 8px; }"
                                             " QToolButton::menu-indicator { image: none; width: 0; }")
                                  .arg(css(fill), css(content)));
        button->setProperty("active", active);
    };
    const SearchScope scope = m_model.searchScope();
    const SearchDateRange range = m_model.dateRange();
    // A pill counts as active when its value differs from the default, the same test that
    // hasActiveFilters() makes in the model.
    style(m_scope, SearchFilters::label(scope), SearchFilters::icon(scope), scope != SearchScope::all);
    style(m_date, SearchFilters::label(range), SearchFilters::icon(range), range != SearchDateRange::anytime);
    style(m_recording, QStringLiteral("Has Recording"), QStringLiteral("waveform"), m_model.hasRecordingOnly());
    // Read as what each one sets, and the toggle with its state.
    m_scope->setAccessibleName(localized("Search In") + QStringLiteral(": ") + SearchFilters::label(scope));
    m_date->setAccessibleName(localized("Date Range") + QStringLiteral(": ") + SearchFilters::label(range));
    m_recording->setAccessibleName(localized("Only Notes With a Recording"));
    // The button has already toggled itself when clicked; setting it from the model also covers
    // changes made elsewhere, such as clearing all filters.
    m_recording->setChecked(m_model.hasRecordingOnly());
    // The menus show each value's label and symbol.
    for (QAction* a : m_scope->menu()->actions())
        a->setIcon(IconRegistry::icon(SearchFilters::icon(SearchScope(a->data().toInt())), primaryLabel(scheme)));
    for (QAction* a : m_date->menu()->actions())
        a->setIcon(IconRegistry::icon(SearchFilters::icon(SearchDateRange(a->data().toInt())), primaryLabel(scheme)));
    m_clearFilters->setVisible(m_model.hasActiveFilters());
}

// Throws away all rows and headers and makes new ones from the model's results. Layout positions
// and result indices drift apart where headers come in: with two recent notes, RECENT takes
// position 0, the notes 1 and 2, COMMANDS 3, and the first command sits at 4 while its rowIndex is
// 2.
void GlobalSearchPanel::rebuildRows()
{
    // A running scroll aims at a place in the old list and would pull the new one there.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // Deleting a widget also takes it out of its layout, so afterwards the layout holds the
    // stretch alone.
    for (QWidget* w : m_rows)
        delete w;
    for (QWidget* w : m_headers)
        delete w;
    // Emptied before the early return below, because the lists now hold pointers to deleted
    // widgets that selectionMoved() and restyle() would follow.
    m_rows.clear();
    m_headers.clear();
    const auto& results = m_model.computedResults();
    if (results.empty()) {
        m_results->setCurrentIndex(1);
        return;
    }
    m_results->setCurrentIndex(0);
    // Made once, so all rows measure their dates against the same moment.
    const DateFormattingContext dates { m_model.now(), m_model.locale(), m_model.timeZone() };
    const ColorScheme scheme = currentColorScheme();
    int at = 0;
    for (int i = 0; i < int(results.size()); ++i) {
        // The model decides where a header goes; here it is placed just before the row it belongs
        // to.
        if (const auto header = m_model.headerAbove(i)) {
            auto* label = new QLabel(*header, m_rowsHost);
            label->setObjectName(QStringLiteral("search.header"));
            label->setTextFormat(Qt::PlainText);
            label->setFont(uiFont(11, QFont::DemiBold));
            label->setContentsMargins(16, 8, 16, 4);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(css(secondaryLabel(scheme))));
            m_rowsLayout->insertWidget(at++, label);
            m_headers.push_back(label);
        }
        // The model replaces its scores together with its results before it signals, so a row and
        // the scores passed with it come from the same run.
        auto* row = new SearchResultRow(
            results[size_t(i)], i == m_model.selectedIndex(), m_model.lastScoredResults(), dates, m_rowsHost);
        // Read back in eventFilter() to tell which result was clicked.
        row->setProperty("rowIndex", i);
        row->installEventFilter(this);
        m_rowsLayout->insertWidget(at++, row);
        m_rows.push_back(row);
    }
    m_scroll->verticalScrollBar()->setValue(0);
    // With the first row selected the list stays at the top, header included. Any later selection
    // is brought into view without animation, as there is no earlier position to move from.
    if (m_model.selectedIndex() > 0)
        scrollToCentre(m_model.selectedIndex(), false);
}

// Every row is told, so the old highlight goes away without keeping track of which row had it.
void GlobalSearchPanel::selectionMoved(int index)
{
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rows[size_t(i)]->setSelected(i == index);
    scrollToCentre(index, true);
}

// Aims to put the row's middle at the middle of the viewport, within the scroll bar's range. A row
// centred at 600 in a viewport 300 high gives 450; one centred at 100 gives -50, which is clamped
// to the top.
void GlobalSearchPanel::scrollToCentre(int index, bool animated)
{
    // The selection can change while no row is shown, for example when new text resets it to 0
    // over an empty list.
    if (index < 0 || index >= int(m_rows.size()))
        return;
    // Rows inserted a moment ago have no final geometry until the layout has run, and the target
    // is computed from that geometry.
    m_rowsHost->layout()->activate();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const QWidget* row = m_rows[size_t(index)];
    const int target
        = std::clamp(row->geometry().center().y() - m_scroll->viewport()->height() / 2, bar->minimum(), bar->maximum());
    // Two animations on the same scroll bar would fight over its value, and a jump would be undone
    // by one still running.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    if (!animated) {
        bar->setValue(target);
        return;
    }
    m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation->setDuration(100);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // No start value is set, so the movement begins wherever the bar is now. Holding an arrow key
    // therefore glides on from the middle of the previous step instead of jumping.
    m_scrollAnimation->setEndValue(target);
    // The animation deletes itself once it stops; m_scrollAnimation is a QPointer, so it turns
    // null rather than dangling.
    m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

QStringList GlobalSearchPanel::headers() const
{
    QStringList out;
    for (const QLabel* h : m_headers)
        out << h->text();
    return out;
}

bool GlobalSearchPanel::showsEmptyState() const { return m_results->currentIndex() == 1; }
QString GlobalSearchPanel::emptyStateText() const { return m_emptyText->text(); }
QString GlobalSearchPanel::footerText() const { return m_footerText->text(); }

// Serves two kinds of objects: the search field for its keys and the result rows for clicks.
// Returning true ends the event here, so the line edit does not act on a key the palette has used;
// other keys go on to it and are typed as usual.
bool GlobalSearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            m_model.moveUp();
            return true;
        case Qt::Key_Down:
            m_model.moveDown();
            return true;
        case Qt::Key_Escape:
            m_model.dismiss();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_model.activateSelection();
            return true;
        default:
            break;
        }
    }
    // A click counts on release, and only with the pointer still over the row, so a press can be
    // called off by dragging away.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* row = qobject_cast<SearchResultRow*>(watched);
        if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
            // Activation closes the palette and runs a callback, so the row is not touched again
            // after this call.
            m_model.selectAndActivate(row->property("rowIndex").toInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GlobalSearchPanel::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of 0.25 is half the width of the 0.5 pen, which keeps the whole outline inside the
    // widget instead of cutting off its outer half.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    // The regular material, opaque: text behind it would show through.
    const QColor material = scheme == ColorScheme::dark ? QColor(40, 40, 44) : QColor(250, 250, 252);
    // Filled before the outline is drawn, since the fill would otherwise cover the inner half of
    // the line.
    p.fillPath(shape, material);
    p.setPen(QPen(withOpacity(primaryLabel(scheme), 0.1), 0.5));
    p.drawPath(shape);
}

// Each time the card is shown the caret returns to the field, so typing works at once even if a
// filter had the focus before.
void GlobalSearchPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
}

} // namespace corvane
