/*
 * Finds the editor page in the built-in resources and passes page messages and failures to
 * whichever client is still alive.
 */
#include "app/editor/EditorWebView.h"

#include <QFile>

// Q_INIT_RESOURCE does not work inside a namespace, so this function stands outside.
static void initEditorBundle() { Q_INIT_RESOURCE(EditorBundle); }

namespace corvane {

QUrl EditorWebView::bundleUrl() { return QUrl(QStringLiteral("qrc:/EditorBundle/index.html")); }

bool EditorWebView::bundleExists()
{
    // Registers the resources once, before the first lookup.
    static const bool initialised = (initEditorBundle(), true);
    Q_UNUSED(initialised);
    return QFile::exists(QStringLiteral(":/EditorBundle/index.html"));
}

void EditorWebView::deliverMessage(const QJsonValue& body)
{
    if (EditorPageClient* handler = m_messageHandler)
        handler->pageMessage(body);
}

void EditorWebView::deliverFailure(EditorPageFailure failure, const QString& description)
{
    if (EditorPageClient* delegate = m_navigationDelegate)
        delegate->pageFailed(failure, description);
}

} // namespace corvane
