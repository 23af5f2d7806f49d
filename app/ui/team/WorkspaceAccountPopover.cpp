/*
 * Lays out the account popover and fills it from a WorkspaceAccountPopoverModel that it owns. The
 * constructor builds the lasting widgets, connects their clicks to the model's choose functions
 * and ends in refresh(). After that the model's changed signal runs refresh(), which rewrites the
 * header and the account line and has rebuildSpaces() replace the workspace rows. The small widget
 * classes at the top take their colours from the shared theme and follow its changed signal on
 * their own, so a theme change needs no refresh().
 */
#include "app/ui/team/WorkspaceAccountPopover.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/team/WorkspacePopoverActionRow.h"
#include "app/ui/team/WorkspacePopoverRow.h"
#include "core/util/Localized.h"
#include "core/util/UuidString.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace corvane {

namespace {

// One line of plain text cut with an ellipsis at whatever width it gets, in
// the primary or secondary colour of the scheme.
class PopoverLineLabel : public QLabel {
public:
    PopoverLineLabel(qreal size, QFont::Weight weight, bool secondary, QWidget* parent)
        : QLabel(parent)
        , m_secondary(secondary)
    {
        // Workspace and user names are shown as typed; QLabel's default would render a name that
        // looks like markup as rich text.
        setTextFormat(Qt::PlainText);
        setFont(uiFont(size, weight));
        // Ignored makes the layout disregard the width of the text, and the minimum of 1 overrides
        // the label's own minimum hint. Otherwise a long name would claim width, and each elided
        // text would change the size it was cut for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(1);
        // The height comes from the font, not the text, so an empty line keeps its place.
        setFixedHeight(int(std::ceil(QFontMetricsF(font()).height())));
        connect(&Theme::shared(), &Theme::changed, this, [this] { recolour(); });
        recolour();
    }

    // QLabel holds only the cut text, so the full one is kept in m_full for fullText(), for later
    // cuts and for the accessible name, which is never shortened.
    void setFullText(const QString& text)
    {
        m_full = text;
        setAccessibleName(text);
        setToolTip(QFontMetricsF(font()).horizontalAdvance(text) > width() ? text : QString());
        elide();
    }
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Each cut starts from m_full, not from the text on show, so the hidden part comes back
        // when the label grows. Setting the text here starts no resize loop, since neither
        // dimension depends on it.
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(QFontMetricsF(font()).elidedText(m_full, Qt::ElideRight, std::max(1, width()))); }
    void recolour()
    {
        const ColorScheme scheme = Theme::shared().colorScheme();
        // Works on a copy of the current palette so that only the text colour changes.
        QPalette p = palette();
        p.setColor(QPalette::WindowText, m_secondary ? secondaryLabel(scheme) : primaryLabel(scheme));
        setPalette(p);
    }

    QString m_full;
    bool m_secondary;
};

// The header's rounded square with the active space's initials.
class PopoverAvatar : public QWidget {
public:
    explicit PopoverAvatar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(int(side), int(side));
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

    void set(const QString& initials, bool team)
    {
        m_initials = initials;
        m_team = team;
        update();
    }
    const QString& initials() const { return m_initials; }
    // Worked out on each call, so it follows the theme; the popover's shownAvatarFill() reads the
    // same colour that paintEvent() uses.
    QColor fill() const
    {
        const QColor base = m_team ? systemMint(Theme::shared().colorScheme()) : Theme::shared().accentColor();
        return withOpacity(base, 0.85);
    }

    static constexpr qreal side = 36;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        WorkspacePopoverRow::paintInitialsSquare(painter, QRectF(rect()), 9, fill(), m_initials);
    }

private:
    QString m_initials;
    bool m_team = false;
};

// "Invite teammates": the symbol and the label centred on a faint rounded
// fill as wide as the popover.
class PopoverInviteButton : public QAbstractButton {
public:
    explicit PopoverInviteButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(localized("Invite teammates"));
        setAccessibleName(text());
        setToolTip(localized("Invite teammates to a workspace"));
        // Reachable by Tab as well as by a click; rebuildSpaces() starts the tab order of the rows
        // from this button.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override
    {
        // The width is only a hint, as the size policy lets the button expand to the column; the
        // height is the text plus 16.
        return QSize(200, int(std::ceil(QFontMetricsF(uiFont(13, QFont::Medium)).height() + 16)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme scheme = Theme::shared().colorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        // The outline exists only with keyboard or click focus; otherwise the fill is drawn
        // without a border.
        painter.setPen(hasFocus() ? QPen(withOpacity(Theme::shared().accentColor(), 0.7), 1.5) : QPen(Qt::NoPen));
        painter.setBrush(withOpacity(primaryLabel(scheme), isDown() ? 0.12 : 0.08));
        // The inset of 0.75 is half the 1.5 pen, so the focus outline stays wholly inside the
        // widget instead of being cut at its edge.
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
        const QFont font = uiFont(13, QFont::Medium);
        const qreal symbol = 14;
        const qreal gap = 6;
        const qreal label = QFontMetricsF(font).horizontalAdvance(text());
        // Symbol, gap and label are centred as one group. In a button 256 wide with a label of
        // 100, the group is 14 + 6 + 100 = 120 and starts at 128 - 60 = 68.
        const qreal left = bounds.center().x() - (symbol + gap + label) / 2;
        IconRegistry::paint(painter, QRectF(left, bounds.center().y() - symbol / 2, symbol, symbol),
            QStringLiteral("person.badge.plus"), primaryLabel(scheme));
        painter.setFont(font);
        painter.setPen(primaryLabel(scheme));
        // The extra 1 is slack for rounding, so the last letter is not clipped by a box of exactly
        // the measured width.
        painter.drawText(QRectF(left + symbol + gap, bounds.top(), label + 1, bounds.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The symbol at the end of the account line: shown, never a control.
class PopoverLineSymbol : public QWidget {
public:
    PopoverLineSymbol(QString symbol, QWidget* parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        setFixedSize(12, 12);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        IconRegistry::paint(painter, QRectF(rect()), m_symbol, secondaryLabel(Theme::shared().colorScheme()));
    }

private:
    QString m_symbol;
};

// The hairline between the spaces and the commands.
class PopoverDivider : public QWidget {
public:
    explicit PopoverDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), withOpacity(primaryLabel(Theme::shared().colorScheme()), 0.1));
    }
};

// The returned painter owns its copy of the initials, so it may outlive the caller's string.
// Scheme and accent are read when it paints, not when the row is made, and the colours match those
// of PopoverAvatar::fill().
WorkspacePopoverRow::IconPainter initialsIcon(QString initials, bool team)
{
    return [initials = std::move(initials), team](QPainter& painter, const QRectF& square, ColorScheme scheme) {
        const QColor base = team ? systemMint(scheme) : Theme::shared().accentColor();
        WorkspacePopoverRow::paintInitialsSquare(painter, square, 6, withOpacity(base, 0.85), initials);
    };
}

} // namespace

WorkspaceAccountPopover::WorkspaceAccountPopover(WorkspaceAccountPopoverModel::Fields fields, QWidget* parent)
    : QWidget(parent)
    , m_model(new WorkspaceAccountPopoverModel(std::move(fields), this))
{
    setObjectName(QStringLiteral("workspacePopover"));
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    m_avatar = new PopoverAvatar(this);
    header->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new PopoverLineLabel(13, QFont::Medium, false, this);
    title->setObjectName(QStringLiteral("workspacePopover.title"));
    auto* subtitle = new PopoverLineLabel(10, QFont::Normal, true, this);
    subtitle->setObjectName(QStringLiteral("workspacePopover.subtitle"));
    // The members have plain Qt types because the label and avatar classes exist only in this
    // source file. refresh() and the shown functions cast them back with static_cast, which checks
    // nothing: these pointers must keep pointing to PopoverLineLabel and PopoverAvatar objects.
    m_title = title;
    m_subtitle = subtitle;
    texts->addWidget(title);
    texts->addWidget(subtitle);
    header->addLayout(texts, 1);
    column->addLayout(header);

    auto* invite = new PopoverInviteButton(this);
    invite->setObjectName(QStringLiteral("workspacePopover.invite"));
    connect(invite, &QAbstractButton::clicked, m_model, &WorkspaceAccountPopoverModel::chooseInviteTeammates);
    m_invite = invite;
    column->addWidget(invite);

    // The account line, 2 points lower than the others.
    auto* account = new QHBoxLayout;
    account->setContentsMargins(0, 2, 0, 0);
    account->setSpacing(10);
    auto* email = new PopoverLineLabel(12, QFont::Normal, true, this);
    email->setObjectName(QStringLiteral("workspacePopover.email"));
    m_email = email;
    account->addWidget(email, 1);
    account->addWidget(new PopoverLineSymbol(QStringLiteral("arrow.left.arrow.right"), this), 0, Qt::AlignVCenter);
    column->addLayout(account);

    m_spaces = new QWidget(this);
    m_spacesColumn = new QVBoxLayout(m_spaces);
    m_spacesColumn->setContentsMargins(0, 0, 0, 0);
    m_spacesColumn->setSpacing(2);
    // Made once and kept in this column for good; rebuildSpaces() inserts the workspace rows ahead
    // of it.
    m_addWorkspace = new WorkspacePopoverActionRow(localized("sidebar.add_workspace", "Add workspace"),
        localized("sidebar.create_shared_team_space", "Create a shared team space"), QStringLiteral("plus"), m_spaces);
    m_addWorkspace->setObjectName(QStringLiteral("workspacePopover.addWorkspace"));
    connect(m_addWorkspace, &QAbstractButton::clicked, m_model, &WorkspaceAccountPopoverModel::chooseAddWorkspace);
    m_spacesColumn->addWidget(m_addWorkspace);
    column->addWidget(m_spaces);

    // The commands.
    auto* commands = new QVBoxLayout;
    commands->setSpacing(2);
    commands->addSpacing(3);
    commands->addWidget(new PopoverDivider(this));
    commands->addSpacing(3);
    // One entry per command: translation key, English text, symbol, object name suffix, the member
    // that receives the row, and the model function its click runs. The order here is the order on
    // screen.
    const struct {
        const char* key;
        const char* english;
        const char* symbol;
        const char* name;
        WorkspacePopoverActionRow** row;
        void (WorkspaceAccountPopoverModel::*choose)();
    } rows[] = {
        { "sidebar.manage_templates", "Manage templates", "square.grid.2x2", "templates", &m_templates,
            &WorkspaceAccountPopoverModel::chooseManageTemplates },
        { "sidebar.help_center", "Help center", "questionmark.circle", "helpCenter", &m_helpCenter,
            &WorkspaceAccountPopoverModel::chooseHelpCenter },
        { "sidebar.settings", "Settings", "gearshape", "settings", &m_settings,
            &WorkspaceAccountPopoverModel::chooseSettings },
    };
    for (const auto& r : rows) {
        // The std::nullopt stands where the add-workspace row passes its second line; these
        // commands have none.
        auto* row = new WorkspacePopoverActionRow(
            localized(r.key, r.english), std::nullopt, QString::fromLatin1(r.symbol), this);
        row->setObjectName(QStringLiteral("workspacePopover.") + QLatin1String(r.name));
        connect(row, &QAbstractButton::clicked, m_model, r.choose);
        commands->addWidget(row);
        *r.row = row;
    }
    column->addLayout(commands);

    connect(m_model, &WorkspaceAccountPopoverModel::changed, this, &WorkspaceAccountPopover::refresh);
    // Needs every widget above to exist, so it comes last; without it the popover would stay empty
    // until the store first changed.
    refresh();
}

QString WorkspaceAccountPopover::shownTitle() const { return static_cast<PopoverLineLabel*>(m_title)->fullText(); }

QString WorkspaceAccountPopover::shownSubtitle() const
{
    return static_cast<PopoverLineLabel*>(m_subtitle)->fullText();
}

QString WorkspaceAccountPopover::shownAvatarInitials() const
{
    return static_cast<PopoverAvatar*>(m_avatar)->initials();
}

QColor WorkspaceAccountPopover::shownAvatarFill() const { return static_cast<PopoverAvatar*>(m_avatar)->fill(); }

void WorkspaceAccountPopover::keyPressEvent(QKeyEvent* event)
{
    // Only a bare Escape is taken, and only when there is something to call; other keys, or Escape
    // without an onDismiss, go on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_model->fields().onDismiss) {
        // The callback may destroy this popover and with it the model that holds the function.
        // Running a copy keeps the function alive to its end, and the return avoids touching the
        // object afterwards.
        const auto dismiss = m_model->fields().onDismiss;
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reads everything afresh from the model, whichever store signal caused it. With teams off, the
// invite button and the spaces are hidden and rebuildSpaces() leaves no rows.
void WorkspaceAccountPopover::refresh()
{
    const WorkspaceAccountPopoverModel& model = *m_model;
    const bool teams = model.fields().teamsEnabled;
    static_cast<PopoverAvatar*>(m_avatar)->set(model.avatarInitials(), model.activeTeamWorkspace().has_value());
    static_cast<PopoverLineLabel*>(m_title)->setFullText(model.headerTitle());
    static_cast<PopoverLineLabel*>(m_subtitle)->setFullText(model.headerSubtitle());
    static_cast<PopoverLineLabel*>(m_email)->setFullText(model.fields().userEmail);
    m_invite->setVisible(teams);
    m_spaces->setVisible(teams);
    rebuildSpaces();
}

// Whether one of the old rows has the focus is noted before they are hidden, because hiding a
// focused widget moves the focus elsewhere. The add-workspace row is left out of that test: it
// survives the rebuild and keeps its focus.
void WorkspaceAccountPopover::rebuildSpaces()
{
    // The rows hold their selection and icon: made anew on every change. A
    // click on a row changes the store from inside the row's own handler, so
    // the old rows go on the next turn.
    const bool hadFocus = m_spaces->isAncestorOf(focusWidget()) && focusWidget() != m_addWorkspace;
    for (WorkspacePopoverRow* row : std::as_const(m_spaceRows)) {
        m_spacesColumn->removeWidget(row);
        // Until the deferred deletion runs, the old row is still a child of m_spaces. Outside the
        // layout but visible, it would be drawn over the new rows.
        row->hide();
        row->deleteLater();
    }
    // Emptied before the teams test, so spaceRows() never hands out rows that await deletion.
    m_spaceRows.clear();
    const WorkspaceAccountPopoverModel& model = *m_model;
    if (!model.fields().teamsEnabled)
        return;
    // The personal row is always first, so the list is not empty from here on.
    auto* personal = new WorkspacePopoverRow(model.fields().userName, localized("sidebar.personal", "Personal"),
        initialsIcon(WorkspaceAccountPopoverModel::initials(model.fields().userInitials), false),
        model.personalSelected(), m_spaces);
    personal->setObjectName(QStringLiteral("workspacePopover.personal"));
    connect(personal, &QAbstractButton::clicked, m_model, &WorkspaceAccountPopoverModel::choosePersonal);
    m_spaceRows.append(personal);
    for (const auto& w : model.listedTeamWorkspaces()) {
        auto* row = new WorkspacePopoverRow(w.name, localized("sidebar.team_workspace", "Team workspace"),
            initialsIcon(WorkspaceAccountPopoverModel::initials(w.name), true), model.isSelected(w.id), m_spaces);
        row->setObjectName(QStringLiteral("workspacePopover.team.") + uuidString(w.id));
        // A copy, because w refers to an element of a temporary list that is gone when the click
        // comes.
        const QUuid id = w.id;
        connect(row, &QAbstractButton::clicked, m_model, [this, id] { m_model->chooseTeamWorkspace(id); });
        m_spaceRows.append(row);
    }
    // Before the add-workspace row, in list order; Tab follows the same order.
    QWidget* previous = m_invite;
    // The old rows have left the layout, so index i counts from the top. With two teams the new
    // rows take 0, 1 and 2, and the add-workspace row moves to 3.
    for (int i = 0; i < m_spaceRows.size(); ++i) {
        m_spacesColumn->insertWidget(i, m_spaceRows[i]);
        setTabOrder(previous, m_spaceRows[i]);
        previous = m_spaceRows[i];
    }
    // Closes the chain: invite button, personal row, teams, add-workspace row. It has to be set
    // again on each rebuild because the new rows are not part of the old chain.
    setTabOrder(previous, m_addWorkspace);
    // The row that had the focus no longer exists, so the focus goes to the personal row,
    // whichever row held it before.
    if (hadFocus)
        m_spaceRows.front()->setFocus();
}

} // namespace corvane
