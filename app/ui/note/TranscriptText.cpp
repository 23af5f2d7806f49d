/*
 * Supplies what transcript text is shown with: a shared font, a paragraph wrapper that sets the
 * line distance, and a label that filters activated links before opening them.
 */
#include "app/ui/note/TranscriptText.h"

#include "app/look/WorkspaceStyle.h"
#include "app/ui/common/InlineMarkdown.h"
#include "platform/desktop/BrowserOpener.h"

namespace corvane {

const QFont& transcriptFont()
{
    static const QFont font = uiFont(15);
    return font;
}

QString spacedParagraph(const QString& fragment, qreal lineSpacing)
{
    // The fragment is joined after arg(), so a %1 in its text stays as it is.
    return QStringLiteral("<p style=\"margin: 0; line-height: %1px; -qt-line-height-type: line-distance;\">")
               .arg(lineSpacing)
        + fragment + QStringLiteral("</p>");
}

QLabel* makeRichTextLabel(QWidget* parent, LinkOpener opener)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
        | Qt::LinksAccessibleByKeyboard);
    // With this off, Qt emits linkActivated instead of opening the link itself, so the check below
    // runs first.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [opener = std::move(opener)](const QString& link) {
        const QUrl url(link);
        if (!InlineMarkdown::isOpenableLink(url))
            return;
        if (opener)
            opener(url);
        else
            BrowserOpener::system().openUrl(url);
    });
    return label;
}

} // namespace corvane
