/*
 * Shows the current summary language as a flat globe, text and chevron button, and opens a menu
 * that writes the chosen language into a setting. The menu does not talk to the button: an entry
 * sets the setting, the button's subscription hears the new value, and refresh replaces the text.
 * Size and painting both derive from that text. Filling the menu is static and needs only a
 * setting and a catalog, so other menus can offer the same entries.
 */
#include "app/ui/note/SummaryLanguageMenuButton.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace corvane {

namespace {

// The layout width and the painted text both use this font. If sizeHint and paintEvent measured
// with different fonts, the text would no longer fit the space reserved for it.
QFont summaryLanguageFont() { return uiFont(SummaryLanguageMenuButton::textSize, QFont::Medium); }

void addSummaryLanguageEntry(
    QMenu& menu, const SummaryLanguageMenuEntry& entry, SummaryLanguageMenuButton::Selection& selection)
{
    QAction* action = menu.addAction(entry.title);
    action->setCheckable(true);
    action->setChecked(entry.checked);
    // The entry belongs to a model that is local to fillMenu and is gone when the user picks, so
    // the handler keeps its own copy of the language. The setting is held by reference and has to
    // outlive the menu.
    const SpeechLanguage language = entry.language;
    QObject::connect(action, &QAction::triggered, &menu, [&selection, language] { selection.set(language); });
}

} // namespace

SummaryLanguageMenuButton::SummaryLanguageMenuButton(
    Selection& selection, const TranscriptionLanguageCatalog& catalog, QWidget* parent)
    : QAbstractButton(parent)
    , m_selection(selection)
    , m_catalog(catalog)
{
    setFont(summaryLanguageFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("summaryLanguageMenu"));
    m_subscription = m_selection.subscribe([this](const SpeechLanguage& value) { refresh(value); });
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &SummaryLanguageMenuButton::openMenuBelow);
}

SummaryLanguageMenu SummaryLanguageMenuButton::model() const
{
    return buildLanguageMenu(m_selection.value(), m_catalog);
}

void SummaryLanguageMenuButton::fillMenu(QMenu& menu, Selection& selection, const TranscriptionLanguageCatalog& catalog)
{
    const SummaryLanguageMenu model = buildLanguageMenu(selection.value(), catalog);
    addSummaryLanguageEntry(menu, model.automatic, selection);
    menu.addSeparator();
    for (const SummaryLanguageMenuEntry& entry : model.popular)
        addSummaryLanguageEntry(menu, entry, selection);
    menu.addSeparator();
    QMenu* more = menu.addMenu(model.moreTitle);
    for (const SummaryLanguageMenuEntry& entry : model.more)
        addSummaryLanguageEntry(*more, entry, selection);
}

void SummaryLanguageMenuButton::refresh(SpeechLanguage current)
{
    // Different values may give the same label; then nothing is laid out or painted again.
    const QString label = buildLanguageMenu(current, m_catalog).label;
    if (label == text())
        return;
    setText(label);
    // The size policy is fixed and sizeHint depends on the text, so without this call the layout
    // would keep the width of the old label.
    updateGeometry();
    update();
}

void SummaryLanguageMenuButton::openMenuBelow()
{
    // A closed menu deletes itself, which also clears this guarded pointer, so the branch concerns
    // a menu that still exists when the next one is opened.
    if (m_menu)
        m_menu->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, m_selection, m_catalog);
    m_menu = menu;
    // popup returns at once, so the menu has to live on the heap beyond this method. The point is
    // the button's lower left corner in screen coordinates.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize SummaryLanguageMenuButton::sizeHint() const
{
    const QFontMetricsF metrics(summaryLanguageFont());
    // A label 50 wide gives 12 + 4 + 50 + 4 + 8 = 78. Fractions are rounded up below so that the
    // last part is not cut off.
    const qreal width = globeSize + spacing + metrics.horizontalAdvance(text()) + spacing + chevronSize;
    const qreal height = std::max(globeSize, metrics.height());
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void SummaryLanguageMenuButton::paintEvent(QPaintEvent*)
{
    const QColor color = secondaryLabel(Theme::shared().colorScheme());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Icons are centred on this line: at height 14 it is 7, so the globe starts at 1 and the
    // chevron at 3.
    const qreal middle = height() / 2.0;
    qreal x = 0;
    IconRegistry::paint(
        painter, QRectF(x, middle - globeSize / 2, globeSize, globeSize), QStringLiteral("globe"), color);
    x += globeSize + spacing;
    const qreal textWidth = QFontMetricsF(summaryLanguageFont()).horizontalAdvance(text());
    painter.setFont(summaryLanguageFont());
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + spacing;
    IconRegistry::paint(
        painter, QRectF(x, middle - chevronSize / 2, chevronSize, chevronSize), QStringLiteral("chevron.up"), color);
    if (hasFocus()) {
        QPen focus(withOpacity(color, 0.6), 1, Qt::DotLine);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path; the half pixel inset keeps the whole line
        // inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

} // namespace corvane
