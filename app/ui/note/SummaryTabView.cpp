/*
 * Lays out the summary tab once and afterwards only adjusts it to the model. Clicks and menu
 * choices call the model, its changed signal leads to refresh, and refresh selects one of four
 * stacked pages: error, empty state, plain text or web page. Being shown and hidden drives the
 * model's handleAppear and handleDisappear, so streams follow the tab's visibility. Menus are
 * filled each time they open and therefore need no updates in between.
 */
#include "app/ui/note/SummaryTabView.h"

#include "app/ai/SummaryBridge.h"
#include "app/ai/SummaryStyleCatalog.h"
#include "app/ai/SummaryWebView.h"
#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/ActivitySpinner.h"
#include "app/ui/note/SummaryLanguageMenuButton.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/util/Localized.h"
#include "core/util/LocalizedText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The empty state's sparkles on a faint circle.
class SummarySparklesBadge final : public QWidget {
public:
    explicit SummarySparklesBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(52, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme scheme = currentColorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primaryLabel(scheme), 0.05));
        painter.drawEllipse(QRectF(rect()));
        const QColor plum = scheme == ColorScheme::dark ? QColor::fromRgbF(0.72f, 0.61f, 1.0f)
                                                        : QColor::fromRgbF(0.43f, 0.31f, 0.78f);
        // The icon is centred by its offset: (52 - 24) / 2 = 14 on each side.
        IconRegistry::paint(painter, QRectF(14, 14, 24, 24), QStringLiteral("sparkles"), plum);
    }
};

// Makes a button that opens its menu on press, with Qt's own menu arrow hidden by the style sheet.
// Callers set the menu, and the toolbar's more button switches to showing its icon alone.
QToolButton* summaryMenuToolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; } "
                                         "QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

QLabel* summaryCentredLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, size, weight, color, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The model is made first because the page builders bind to it, and refresh runs last because it
// touches widgets from the toolbar and from every page. The model is a child of this widget and is
// deleted with it.
SummaryTabView::SummaryTabView(
    std::shared_ptr<Note> note, ModelContext* context, SummaryTabServices services, QWidget* parent)
    : QWidget(parent)
    , m_model(new SummaryTabModel(std::move(note), context, services, this))
{
    setObjectName(QStringLiteral("note.summary"));
    const ColorScheme scheme = currentColorScheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Toolbar: style menu, space, spinner, more menu.
    m_toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(16, 10, 16, 12);
    row->setSpacing(8);
    m_styleButton = makeStyleButton(m_toolbar);
    m_styleButton->setObjectName(QStringLiteral("summary.styleMenu"));
    row->addWidget(m_styleButton);
    row->addStretch(1);
    m_spinner = new ActivitySpinner(14 * 0.6 * 1.6, 14, m_toolbar);
    m_spinner->setAccessibleName(localized("Generating summary"));
    row->addWidget(m_spinner);
    m_moreButton = summaryMenuToolButton(m_toolbar);
    m_moreButton->setObjectName(QStringLiteral("summary.moreMenu"));
    m_moreButton->setIcon(IconRegistry::icon(QStringLiteral("ellipsis"), secondaryLabel(scheme)));
    m_moreButton->setIconSize(QSize(13, 13));
    m_moreButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_moreButton->setAccessibleName(localized("More"));
    auto* moreMenu = new QMenu(m_moreButton);
    connect(moreMenu, &QMenu::aboutToShow, this, [this, moreMenu] {
        // Clearing first prevents a second set of entries on the next opening. Filling at this
        // moment gives the titles, check marks and enabled states that hold when the menu appears.
        moreMenu->clear();
        fillMoreMenu(*moreMenu);
    });
    m_moreButton->setMenu(moreMenu);
    row->addWidget(m_moreButton);
    column->addWidget(m_toolbar);
    m_divider = new QFrame(this);
    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    m_divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                 .arg(withOpacity(primaryLabel(scheme), 0.1).name(QColor::HexArgb)));
    auto* dividerRow = new QHBoxLayout();
    dividerRow->setContentsMargins(16, 0, 0, 12);
    dividerRow->addWidget(m_divider);
    column->addLayout(dividerRow);

    // Content.
    auto* contentHost = new QWidget(this);
    // The pages share one area and only one is visible at a time; refresh decides which.
    m_content = new QStackedLayout(contentHost);
    m_errorView = makeErrorView();
    m_content->addWidget(m_errorView);
    m_emptyState = makeEmptyState();
    m_content->addWidget(m_emptyState);
    // The text keeps its margins inside the page; the scroll bar stays at the edge.
    m_plainText = new QTextBrowser(contentHost);
    m_plainText->setObjectName(QStringLiteral("summary.plainText"));
    m_plainText->setFrameShape(QFrame::NoFrame);
    // A click on a link must not make the browser load another document in place of the summary.
    m_plainText->setOpenLinks(false);
    m_plainText->setFont(uiFont(15));
    m_plainText->document()->setDocumentMargin(0);
    m_plainText->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; padding: 4px 16px 0 16px; }"));
    m_plainText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content->addWidget(m_plainText);
    // Starts as an empty host with a layout. refresh later adds the web view to it, so the stack
    // does not change when the page is created.
    m_webHost = new QWidget(contentHost);
    auto* webLayout = new QVBoxLayout(m_webHost);
    webLayout->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_webHost);
    // The stretch gives the content all height that the toolbar and the divider leave.
    column->addWidget(contentHost, 1);

    connect(m_model, &SummaryTabModel::changed, this, &SummaryTabView::refresh);
    // The model passes on the catalog's style and result changes but not this signal, so the view
    // listens to it directly.
    connect(&m_model->catalog(), &SummaryStyleCatalog::loadedChanged, this, &SummaryTabView::refresh);
    // The widget is not visible yet, so this first pass sets up texts and pages without creating
    // the web view.
    refresh();
}

// Used for the toolbar and for the empty state. Each button owns its menu, and both get their
// icon, title and enabled state from refreshStyleButton, so they stay alike.
QToolButton* SummaryTabView::makeStyleButton(QWidget* parent)
{
    QToolButton* button = summaryMenuToolButton(parent);
    button->setFont(uiFont(12));
    button->setIconSize(QSize(12, 12));
    auto* menu = new QMenu(button);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        fillStyleMenu(*menu);
    });
    button->setMenu(menu);
    return button;
}

QWidget* SummaryTabView::makeErrorView()
{
    const ColorScheme scheme = currentColorScheme();
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("summary.error"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(12);
    // Together with the stretch at the end this centres the column vertically.
    column->addStretch(1);
    auto* symbol = new QLabel(view);
    const QColor amber
        = scheme == ColorScheme::dark ? QColor::fromRgbF(1.0f, 0.77f, 0.36f) : QColor::fromRgbF(0.66f, 0.41f, 0.02f);
    // The pixmap is rendered for the screen's pixel ratio at the time of building, so 24 logical
    // units stay sharp on a dense display.
    symbol->setPixmap(
        IconRegistry::pixmap(QStringLiteral("exclamationmark.triangle.fill"), amber, 24, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignHCenter);
    column->addWidget(symbol);
    // Left empty here; refresh fills in the message whenever the error page is selected.
    m_errorLabel = summaryCentredLabel(QString(), 13, QFont::Normal, secondaryLabel(scheme), view);
    column->addWidget(m_errorLabel);
    m_tryAgainButton = new WorkspaceCapsuleButton(localized("Try Again"), true, false, false, view);
    m_tryAgainButton->setObjectName(QStringLiteral("summary.tryAgain"));
    // Starting clears the error message, which takes the tab off this page. The retry is passed as
    // a first generation, whether or not a summary exists.
    connect(m_tryAgainButton, &QAbstractButton::clicked, this, [this] { m_model->startGeneration(false); });
    column->addWidget(m_tryAgainButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// The toolbar is hidden whenever this page is shown, so the page carries its own language and
// style menus. Their choices go to the same setting and model as those of the toolbar.
QWidget* SummaryTabView::makeEmptyState()
{
    const ColorScheme scheme = currentColorScheme();
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("summary.empty"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new SummarySparklesBadge(view), 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(8);
    texts->addWidget(summaryCentredLabel(localized("No Summary Yet"), 16, QFont::Medium, secondaryLabel(scheme), view));
    texts->addWidget(summaryCentredLabel(localized("Generate an AI summary of this note's content and transcriptions."),
        13, QFont::Normal, withOpacity(secondaryLabel(scheme), 0.7), view));
    column->addLayout(texts);
    // Bound to the model's setting, so a choice made here also appears in the more menu the next
    // time it opens.
    auto* language
        = new SummaryLanguageMenuButton(m_model->summaryLanguage(), TranscriptionLanguageCatalog::shared(), view);
    column->addWidget(language, 0, Qt::AlignHCenter);
    m_emptyStyleButton = makeStyleButton(view);
    m_emptyStyleButton->setObjectName(QStringLiteral("summary.emptyStyleMenu"));
    column->addWidget(m_emptyStyleButton, 0, Qt::AlignHCenter);
    m_generateButton = new WorkspaceCapsuleButton(localized("Generate Summary"), true, false, false, view);
    m_generateButton->setObjectName(QStringLiteral("summary.generate"));
    m_generateButton->setSymbol(QStringLiteral("sparkles"), 13);
    connect(m_generateButton, &QAbstractButton::clicked, this, [this] { m_model->startGeneration(false); });
    column->addWidget(m_generateButton, 0, Qt::AlignHCenter);
    // Shown exactly when the generate button is disabled, to say why; refresh switches the two
    // together.
    m_noContentHint = summaryCentredLabel(
        localized("Add some content or transcription first"), 11, QFont::Normal, secondaryLabel(scheme), view);
    column->addWidget(m_noContentHint);
    column->addStretch(1);
    return view;
}

void SummaryTabView::fillMoreMenu(QMenu& menu)
{
    const ColorScheme scheme = currentColorScheme();
    QAction* generate = menu.addAction(
        IconRegistry::icon(m_model->generateItemSymbol(), secondaryLabel(scheme)), m_model->generateItemTitle());
    generate->setEnabled(m_model->isGenerateItemEnabled());
    // Fixed when the menu opens, like the title next to it. If a summary arrives while the menu is
    // open, the entry still does what its title says.
    const bool regenerate = m_model->hasSummaryContent();
    connect(generate, &QAction::triggered, this, [this, regenerate] { m_model->startGeneration(regenerate); });
    // Only the label is used from this model; fillMenu builds its own for the entries.
    const SummaryLanguageMenu language = buildLanguageMenu(m_model->summaryLanguage().value());
    QMenu* languages
        = menu.addMenu(IconRegistry::icon(QStringLiteral("globe"), secondaryLabel(scheme)), language.label);
    SummaryLanguageMenuButton::fillMenu(*languages, m_model->summaryLanguage());
}

void SummaryTabView::fillStyleMenu(QMenu& menu)
{
    for (const SummaryStyle& style : m_model->catalog().styles()) {
        QAction* item = menu.addAction(displayName(style));
        item->setCheckable(true);
        item->setChecked(style.slug == m_model->selectedStyle());
        // The style is a loop reference, so the handler takes a copy of the slug that stays valid
        // after the loop.
        const QString slug = style.slug;
        connect(item, &QAction::triggered, this, [this, slug] { m_model->selectStyle(slug); });
    }
}

void SummaryTabView::refreshStyleButton(QToolButton* button)
{
    // The icon is made again on every refresh, so it takes on the current colour scheme.
    button->setIcon(IconRegistry::icon(QStringLiteral("text.justify.left"), secondaryLabel(currentColorScheme())));
    button->setText(m_model->styleMenuTitle());
    button->setEnabled(m_model->isStyleMenuEnabled());
}

QWidget* SummaryTabView::currentContent() const { return m_content->currentWidget(); }

// Can run any number of times: it reads the model and sets the widgets, and the one lasting step,
// making the web view, happens once.
void SummaryTabView::refresh()
{
    const bool toolbar = m_model->showsToolbar();
    m_toolbar->setVisible(toolbar);
    m_divider->setVisible(toolbar);
    const bool generating = m_model->generation().isGenerating();
    m_spinner->setVisible(generating);
    refreshStyleButton(m_styleButton);
    refreshStyleButton(m_emptyStyleButton);
    const bool content = m_model->hasContent();
    // Depends on content alone; a running generation needs no check here because this page is not
    // shown during one.
    m_generateButton->setEnabled(content);
    m_noContentHint->setVisible(!content);

    switch (m_model->content()) {
    case SummaryTabModel::Content::error:
        m_errorLabel->setText(m_model->generation().errorMessage().value_or(QString()));
        m_content->setCurrentWidget(m_errorView);
        break;
    case SummaryTabModel::Content::empty:
        m_content->setCurrentWidget(m_emptyState);
        break;
    case SummaryTabModel::Content::plainText: {
        const QString text = m_model->plainText();
        // The changed signal also comes for things that leave this text alone. Rewriting it then
        // would lose the reader's selection and scroll position.
        if (m_plainText->toPlainText() != text) {
            // One edit with the spacing already set: the text is laid out
            // once, not once plain and again spaced.
            QTextDocument* document = m_plainText->document();
            // Streaming replaces the whole text again and again, and with undo enabled each
            // replacement would be recorded.
            document->setUndoRedoEnabled(false);
            document->clear();
            QTextCursor cursor(document);
            cursor.beginEditBlock();
            QTextBlockFormat spaced;
            spaced.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
            // Set before the text goes in: each newline in it starts a block that inherits this
            // format, so all paragraphs get the extra 3 pixels between lines.
            cursor.setBlockFormat(spaced);
            cursor.insertText(text);
            cursor.endEditBlock();
        }
        m_content->setCurrentWidget(m_plainText);
        break;
    }
    case SummaryTabModel::Content::webView:
        // The page is made the first time the tab is on screen, not with
        // every note screen; calls made before wait in the bridge.
        if (!m_webView && isVisible()) {
            // If the tab is not visible yet, the host stays empty and the refresh in showEvent
            // creates the view. Once made, it is kept when other pages are shown.
            m_webView = new SummaryWebView(&m_model->bridge(), m_webHost);
            m_webHost->layout()->addWidget(m_webView);
        }
        m_content->setCurrentWidget(m_webHost);
        break;
    }
}

void SummaryTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. The tab did not reappear within the application then, so nothing is reloaded or
    // resumed.
    if (event->spontaneous())
        return;
    // The widget counts as visible by now, so this call can create the web view before
    // handleAppear sets the content.
    refresh();
    m_model->handleAppear();
}

void SummaryTabView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimising the window also hides the tab, but spontaneously, so a running stream continues.
    // Only hiding it within the application cancels the stream.
    if (!event->spontaneous())
        m_model->handleDisappear();
}

} // namespace corvane
