/*
 * Turns each summary operation into the text of a script call for the base bridge to evaluate, and
 * passes the page's readiness message back through a relay object.
 */
#include "app/ai/SummaryBridge.h"

#include "app/ai/PageScript.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initSummaryPageBundle() { Q_INIT_RESOURCE(SummaryBundle); }

namespace corvane {

SummaryMessageRelay::SummaryMessageRelay(AIPageBridge* delegate)
    : m_delegate(delegate)
{
}

void SummaryMessageRelay::summaryReady()
{
    // The pointer is null once the bridge is destroyed, so a late message from the page is
    // dropped.
    if (m_delegate)
        m_delegate->receiveScriptMessage(QStringLiteral("summaryReady"));
}

SummaryBridge::SummaryBridge(QObject* parent)
    : SummaryBridge(QStringLiteral("summary"), parent)
{
}

SummaryBridge::SummaryBridge(QString pageName, QObject* parent)
    : AIPageBridge({ std::move(pageName), QStringLiteral("summaryReady"), QStringLiteral("SummaryBridge") }, parent)
{
    // The page lives in a resource file of its own beside the chat's.
    static const bool initialised = (initSummaryPageBundle(), true);
    Q_UNUSED(initialised);
}

QObject* SummaryBridge::makeMessageRelay() { return new SummaryMessageRelay(this); }

QString SummaryBridge::callText(const QString& function) { return function + QStringLiteral("()"); }

QString SummaryBridge::callText(const QString& function, const QString& text)
{
    // For setContent and the text a"b this gives setContent("a\"b"); unencoded, the inner quote
    // would end the literal early.
    return function + u'(' + jsStringLiteral(text) + u')';
}

void SummaryBridge::setContent(const QString& text) { evaluate(callText(QStringLiteral("setContent"), text)); }

void SummaryBridge::clear() { evaluate(callText(QStringLiteral("clear"))); }

void SummaryBridge::startStreaming() { evaluate(callText(QStringLiteral("startStreaming"))); }

void SummaryBridge::appendChunk(const QString& text) { evaluate(callText(QStringLiteral("appendChunk"), text)); }

void SummaryBridge::finishStreaming(const QString& text)
{
    evaluate(callText(QStringLiteral("finishStreaming"), text));
}

} // namespace corvane
