/*
 * Flattens a failed update cycle into a map of text entries for a log. updateErrorDiagnostics
 * first gathers the error and those beneath it into a bounded list of pointers, then walks that
 * list several times: from the top for codes, from the bottom for the failing URL. Messages go
 * through redactingUpdateURLs, which passes each address it matches to sanitizedUpdateURL; single
 * addresses go there directly. The optional context adds the phase and the requested address,
 * which recordFeedSnapshot stores while the phase still allows it.
 */
#include "app/update/UpdateDiagnostics.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace corvane {

namespace {

// Counts the top error too, so at most seven errors beneath it are followed.
constexpr int kMaxChainDepth = 8;
constexpr qsizetype kMaxInputText = 2000;
constexpr qsizetype kMaxOutputText = 1000;

// Bool is not in the list, so integerText gives nothing for true or false rather than 1 or 0.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Walks whole code points, not UTF-16 units, so a format character stored as a surrogate pair is
// recognised too. The format category covers invisible characters such as the zero-width joiner,
// U+200D.
bool hasControlCharacter(const QString& text)
{
    for (const char32_t scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// Treats an empty text like a missing one, so the caller adds no blank entry to the record.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

} // namespace

void UpdateErrorContext::recordFeedSnapshot(const QString& url)
{
    // In any other phase the earlier snapshot stays untouched. A fresh context has the phase
    // "unknown" and so accepts the call.
    if (phase != u"appcast" && phase != u"unknown")
        return;
    feedURL = url;
    const QUrl parsed(url, QUrl::StrictMode);
    // The raw text above is kept even when it does not parse. The request is then emptied, so that
    // no address from an earlier call is left standing beside the new feed.
    requestURL = parsed.isValid() && !url.isEmpty() ? std::optional<QUrl>(parsed) : std::nullopt;
    requestSource = QStringLiteral("feed_snapshot");
}

std::optional<QString> sanitizedUpdateURL(const QString& text)
{
    // Strict mode rejects malformed text, where the default tolerant mode would try to repair it.
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    // A URL can be valid with a scheme and a path but no host, so this needs its own test.
    if (url.host().isEmpty())
        return std::nullopt;
    // A null string removes the part together with its separator, so no bare "@", "?" or "#" is
    // left behind.
    url.setUserInfo(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    const QString out = url.toString(QUrl::FullyEncoded);
    if (out.isEmpty())
        return std::nullopt;
    return out.left(kMaxOutputText);
}

QString redactingUpdateURLs(const QString& text)
{
    // A match ends at whitespace, an angle bracket or a quote, so delimiters around an address
    // survive the replacement. A comma or full stop directly after it counts as part of the
    // address.
    static const QRegularExpression address(QStringLiteral(R"(https?://[^\s<>"']+)"));
    QString out = text.left(kMaxInputText);
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = address.globalMatch(out); it.hasNext();)
        matches.push_back(it.next());
    // From the last match back, so earlier ranges stay where they were.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        // Each match holds its own reference to the text it was made from, so captured() still
        // gives the old address after `out` has been edited.
        const std::optional<QString> clean = sanitizedUpdateURL(it->captured());
        out.replace(it->capturedStart(), it->capturedLength(), clean.value_or(QStringLiteral("[invalid URL]")));
    }
    // The cut comes last because a replacement can be longer than the address it stands for.
    return out.left(kMaxOutputText);
}

std::optional<QString> integerText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (isNumber(value)) {
        // Signed integers skip the conversion to double, which is exact only up to 2^53:
        // 9007199254740993 would come out as 9007199254740992.
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
            || value.typeId() == QMetaType::Long || value.typeId() == QMetaType::Short)
            return QString::number(value.toLongLong());
        // The value must be whole and in range before the cast below, which is undefined for a
        // double outside qint64. 7.0 gives "7"; 7.5, NaN and infinity give nothing.
        const double d = value.toDouble();
        // 2^63 itself is out of range; -2^63 is in.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return QString::number(qint64(d));
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // toLongLong ignores surrounding whitespace, so the pattern is what refuses it. \z also
    // refuses a final newline, which $ would let through.
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?[0-9]+\z)"));
    const QString text = value.toString();
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // The pattern sets no limit on length, so digits beyond the 64-bit range are caught here.
    if (!ok)
        return std::nullopt;
    // Printing the parsed number instead of the text drops leading zeros: "-007" becomes "-7".
    return QString::number(number);
}

QMap<QString, QString> updateErrorDiagnostics(const UpdateError& error, const QString& reason,
    const QString& fallbackFeedURL, const std::optional<UpdateErrorContext>& context)
{
    QMap<QString, QString> record;
    record.insert(QStringLiteral("error_reason"), reason);
    record.insert(QStringLiteral("error_message"), redactingUpdateURLs(error.localizedDescription));
    record.insert(QStringLiteral("error_type"), error.domain);
    record.insert(QStringLiteral("code"), QString::number(error.code));
    // A feed recorded in the context wins even when it is empty text; the fallback serves only
    // when none was recorded.
    const QString feed = context && context->feedURL ? *context->feedURL : fallbackFeedURL;
    record.insert(
        QStringLiteral("feed_url"), sanitizedUpdateURL(feed).value_or(QStringLiteral("invalid_or_unsupported")));
    record.insert(QStringLiteral("update_phase"), context ? context->phase : QStringLiteral("unknown"));

    // The chain, by identity: a repeat or the limit stops it as truncated.
    std::vector<const UpdateError*> chain { &error };
    bool truncated = false;
    for (const UpdateError* next = error.underlying.get(); next; next = next->underlying.get()) {
        // The size is tested before the push. A chain of exactly 8 ends on the null pointer and is
        // not truncated; one of 10 is recorded with depth 8 and marked truncated.
        if (std::find(chain.begin(), chain.end(), next) != chain.end() || chain.size() >= kMaxChainDepth) {
            truncated = true;
            break;
        }
        chain.push_back(next);
    }
    record.insert(QStringLiteral("error_chain_depth"), QString::number(chain.size()));
    record.insert(
        QStringLiteral("error_chain_truncated"), truncated ? QStringLiteral("true") : QStringLiteral("false"));
    // Index 0 is the error already described above, so the details start at 1 and stop after four,
    // even when the recorded depth is greater.
    for (size_t i = 1; i < chain.size() && i <= 4; ++i) {
        const QString prefix = QStringLiteral("underlying_%1_").arg(i);
        record.insert(prefix + QStringLiteral("type"), chain[i]->domain);
        record.insert(prefix + QStringLiteral("code"), QString::number(chain[i]->code));
        record.insert(prefix + QStringLiteral("message"), redactingUpdateURLs(chain[i]->localizedDescription));
    }
    // The break keeps the topmost error of the URL domain; deeper ones do not overwrite its code.
    for (const UpdateError* e : chain) {
        if (e->domain == UpdateError::urlDomain) {
            record.insert(QStringLiteral("url_error_code"), QString::number(e->code));
            record.insert(QStringLiteral("url_error_domain"), e->domain);
            break;
        }
    }

    // Stream and TLS codes: the topmost error carrying one wins.
    static const std::pair<const QString*, const char*> streamKeys[] = {
        { &UpdateError::streamErrorDomainKey, "cfstream_error_domain" },
        { &UpdateError::streamErrorCodeKey, "cfstream_error_code" },
        { &UpdateError::sslErrorCodeKey, "ssl_error_code" },
        { &UpdateError::sslClientCertificateStateKey, "ssl_client_certificate_state" },
    };
    // Each key is settled on its own, so the domain may come from one error and the code from a
    // deeper one. integerText gives nothing for a missing or non-integral value, which leaves the
    // key open for the next error down.
    for (const UpdateError* e : chain) {
        for (const auto& [infoKey, recordKey] : streamKeys) {
            const QString key = QString::fromLatin1(recordKey);
            if (record.contains(key))
                continue;
            if (const std::optional<QString> text = integerText(e->userInfo.value(*infoKey)))
                record.insert(key, *text);
        }
        if (e->domain == UpdateError::osStatusDomain && !record.contains(QStringLiteral("osstatus_error_code")))
            record.insert(QStringLiteral("osstatus_error_code"), QString::number(e->code));
    }

    // The failing URL of the deepest error that names one.
    bool foundFailingURL = false;
    // The test reads the unsigned index before lowering it, so a chain of 3 visits 2, 1, 0 and
    // stops without wrapping round.
    for (size_t depth = chain.size(); depth-- > 0;) {
        const UpdateError* e = chain[depth];
        QVariant value = e->userInfo.value(UpdateError::failingURLKey);
        // The text entry is consulted only when the URL entry is absent, not when that one holds
        // an unusable value.
        if (!value.isValid())
            value = e->userInfo.value(UpdateError::failingURLStringKey);
        if (!value.isValid())
            continue;
        std::optional<QString> text;
        if (value.typeId() == QMetaType::QUrl)
            text = value.toUrl().toString(QUrl::FullyEncoded);
        else if (value.typeId() == QMetaType::QString)
            text = value.toString();
        // A value of another type leaves `text` empty: it is reported as unparseable, without the
        // two character checks.
        if (text) {
            static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
            record.insert(QStringLiteral("failing_url_has_control_characters"),
                hasControlCharacter(*text) ? QStringLiteral("true") : QStringLiteral("false"));
            record.insert(QStringLiteral("failing_url_has_invalid_escape"),
                badEscape.match(*text).hasMatch() ? QStringLiteral("true") : QStringLiteral("false"));
            if (const std::optional<QString> clean = sanitizedUpdateURL(*text)) {
                record.insert(QStringLiteral("download_url"), *clean);
                record.insert(QStringLiteral("failing_url"), *clean);
                record.insert(QStringLiteral("failing_url_parseable"), QStringLiteral("true"));
            } else {
                record.insert(QStringLiteral("failing_url_parseable"), QStringLiteral("false"));
            }
        } else {
            record.insert(QStringLiteral("failing_url_parseable"), QStringLiteral("false"));
        }
        // The search ends at this error even if its address did not parse; a usable one higher up
        // is not tried. Depth 0 means the top error itself.
        record.insert(QStringLiteral("failing_url_source"), QStringLiteral("underlying_error"));
        record.insert(QStringLiteral("failing_url_error_depth"), QString::number(depth));
        foundFailingURL = true;
        break;
    }
    if (!foundFailingURL)
        record.insert(QStringLiteral("failing_url_source"), QStringLiteral("not_provided_by_error"));

    // The source is written only beside an address that passed, so it never appears alone.
    if (context && context->requestURL) {
        if (const std::optional<QString> clean
            = sanitizedUpdateURL(context->requestURL->toString(QUrl::FullyEncoded))) {
            record.insert(QStringLiteral("requested_url"), *clean);
            if (context->requestSource)
                record.insert(QStringLiteral("requested_url_source"), *context->requestSource);
        }
    }
    if (const std::optional<QString> reasonText = nonEmpty(error.localizedFailureReason))
        record.insert(QStringLiteral("failure_reason"), redactingUpdateURLs(*reasonText));
    if (const std::optional<QString> suggestion = nonEmpty(error.localizedRecoverySuggestion))
        record.insert(QStringLiteral("recovery_suggestion"), redactingUpdateURLs(*suggestion));
    return record;
}

} // namespace corvane
