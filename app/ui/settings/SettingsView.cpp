#include "app/ui/settings/SettingsView.h"

#include "app/look/Theme.h"
#include "app/ui/settings/SettingsPanes.h"
#include "app/ui/settings/SettingsSidebarButton.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/shell/FocusRing.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/util/Localized.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using SettingsUI::SettingsSidebarButton;

class SettingsSectionList;

// A screen reader meets the section list as a list of its rows, the shown
// section's row selected and, while the list has the focus, focused: the
// arrows move both, as in the library's lists.
class SectionListAccessible final : public QAccessibleWidget {
public:
    explicit SectionListAccessible(SettingsSectionList* list);

    int childCount() const override { return int(rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<SettingsSidebarButton*> all = rows();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(rows().indexOf(qobject_cast<SettingsSidebarButton*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (SettingsSidebarButton* row : rows())
            if (QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(row);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override;

private:
    QList<SettingsSidebarButton*> rows() const;
};

// One row of the section list.
class SectionRowAccessible final : public QAccessibleWidget {
public:
    explicit SectionRowAccessible(SettingsSidebarButton* row)
        : QAccessibleWidget(row, QAccessible::ListItem)
    {
    }

    QAccessibleInterface* parent() const override
    {
        for (QWidget* w = widget()->parentWidget(); w; w = w->parentWidget())
            if (w->objectName() == QStringLiteral("settings.sidebar"))
                return QAccessible::queryAccessibleInterface(w);
        return QAccessibleWidget::parent();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.focusable = true;
        s.selected = row()->isSelected();
        const QAccessibleInterface* list = parent();
        s.focused = s.selected && list && list->object() && static_cast<QWidget*>(list->object())->hasFocus();
        return s;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            row()->click();
    }

    // Ours in place of the one every sidebar row gets.
    static void attach(SettingsSidebarButton* row)
    {
        QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(row);
        if (dynamic_cast<SectionRowAccessible*>(existing))
            return;
        if (existing)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::registerAccessibleInterface(new SectionRowAccessible(row));
    }

private:
    SettingsSidebarButton* row() const { return static_cast<SettingsSidebarButton*>(widget()); }
};

// The section list: it takes the keyboard focus, draws its ring round the
// shown section's row, reports its focus to the model and turns the up and
// down arrows into moves of the selection, scrolled just far enough to show
// the new row.
class SettingsSectionList final : public QScrollArea {
public:
    SettingsSectionList(SettingsView& view, QWidget* parent)
        : QScrollArea(parent)
        , m_view(view)
    {
        setObjectName(QStringLiteral("settings.sidebar"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setAccessibleName(localized("Settings"));
        FocusRing::track(this);
        QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(this);
        if (existing)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        QAccessible::registerAccessibleInterface(new SectionListAccessible(this));
    }

    QList<SettingsSidebarButton*> rows() const
    {
        QList<SettingsSidebarButton*> out;
        for (SettingsSection section : m_view.model().visibleSections())
            if (SettingsSidebarButton* row = m_view.row(section))
                out << row;
        return out;
    }

    SettingsSidebarButton* currentRow() const { return m_view.row(m_view.model().displayedSection()); }

    // The ring on the current row, and the reader told which row that is.
    void showCurrent()
    {
        SettingsSidebarButton* current = currentRow();
        for (SettingsSidebarButton* row : rows())
            row->setShowsListFocus(row == current && FocusRing::shows(this));
        if (!current || !hasFocus() || current == m_announced)
            return;
        m_announced = current;
        if (!QAccessible::isActive())
            return;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(current);
        if (!list || !row)
            return;
        QAccessibleEvent focus(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        // The row tells of its own selected state; the list that its
        // selection changed.
        QAccessibleEvent selection(row, QAccessible::Selection);
        QAccessible::updateAccessibility(&selection);
        QAccessibleEvent within(list, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&within);
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QScrollArea::focusInEvent(event);
        m_view.model().setSidebarHasFocus(true);
        // After the list's own focus event, so the reader ends on the row.
        QTimer::singleShot(0, this, [this] {
            m_announced = nullptr;
            showCurrent();
        });
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QScrollArea::focusOutEvent(event);
        m_announced = nullptr;
        m_view.model().setSidebarHasFocus(false);
        showCurrent();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        using Move = SettingsWindowModel::MoveDirection;
        std::optional<Move> move;
        switch (event->key()) {
        case Qt::Key_Up:
            move = Move::up;
            break;
        case Qt::Key_Down:
            move = Move::down;
            break;
        case Qt::Key_Left:
            move = Move::left;
            break;
        case Qt::Key_Right:
            move = Move::right;
            break;
        default:
            // Return and the rest go on to the window.
            event->ignore();
            return;
        }
        event->accept();
        if (const auto moved = m_view.model().moveSelection(*move))
            if (QWidget* row = m_view.row(*moved))
                ensureWidgetVisible(row, 0, 0);
    }

private:
    SettingsView& m_view;
    QPointer<SettingsSidebarButton> m_announced;
};

SectionListAccessible::SectionListAccessible(SettingsSectionList* list)
    : QAccessibleWidget(list, QAccessible::List)
{
}

QList<SettingsSidebarButton*> SectionListAccessible::rows() const
{
    return static_cast<SettingsSectionList*>(widget())->rows();
}

QAccessibleInterface* SectionListAccessible::focusChild() const
{
    auto* list = static_cast<SettingsSectionList*>(widget());
    SettingsSidebarButton* current = list->currentRow();
    return list->hasFocus() && current ? QAccessible::queryAccessibleInterface(current) : nullptr;
}

} // namespace

SettingsView::SettingsView(SettingsEnvironment environment, TeamsFeatureFlag& teams,
    std::optional<SettingsSection> requested, QWidget* parent, SettingsPaneHost::Factories factories)
    : QDialog(parent)
    , m_model(teams, requested)
{
    using namespace SettingsUI;
    setObjectName(QStringLiteral("settings.window"));
    setWindowTitle(localized("Settings"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(windowWidth, windowHeight);
    setSizeGripEnabled(false);
    // A window of one size offers no maximise button.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
        & ~(Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint));

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("settings.split"));
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    root->addWidget(split);

    // Sidebar column: the list over the sidebar's backdrop.
    auto* column = new QWidget(split);
    column->setObjectName(QStringLiteral("settings.sidebarColumn"));
    column->setMinimumWidth(sidebarMinimum);
    column->setMaximumWidth(sidebarMaximum);
    auto* backdrop = new WorkspaceSidebarBackdrop(column);
    backdrop->setObjectName(QStringLiteral("settings.sidebarBackdrop"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new SettingsSectionList(*this, column);
    m_list->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget(m_list);
    m_rowsHost->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(listInset, listInset, listInset, listInset);
    m_rows->setSpacing(rowSpacing);
    m_list->setWidget(m_rowsHost);
    columnLayout->addWidget(m_list);
    // The backdrop fills the column behind the list, whatever its size.
    backdrop->lower();
    m_sidebarColumn = column;
    m_backdrop = backdrop;
    column->installEventFilter(this);

    // Detail column: the bar with "Done" over the pane.
    auto* detail = new QWidget(split);
    detail->setObjectName(QStringLiteral("settings.detail"));
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    auto* bar = new QWidget(detail);
    bar->setObjectName(QStringLiteral("settings.toolbar"));
    applyWorkspaceToolbarMaterial(bar);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    barLayout->addStretch(1);
    m_done = new WorkspaceControlButton(localized("Done"), WorkspaceControlButtonStyle::Variant::primary, bar);
    m_done->setObjectName(QStringLiteral("settings.done"));
    // No Tab stop: Return and Escape close the window from anywhere, which a
    // reader is told instead.
    m_done->setFocusPolicy(Qt::NoFocus);
    m_done->setAccessibleDescription(localized("Return or Escape closes Settings"));
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    barLayout->addWidget(m_done);
    detailLayout->addWidget(bar);
    m_host = new SettingsPaneHost(
        environment, factories.empty() ? SettingsPanes::factories() : std::move(factories), detail);
    detailLayout->addWidget(m_host, 1);

    split->addWidget(column);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    split->setSizes({ sidebarWidth(), windowWidth - sidebarWidth() });

    // Tab from the section list reaches a pane's control without passing
    // the pane's scroll area, which would bring it into view: done here.
    // Cut with this class: a focused child going after it moves the focus.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !m_host->isAncestorOf(now))
            return;
        for (QWidget* w = now->parentWidget(); w && w != m_host; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(now);
                return;
            }
    });
    connect(&m_model, &SettingsWindowModel::visibleSectionsChanged, this, &SettingsView::rebuildRows);
    connect(&m_model, &SettingsWindowModel::displayedSectionChanged, this, &SettingsView::showDisplayed);
    connect(&m_model, &SettingsWindowModel::sidebarHasFocusChanged, this, [this](bool focused) {
        if (focused && !m_list->hasFocus())
            m_list->setFocus(Qt::OtherFocusReason);
    });
    rebuildRows();
    // The shown section is drawn from the first paint on, before the repair.
    showDisplayed();

    repaintBackground();
    connect(&Theme::shared(), &Theme::changed, this, &SettingsView::repaintBackground);
}

int SettingsView::sidebarWidth()
{
    qreal widest = 0;
    for (SettingsSection section : allCases<SettingsSection>())
        widest = std::max(widest, SettingsUI::SettingsSidebarItem { section, true }.sizeHint().width());
    const int needed = int(std::ceil(widest + 2 * SidebarRowSurface::horizontalPadding + 2 * listInset));
    return std::clamp(needed, sidebarIdeal, sidebarMaximum);
}

SettingsUI::SettingsSidebarButton* SettingsView::row(SettingsSection section) const
{
    const auto it = m_rowFor.find(section);
    return it == m_rowFor.end() ? nullptr : it->second;
}

void SettingsView::rebuildRows()
{
    using SettingsUI::SettingsSidebarButton;
    for (auto& [section, button] : m_rowFor)
        delete button;
    m_rowFor.clear();
    while (QLayoutItem* item = m_rows->takeAt(0))
        delete item;
    const SettingsSection shown = m_model.displayedSection();
    for (SettingsSection section : m_model.visibleSections()) {
        auto* button = new SettingsSidebarButton(section, m_rowsHost);
        SectionRowAccessible::attach(button);
        button->setSelected(section == shown);
        button->setAction([this, section] { m_model.selectSection(section); });
        // A click keeps the focus on the list, where the arrows act.
        button->setFocusPolicy(Qt::NoFocus);
        m_rows->addWidget(button);
        m_rowFor[section] = button;
    }
    m_rows->addStretch(1);
    static_cast<SettingsSectionList*>(m_list)->showCurrent();
    if (QAccessible::isActive()) {
        QAccessibleEvent reorder(m_list, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
}

void SettingsView::showDisplayed()
{
    const SettingsSection shown = m_model.displayedSection();
    for (auto& [section, button] : m_rowFor)
        button->setSelected(section == shown);
    static_cast<SettingsSectionList*>(m_list)->showCurrent();
    m_host->show(shown);
}

void SettingsView::repaintBackground()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, SettingsUI::SettingsStyle::paneBackground(Theme::shared().colorScheme()));
    setPalette(p);
    setAutoFillBackground(true);
    update();
}

SettingsView::~SettingsView()
{
    // Qt removes the children once this class is gone, and the list losing
    // its focus on the way tells the model: they go while the model lives.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void SettingsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_model.ensureVisibleSelection();
    }
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sidebarColumn && event->type() == QEvent::Resize)
        m_backdrop->setGeometry(m_sidebarColumn->rect());
    return QDialog::eventFilter(watched, event);
}

bool SettingsView::textEditorHasFocus() const
{
    QWidget* focus = focusWidget();
    if (!focus || !m_host->isAncestorOf(focus))
        return false;
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)
        || qobject_cast<QAbstractSpinBox*>(focus);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && event->modifiers() == Qt::NoModifier) {
        // A pane's text field keeps its Return: it may confirm an entry.
        if (textEditorHasFocus()) {
            event->accept();
            return;
        }
        m_done->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace corvane
