/*
 * Lays out a card with a symbol, two lines of text and two buttons, and turns the buttons' clicks
 * into the callbacks given at construction. Generating runs its callback first and then schedules
 * a request on the navigation object, while dismissing does nothing beyond its callback. The
 * banner neither hides nor deletes itself, so taking it off the screen is left to its owner.
 */
#include "app/ui/note/AISuggestionBannerView.h"

#include "app/look/IconRegistry.h"
#include "app/look/Theme.h"
#include "app/look/WorkspaceStyle.h"
#include "app/models/NavigationCoordinator.h"
#include "app/ui/note/NotePanel.h"
#include "app/ui/shell/WorkspaceButtons.h"
#include "core/async/Clock.h"
#include "core/util/LocalizedText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A symbol centred on a faint circle, re-tinted with the appearance.
class BannerSymbolBadge final : public QWidget {
public:
    // The tint is a function and not a colour because paintEvent calls it at each paint, which
    // lets the symbol follow a change of appearance.
    BannerSymbolBadge(QString symbol, qreal side, qreal symbolSize, std::function<QColor()> tint, QWidget* parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
        , m_symbolSize(symbolSize)
        , m_tint(std::move(tint))
    {
        setFixedSize(int(side), int(side));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primaryLabel(currentColorScheme()), 0.05));
        painter.drawEllipse(QRectF(rect()));
        // Centres the symbol in the square badge: with a side of 32 and a symbol of 14 the inset
        // is 9 on each edge.
        const qreal inset = (width() - m_symbolSize) / 2.0;
        IconRegistry::paint(painter, QRectF(inset, inset, m_symbolSize, m_symbolSize), m_symbol, m_tint());
    }

private:
    QString m_symbol;
    qreal m_symbolSize;
    std::function<QColor()> m_tint;
};

QColor bannerSparklesTint()
{
    return currentColorScheme() == ColorScheme::dark ? QColor::fromRgbF(0.72f, 0.61f, 1.0f)
                                                     : QColor::fromRgbF(0.43f, 0.31f, 0.78f);
}

} // namespace

// A null clock or navigation falls back to the shared one. Both are kept as plain pointers and not
// owned, so a clock passed in must outlive the banner and any request still waiting on it.
AISuggestionBannerView::AISuggestionBannerView(QUuid noteId, std::function<void()> onGenerate,
    std::function<void()> onDismiss, Clock* clock, NavigationCoordinator* navigation, QWidget* parent)
    : QWidget(parent)
    , m_noteId(noteId)
    , m_onGenerate(std::move(onGenerate))
    , m_onDismiss(std::move(onDismiss))
    , m_clock(clock ? clock : &Clock::system())
    , m_navigation(navigation ? navigation : &NavigationCoordinator::shared())
{
    setObjectName(QStringLiteral("note.aiBanner"));
    const ColorScheme scheme = currentColorScheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new NotePanel(16, this);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new BannerSymbolBadge(QStringLiteral("sparkles"), 32, 14, bannerSparklesTint, card));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(plainTextLabel(localizedKey("ai.label_summary_available", "Summary Available"), 13,
        QFont::DemiBold, primaryLabel(scheme), card));
    texts->addWidget(
        plainTextLabel(localizedKey("ai.label_summary_description", "Generate key points from your transcription"), 11,
            QFont::Normal, secondaryLabel(scheme), card));
    row->addLayout(texts);
    row->addStretch(1);
    m_generate = new WorkspaceCapsuleButton(localizedKey("ai.button_generate", "Generate"), true, false, true, card);
    m_generate->setObjectName(QStringLiteral("note.aiBanner.generate"));
    m_generate->setBoldLabel(true);
    connect(m_generate, &QAbstractButton::clicked, this, &AISuggestionBannerView::generate);
    row->addWidget(m_generate);
    m_dismiss = new QToolButton(card);
    m_dismiss->setObjectName(QStringLiteral("note.aiBanner.dismiss"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setFixedSize(20, 20);
    m_dismiss->setIconSize(QSize(10, 10));
    m_dismiss->setIcon(IconRegistry::icon(QStringLiteral("xmark"), secondaryLabel(scheme)));
    // A radius of 10 on the 20-pixel button gives a full circle. HexArgb keeps the alpha in the
    // colour's name; the default format would drop it and paint the circle opaque.
    m_dismiss->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; }")
                                 .arg(withOpacity(primaryLabel(scheme), 0.05).name(QColor::HexArgb)));
    // The button shows only an icon, so this name is what a screen reader has to announce.
    m_dismiss->setAccessibleName(localizedKey("common.button_dismiss", "Dismiss"));
    m_dismiss->setCursor(Qt::PointingHandCursor);
    connect(m_dismiss, &QToolButton::clicked, this, &AISuggestionBannerView::dismiss);
    row->addWidget(m_dismiss);
    outer->addWidget(card);
}

void AISuggestionBannerView::generate()
{
    // Copies, so the request goes out even once this banner has gone.
    const QUuid noteId = m_noteId;
    // Guards against the navigation object going away during the callback or the wait; the request
    // is then dropped.
    QPointer<NavigationCoordinator> navigation(m_navigation);
    Clock* clock = m_clock;
    // An empty callback is allowed and does not hold back the request below.
    if (m_onGenerate)
        m_onGenerate();
    // The navigation object is the context and the lambda captures no `this`, so nothing in the
    // delayed step reaches back into the banner.
    clock->schedule(requestDelayMs, navigation, [navigation, noteId] {
        if (navigation)
            Q_EMIT navigation->summaryGenerationRequested(noteId);
    });
}

void AISuggestionBannerView::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace corvane
