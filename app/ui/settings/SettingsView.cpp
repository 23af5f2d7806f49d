#include "app/ui/settings/SettingsView.h"

#include "app/look/Theme.h"
#include "app/ui/settings/SettingsPanes.h"
#include "app/ui/settings/SettingsSidebarButton.h"
#include "app/ui/settings/SettingsStyle.h"
#include "app/ui/settings/WorkspaceControlButton.h"
#include "app/ui/shell/WorkspaceViews.h"
#include "core/util/Localized.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A screen reader meets the section list as a list of its rows.
QAccessibleInterface* settingsSectionListAccessible(const QString&, QObject* object)
{
    auto* list = qobject_cast<QScrollArea*>(object);
    if (list && list->objectName() == QStringLiteral("settings.sidebar"))
        return new QAccessibleWidget(list, QAccessible::List);
    return nullptr;
}

// The section list: it takes the keyboard focus without drawing a ring,
// reports its focus to the model and turns the up and down arrows into
// moves of the selection, scrolled just far enough to show the new row.
class SettingsSectionList final : public QScrollArea {
public:
    SettingsSectionList(SettingsView& view, QWidget* parent)
        : QScrollArea(parent)
        , m_view(view)
    {
        setObjectName(QStringLiteral("settings.sidebar"));
        static const bool accessible = [] {
            QAccessible::installFactory(settingsSectionListAccessible);
            return true;
        }();
        Q_UNUSED(accessible);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_MacShowFocusRect, false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setAccessibleName(localized("Settings"));
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QScrollArea::focusInEvent(event);
        m_view.model().setSidebarHasFocus(true);
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QScrollArea::focusOutEvent(event);
        m_view.model().setSidebarHasFocus(false);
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
};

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
    m_done->setFocusPolicy(Qt::NoFocus);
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
        button->setSelected(section == shown);
        button->setAction([this, section] { m_model.selectSection(section); });
        // A click keeps the focus on the list, where the arrows act.
        button->setFocusPolicy(Qt::NoFocus);
        m_rows->addWidget(button);
        m_rowFor[section] = button;
    }
    m_rows->addStretch(1);
}

void SettingsView::showDisplayed()
{
    const SettingsSection shown = m_model.displayedSection();
    for (auto& [section, button] : m_rowFor)
        button->setSelected(section == shown);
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
