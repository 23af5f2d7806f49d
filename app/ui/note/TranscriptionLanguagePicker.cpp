/*
 * Turns a search text, a provider and the current default language into a flat list of items, and
 * shows that list in a popup. The search text lives in the RecordingWidgetView: typing writes it
 * there, and rebuild() reads it back together with the settings, asks items() for the lines and
 * makes one widget per line. A change in the settings runs rebuild() too. Choosing a row writes
 * the language to the settings and tells the widget to close the popover, and hiding the popup
 * tells it the same.
 */
#include "app/ui/note/TranscriptionLanguagePicker.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/session/RootStore.h"
#include "app/settings/TranscriptionSettings.h"
#include "app/ui/note/RecordingWidgetView.h"
#include "core/util/Localized.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>

namespace corvane {

namespace {

// Narrower than QString::trimmed(): only a space or a tab counts, so a no-break space stays part
// of the term.
bool isQueryBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// One language: its icon, name and, when chosen, a check mark.
class LanguageRow final : public QAbstractButton {
public:
    LanguageRow(const LanguagePickerItem& item, QWidget* parent)
        : QAbstractButton(parent)
        , m_item(item)
    {
        setText(displayName(item.language));
        setCursor(Qt::PointingHandCursor);
        // Has to follow setText(), because it reads the text back from the button.
        setAccessibleName(text());
        // The check mark comes from the item, not from the button's checked state, so a click
        // changes the look only once rebuild() has made new rows.
        setCheckable(false);
        setObjectName(QStringLiteral("language.") + toRaw(item.language));
    }

    // The 8 matches the list's left and right margins of 4, and the 14 is the padding of 7 above
    // and below that paintEvent() takes off again. With a font no taller than 24 a row is 232 wide
    // and 38 high.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(uiFont(13));
        return QSizeF(TranscriptionLanguagePickerPopup::popupWidth - 8, std::max(metrics.height(), 24.0) + 14).toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Read at each paint, so a row repainted after a theme change takes the new colours.
        const ColorScheme scheme = Theme::shared().colorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(bounds, 6, 6);
        if (m_item.selected)
            painter.fillPath(shape, withOpacity(primaryLabel(scheme), 0.07));
        else if (underMouse())
            painter.fillPath(shape, withOpacity(primaryLabel(scheme), 0.04));
        const QRectF content = bounds.adjusted(12, 7, -12, -7);
        const QString symbol = m_item.language == SpeechLanguage::automatic ? QStringLiteral("globe")
                                                                            : QStringLiteral("character.bubble");
        IconRegistry::paint(painter, QRectF(content.left() + 5, content.center().y() - 7, 14, 14), symbol,
            RecordingWidgetView::accentBlue(scheme));
        // The right edge of the space left for the name. A check mark takes 22 of it, 12 for
        // itself and 10 as a gap. In a row 232 wide the content runs from 12 to 220, which leaves
        // 174 for the name, or 152 when selected.
        qreal right = content.right();
        if (m_item.selected) {
            IconRegistry::paint(painter, QRectF(right - 12, content.center().y() - 6, 12, 12),
                QStringLiteral("checkmark"), primaryLabel(scheme));
            right -= 22;
        }
        painter.setFont(uiFont(13));
        painter.setPen(primaryLabel(scheme));
        const QRectF textRect(content.left() + 34, content.top(), right - content.left() - 34, content.height());
        // The full name stays in text(), and only the drawn copy is shortened, so accessibility
        // still gets all of it.
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
    }

private:
    // A copy, because rebuild() replaces m_items while the old rows still wait for their deletion.
    LanguagePickerItem m_item;
};

// A plain frame line is drawn in the foreground colour, which is why the style sheet sets color
// and not a background.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    return line;
}

} // namespace

// For two spaces, "de" and a tab, begin stops at 2 and end at 4, so mid(2, 2) gives "de". With
// blanks alone begin runs up to end, the second loop does nothing and the result is empty.
QString TranscriptionLanguagePicker::searchTerm(const QString& searchText)
{
    qsizetype begin = 0;
    qsizetype end = searchText.size();
    while (begin < end && isQueryBlank(searchText[begin]))
        ++begin;
    while (end > begin && isQueryBlank(searchText[end - 1]))
        --end;
    return searchText.mid(begin, end - begin);
}

// An empty term matches every language, which is how items() gets the whole popular list when
// nothing is searched. Otherwise the term may sit anywhere in the name or the code.
bool TranscriptionLanguagePicker::matches(SpeechLanguage language, const QString& term)
{
    if (term.isEmpty())
        return true;
    return displayName(language).contains(term, Qt::CaseInsensitive)
        || toRaw(language).contains(term, Qt::CaseInsensitive);
}

// Three cases follow from the text. Empty: the automatic row, a divider, a header and the popular
// languages. Blanks only: the popular rows alone, since the term is empty but the text is not. A
// real term: the matching popular rows without a header, then the matching others under a divider
// and a header, or a single no-results line.
QList<LanguagePickerItem> TranscriptionLanguagePicker::items(const QString& searchText,
    TranscriptionProviderType provider, SpeechLanguage selected, const TranscriptionLanguageCatalog& catalog)
{
    using Kind = LanguagePickerItem::Kind;
    const QString term = searchTerm(searchText);
    const auto row = [&](SpeechLanguage language) {
        return LanguagePickerItem { Kind::language, language, {}, toRaw(language) == toRaw(selected) };
    };

    QList<SpeechLanguage> popular;
    for (SpeechLanguage language : visibleLanguages(provider, TranscriptionLanguagePlatform::macOS, catalog))
        if (matches(language, term))
            popular.append(language);
    // Checking against the filtered popular list is enough to keep a language from showing twice:
    // a popular one missing from it failed matches(), and fails it here again.
    QList<SpeechLanguage> others;
    if (!term.isEmpty())
        for (SpeechLanguage language : supportedLanguages(provider, TranscriptionLanguagePlatform::macOS, catalog))
            if (!popular.contains(language) && matches(language, term))
                others.append(language);

    QList<LanguagePickerItem> out;
    // The untrimmed text decides: blanks alone still hide the automatic row.
    if (searchText.isEmpty()) {
        out.append(row(SpeechLanguage::automatic));
        out.append({ Kind::divider, SpeechLanguage::automatic, {}, false });
    }
    if (!popular.isEmpty()) {
        if (searchText.isEmpty())
            out.append({ Kind::header, SpeechLanguage::automatic, localized("note-detail.popular", "Popular").toUpper(),
                false });
        for (SpeechLanguage language : popular)
            out.append(row(language));
    }
    if (!term.isEmpty() && !others.isEmpty()) {
        out.append({ Kind::divider, SpeechLanguage::automatic, {}, false });
        out.append({ Kind::header, SpeechLanguage::automatic,
            localized("note-detail.all_languages", "All languages").toUpper(), false });
        for (SpeechLanguage language : others)
            out.append(row(language));
    }
    // Needs a term: a provider without popular languages gives no message while nothing is
    // searched.
    if (!term.isEmpty() && popular.isEmpty() && others.isEmpty())
        out.append({ Kind::noResults, SpeechLanguage::automatic,
            localized("note-detail.no_languages_found", "No languages found"), false });
    return out;
}

void TranscriptionLanguagePicker::choose(RecordingWidgetView& widget, SpeechLanguage language)
{
    RootStore::setTranscriptionLanguage(language, widget.settings());
    widget.setShowLanguagePopover(false);
}

// The widget and the catalog are kept as references, so both have to outlive the popup.
TranscriptionLanguagePickerPopup::TranscriptionLanguagePickerPopup(
    RecordingWidgetView& widget, const TranscriptionLanguageCatalog& catalog, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_widget(widget)
    , m_catalog(catalog)
{
    setObjectName(QStringLiteral("note.recording.languagePicker"));
    setFixedWidth(popupWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* searchRow = new QFrame(this);
    searchRow->setObjectName(QStringLiteral("searchRow"));
    searchRow->setStyleSheet(QStringLiteral("#searchRow { background: rgba(128,128,128,0.12); border-radius: 6px; }"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 7, 10, 7);
    searchLayout->setSpacing(6);
    const ColorScheme scheme = Theme::shared().colorScheme();
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(IconRegistry::pixmap(QStringLiteral("magnifyingglass"), secondaryLabel(scheme), 12));
    m_search = new QLineEdit(searchRow);
    m_search->setFrame(false);
    m_search->setFont(uiFont(13));
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    m_search->setPlaceholderText(localized("note-detail.search_languages", "Search languages"));
    // Set before textChanged is connected, so restoring a stored search neither writes it back nor
    // rebuilds the list. The rebuild() at the end does the first fill.
    m_search->setText(m_widget.languageSearchText());
    m_clear = new QToolButton(searchRow);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(IconRegistry::icon(QStringLiteral("xmark.circle.fill"), secondaryLabel(scheme)));
    m_clear->setIconSize(QSize(12, 12));
    m_clear->setAccessibleName(localized("Clear"));
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    searchLayout->addWidget(m_clear);
    auto* searchWrap = new QHBoxLayout;
    searchWrap->setContentsMargins(8, 8, 8, 4);
    searchWrap->addWidget(searchRow);
    outer->addLayout(searchWrap);

    auto* scroll = new QScrollArea(this);
    // A container: Tab goes to its controls, never to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(maxListHeight);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(4, 0, 4, 8);
    m_listLayout->setSpacing(2);
    // QScrollArea wants the layout in place before it takes the widget. As the widget is
    // resizable, it then follows the rows that rebuild() adds and removes.
    scroll->setWidget(m_list);
    outer->addWidget(scroll);

    // The order matters: rebuild() reads the text from the widget, not from the field, and would
    // otherwise list the matches of the previous text.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_widget.setLanguageSearchText(text);
        rebuild();
    });
    // Clearing the field fires textChanged, so the stored text and the list follow by the same
    // path as typing.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(&m_widget.settings(), &SettingsGroup::changed, this, &TranscriptionLanguagePickerPopup::rebuild);
    rebuild();
}

// Throws away all rows and makes new ones, so selection, headers and matches can't get out of step
// with the items.
void TranscriptionLanguagePickerPopup::rebuild()
{
    const QString text = m_widget.languageSearchText();
    m_clear->setVisible(!text.isEmpty());
    m_items = TranscriptionLanguagePicker::items(
        text, m_widget.settings().provider.value(), m_widget.settings().defaultLanguage.value(), m_catalog);
    // takeAt() hands over the layout item only, so the widget has to be deleted apart from it. The
    // stretch at the end is an item without a widget.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // Not deleted at once: a click on a row reaches choose(), which writes the settings this
        // method listens to, so the row may still be handling its own click here.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    using Kind = LanguagePickerItem::Kind;
    const ColorScheme scheme = Theme::shared().colorScheme();
    for (const LanguagePickerItem& item : std::as_const(m_items)) {
        switch (item.kind) {
        case Kind::language: {
            auto* row = new LanguageRow(item, m_list);
            // The click handler keeps its own copy, as item refers into m_items, which the next
            // rebuild replaces.
            const SpeechLanguage language = item.language;
            connect(row, &QAbstractButton::clicked, this,
                [this, language] { TranscriptionLanguagePicker::choose(m_widget, language); });
            m_listLayout->addWidget(row);
            break;
        }
        case Kind::divider: {
            // The wrapper is there to give the line its margins.
            auto* wrap = new QWidget(m_list);
            auto* l = new QHBoxLayout(wrap);
            l->setContentsMargins(8, 4, 8, 4);
            l->addWidget(divider(wrap));
            m_listLayout->addWidget(wrap);
            break;
        }
        case Kind::header:
        case Kind::noResults: {
            auto* label = new QLabel(item.text, m_list);
            label->setTextFormat(Qt::PlainText);
            const bool header = item.kind == Kind::header;
            label->setFont(uiFont(header ? 10 : 12, header ? QFont::DemiBold : QFont::Normal));
            // HexArgb keeps the alpha of the colour, which a plain RGB name would drop.
            label->setStyleSheet(QStringLiteral("color: %1;").arg(secondaryLabel(scheme).name(QColor::HexArgb)));
            label->setContentsMargins(12, header ? 4 : 8, 12, header ? 2 : 8);
            m_listLayout->addWidget(label);
            break;
        }
        }
    }
    // Keeps a short list at the top. It is a layout item too, so the next rebuild takes it out
    // with the rows.
    m_listLayout->addStretch(1);
    adjustSize();
}

// The size is settled before the popup is placed and shown. If the anchor's bottom centre is at x
// = 500, the popup spans 380 to 620 and starts 4 below it. The search field gets the focus last,
// so typing searches at once.
void TranscriptionLanguagePickerPopup::popUpBelow(const QWidget& anchor)
{
    adjustSize();
    const QPoint below = anchor.mapToGlobal(QPoint(anchor.width() / 2, anchor.height()));
    move(below.x() - popupWidth / 2, below.y() + 4);
    show();
    m_search->setFocus();
}

// A click outside hides a Qt::Popup window without passing through choose(), so the widget has to
// be told here that the popover is closed.
void TranscriptionLanguagePickerPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_widget.setShowLanguagePopover(false);
}

} // namespace corvane
