/*
 * Shows the replacement rules as a list with an add row above it, and edits one in place. The view
 * model holds the state: clicks and typed text go to it, and its changed signal makes the view
 * throw away and rebuild the rows, while addRowChanged touches only the add row. Rows are
 * therefore short-lived and carry their own copy of the rule. Actions that replace the row they
 * were clicked in are queued on the model, so they run after the click handler has returned.
 */
#include "app/ui/dictation/ReplacementRulesView.h"

#include "app/look/IconRegistry.h"
#include "app/look/SystemColors.h"
#include "app/ui/dictation/DictationWidgets.h"
#include "core/util/Localized.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace corvane {

using namespace DictationWidgets;

namespace {

// Plain text keeps a rule containing markup characters from being rendered as rich text. The
// colour is set in the label's own palette, so it does not follow later palette changes.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The style hint lets Qt pick another fixed-pitch font where no family of that name exists.
QFont monospaced(QFont::Weight weight)
{
    QFont font = systemFont(13, weight);
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

// Lays out one rule for reading, with the look decided by RuleRowModel::describe. Colours are
// taken from the palette here and stay until the list is next rebuilt. The click handlers capture
// the rule by value and the model by reference, so the model must outlive the row.
RuleRow::RuleRow(ReplacementRulesViewModel& model, DictationReplacementRule rule, QWidget* parent)
    : QWidget(parent)
{
    const RuleRowModel row = RuleRowModel::describe(rule);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);
    auto* check = new QToolButton(this);
    check->setAutoRaise(true);
    check->setIconSize(QSize(16, 16));
    check->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    check->setIcon(IconRegistry::icon(row.checkSymbol, row.enabled ? SystemColors::blue() : labelColor(this, 4)));
    check->setAccessibleName(row.enabled ? localized("Enabled") : localized("Disabled"));
    // This call runs inside the click. If it leads to a rebuild, the row is discarded while its
    // handler is still running, and stays alive only because discardRows defers the deletion.
    connect(check, &QToolButton::clicked, this, [&model, rule] { model.toggleRule(rule); });
    layout->addWidget(check);

    // A disabled rule is drawn one level paler. The right-hand text of a rule with deletes set
    // uses level 3 either way.
    const int level = row.enabled ? 1 : 2;
    layout->addWidget(textLabel(row.from, monospaced(QFont::Medium), labelColor(this, level), this));
    layout->addWidget(symbolLabel(QStringLiteral("arrow.right"), labelColor(this, 3), 10, this));
    layout->addWidget(textLabel(row.to, monospaced(QFont::Normal), labelColor(this, row.deletes ? 3 : level), this));
    layout->addStretch();
    for (const QString& badge : row.badges) {
        auto* label = textLabel(
            badge, systemFont(badge == QLatin1String("Aa") ? 9 : 11, QFont::Bold), labelColor(this, 2), this);
        label->setContentsMargins(5, 2, 5, 2);
        label->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.18); border-radius: 3px;"));
        layout->addWidget(label);
    }
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    auto* edit = circleButton(QStringLiteral("pencil"), labelColor(this, 2), localized("Edit rule"), m_buttons);
    auto* remove = circleButton(QStringLiteral("trash"), SystemColors::withOpacity(SystemColors::red(), 0.8),
        localized("Delete rule"), m_buttons);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    layout->addWidget(m_buttons);
    m_buttons->setVisible(false);
    // The list is rebuilt by these; they run once the click is over.
    connect(edit, &QToolButton::clicked, this, [&model, rule] {
        QMetaObject::invokeMethod(
            &model, [&model, rule] { model.editRule(rule); }, Qt::QueuedConnection);
    });
    connect(remove, &QToolButton::clicked, this, [&model, rule] {
        QMetaObject::invokeMethod(
            &model, [&model, rule] { model.deleteRule(rule); }, Qt::QueuedConnection);
    });
}

// The flag drives the background in paintEvent and the same value shows the buttons, so both
// change here together. The flag is no widget property, hence the explicit update.
void RuleRow::setHovering(bool hovering)
{
    m_isHovering = hovering;
    m_buttons->setVisible(hovering);
    update();
}

void RuleRow::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

// Moving onto one of the row's buttons does not end up here, since Qt keeps a parent entered while
// the pointer is over its child. The buttons therefore stay visible while being aimed at.
void RuleRow::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

// Without hovering nothing is painted and the list's background shows through. The fill is the
// text colour at 4 percent, so it darkens a light theme and lightens a dark one.
void RuleRow::paintEvent(QPaintEvent*)
{
    if (!m_isHovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.04f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// Fills the fields from the rule and keeps a copy of it as the base for draft. Nothing reaches the
// model while the user types; only Save hands over the edited values, and Cancel leaves them
// behind with the row.
EditableRuleRow::EditableRuleRow(
    ReplacementRulesViewModel& model, const DictationReplacementRule& rule, QWidget* parent)
    : QWidget(parent)
    , m_rule(rule)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    m_from = new QLineEdit(rule.from, this);
    m_from->setPlaceholderText(localized("Find..."));
    m_to = new QLineEdit(rule.to, this);
    m_to->setPlaceholderText(localized("Replace..."));
    fields->addWidget(m_from, 1);
    fields->addWidget(symbolLabel(QStringLiteral("arrow.right"), labelColor(this, 3), 12, this));
    fields->addWidget(m_to, 1);
    layout->addLayout(fields);
    auto* options = new QHBoxLayout;
    options->setSpacing(16);
    m_caseSensitive = new QCheckBox(localized("Case sensitive"), this);
    m_caseSensitive->setChecked(rule.caseSensitive);
    m_caseSensitive->setFont(systemFont(11));
    m_wholeWord = new QCheckBox(localized("Whole word"), this);
    m_wholeWord->setChecked(rule.wholeWord);
    m_wholeWord->setFont(systemFont(11));
    options->addWidget(m_caseSensitive);
    options->addWidget(m_wholeWord);
    options->addStretch();
    auto* cancel = new QPushButton(localized("Cancel"), this);
    cancel->setFlat(true);
    cancel->setFont(systemFont(12));
    m_save = new QPushButton(localized("Save"), this);
    m_save->setDefault(true);
    m_save->setFont(systemFont(12, QFont::Medium));
    options->addWidget(cancel);
    options->addWidget(m_save);
    layout->addLayout(options);
    // Only the find field is watched, so canSave may depend on nothing else that can be edited
    // here. If it comes to depend on the replacement or a check box, that control needs a
    // connection too.
    connect(m_from, &QLineEdit::textChanged, this, [this] { m_save->setEnabled(draft().canSave()); });
    // The field got its text in the constructor, before the connection existed, so the first state
    // has to be set by hand.
    m_save->setEnabled(draft().canSave());
    connect(cancel, &QPushButton::clicked, this, [&model] {
        QMetaObject::invokeMethod(
            &model, [&model] { model.cancelEdit(); }, Qt::QueuedConnection);
    });
    connect(m_save, &QPushButton::clicked, this, [this, &model] {
        // The fields are read during the click, because the row and its fields may be gone when
        // the queued call runs.
        const EditableRule edited = draft();
        QMetaObject::invokeMethod(
            &model, [&model, edited] { model.saveEdit(edited); }, Qt::QueuedConnection);
    });
}

// Starts from the original rule, so whatever EditableRule::of takes over besides the four values
// set here is kept. The texts are taken as typed, without trimming.
EditableRule EditableRuleRow::draft() const
{
    EditableRule edited = EditableRule::of(m_rule);
    edited.from = m_from->text();
    edited.to = m_to->text();
    edited.caseSensitive = m_caseSensitive->isChecked();
    edited.wholeWord = m_wholeWord->isChecked();
    return edited;
}

void EditableRuleRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SystemColors::withOpacity(SystemColors::blue(), 0.2), 1));
    painter.setBrush(SystemColors::withOpacity(SystemColors::blue(), 0.05));
    // The half-pixel inset keeps the 1-pixel outline inside the widget: at a width of 100 its
    // centre runs from 0.5 to 99.5, and the stroke covers exactly 0 to 100. Without it the outer
    // half would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Builds the add row, a divider and two stacked pages, then connects the model and fills
// everything once from its present state. The model is held by reference and must outlive the
// view.
ReplacementRulesView::ReplacementRulesView(ReplacementRulesViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* add = new QVBoxLayout;
    add->setContentsMargins(16, 14, 16, 14);
    add->setSpacing(10);
    add->addWidget(textLabel(localized("Add Rule"), systemFont(12, QFont::Medium), labelColor(this, 2), this));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_newFrom = new QLineEdit(this);
    m_newFrom->setPlaceholderText(localized("Find text..."));
    m_newFrom->setFont(systemFont(13));
    m_newTo = new QLineEdit(this);
    m_newTo->setPlaceholderText(localized("Replace with..."));
    m_newTo->setFont(systemFont(13));
    m_add = new QToolButton(this);
    m_add->setAutoRaise(true);
    m_add->setIconSize(QSize(18, 18));
    m_add->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    m_add->setAccessibleName(localized("Add Rule"));
    row->addWidget(m_newFrom, 1);
    row->addWidget(symbolLabel(QStringLiteral("arrow.right"), labelColor(this, 3), 12, this));
    row->addWidget(m_newTo, 1);
    row->addWidget(m_add);
    add->addLayout(row);
    page->addLayout(add);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    page->addWidget(line);

    m_pages = new QStackedWidget(this);
    auto* scroll = new QScrollArea(m_pages);
    // A container: Tab goes to its controls, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The host widget follows the viewport's size, so rows use the full width and the trailing
    // stretch has room to fill.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(12, 8, 12, 8);
    m_list->setSpacing(4);
    scroll->setWidget(host);
    auto* empty = new QWidget(m_pages);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(16);
    emptyLayout->addStretch();
    auto* symbol = symbolLabel(QStringLiteral("arrow.left.arrow.right"), labelColor(this, 2), 40, empty);
    emptyLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title
        = textLabel(localized("No replacement rules"), systemFont(15, QFont::Medium), labelColor(this, 2), empty);
    title->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(title);
    auto* hint
        = textLabel(localized("Add rules to automatically fix common\ntranscription mistakes or expand abbreviations."),
            systemFont(13), labelColor(this, 3), empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch();
    // The order matters: rebuild selects the list as page 0 and the empty notice as page 1.
    m_pages->addWidget(scroll);
    m_pages->addWidget(empty);
    page->addWidget(m_pages, 1);

    connect(m_newFrom, &QLineEdit::textChanged, &m_model, &ReplacementRulesViewModel::setNewFrom);
    connect(m_newTo, &QLineEdit::textChanged, &m_model, &ReplacementRulesViewModel::setNewTo);
    connect(m_add, &QToolButton::clicked, &m_model, &ReplacementRulesViewModel::addRule);
    connect(&m_model, &ReplacementRulesViewModel::changed, this, &ReplacementRulesView::rebuild);
    connect(&m_model, &ReplacementRulesViewModel::addRowChanged, this, &ReplacementRulesView::updateAddRow);
    // The signals report only later changes, so what the model already holds is brought in by
    // these two calls.
    updateAddRow();
    rebuild();
}

// Copies the model's texts into the fields only where they differ, because setText moves the
// cursor to the end. Typing x into the middle of "ab" gives the model "axb"; the field already
// shows that, so the cursor stays put. The list is left alone, and with it any half-typed edit in
// an open row.
void ReplacementRulesView::updateAddRow()
{
    if (m_newFrom->text() != m_model.newFrom())
        m_newFrom->setText(m_model.newFrom());
    if (m_newTo->text() != m_model.newTo())
        m_newTo->setText(m_model.newTo());
    const bool canAdd = m_model.canAddRule();
    m_add->setEnabled(canAdd);
    m_add->setIcon(
        IconRegistry::icon(QStringLiteral("plus.circle.fill"), canAdd ? SystemColors::blue() : labelColor(this, 4)));
}

// Replaces all rows, whatever has changed. The rule being edited gets an editor filled from the
// stored rule, so text typed into an earlier editor does not carry over. Rows are created without
// a parent, and addWidget hands them to the list's host widget, which then owns them.
void ReplacementRulesView::rebuild()
{
    discardRows(m_list);
    const QList<DictationReplacementRule>& rules = m_model.service().rules();
    for (const DictationReplacementRule& rule : rules) {
        if (m_model.editingRuleId() == rule.id)
            m_list->addWidget(new EditableRuleRow(m_model, rule));
        else
            m_list->addWidget(new RuleRow(m_model, rule));
    }
    // Keeps a short list at the top. discardRows removes this stretch along with the rows, so it
    // does not pile up over rebuilds.
    m_list->addStretch();
    m_pages->setCurrentIndex(rules.isEmpty() ? 1 : 0);
}

} // namespace corvane
