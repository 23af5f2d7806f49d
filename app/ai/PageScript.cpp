/*
 * Builds script source that carries any text into a page, and turns the page's answer to a guarded
 * call into an error or nothing. guardedPageCall and pageCallError must agree on the answers: true
 * means the call ran, a string is what it threw, and anything else means no script ran.
 */
#include "app/ai/PageScript.h"

#include "app/diagnostics/AppLogs.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

QString jsStringLiteral(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(json);
    if (literal.size() <= 2)
        return QStringLiteral("\"\"");
    // For the text a the JSON is ["a"], five characters; cutting the first and last leaves "a"
    // with its quotes and escapes.
    return literal.mid(1, literal.size() - 2);
}

void logScriptError(const std::optional<QString>& error, const char* format)
{
    if (!error)
        return;
    QString line = QString::fromUtf8(format);
    const qsizetype at = line.indexOf(QLatin1String("%s"));
    if (at >= 0)
        line.replace(at, 2, *error);
    qCCritical(AppLogs::ai()).noquote() << line;
}

QString guardedPageCall(const QString& call)
{
    // The marker tells a call that ran from one whose script never did (a
    // syntax error gives no answer at all).
    return QStringLiteral("(function () { try { ") + call
        + QStringLiteral("; return true; } catch (error) { return String(error && error.message || error); } })()");
}

std::optional<QString> pageCallError(const QVariant& result)
{
    if (result.typeId() == QMetaType::Bool && result.toBool())
        return std::nullopt;
    if (result.typeId() == QMetaType::QString)
        return result.toString();
    return QStringLiteral("the script did not run");
}

} // namespace corvane
