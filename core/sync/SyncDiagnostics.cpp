/*
 * Turns sync failures into short fixed labels and messages, and keeps the small persistent state
 * that goes with recovery. errorCategory sorts a captured exception by type and passes HTTP
 * statuses, URL errors and other exceptions to the helpers above it. The heal streak methods share
 * one stored integer for each target's key, which the reconciliation code reads, raises and
 * clears. markPendingChangesFailed takes notes and folders out of the syncing state.
 */
#include "core/account/AuthClientError.h"
#include "core/async/CancellationError.h"
#include "core/model/Note.h"
#include "core/model/NoteFolder.h"
#include "core/sync/SyncClient.h"
#include "core/sync/SyncStoreQueries.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace corvane {

namespace {

// The unqualified name of the error's dynamic type.
QString typeName(const std::exception& error)
{
    // typeid on a reference to a polymorphic object yields the type that was thrown, not
    // std::exception.
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the deleter has to be std::free. When it fails,
    // the raw name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // For "corvane::AuthClientError" the last "::" is at index 7, so the text from index 9 is
    // kept: "AuthClientError".
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

QString httpCategory(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("auth_expired");
    case 403:
        return QStringLiteral("forbidden");
    case 404:
        return QStringLiteral("not_found");
    case 409:
        return QStringLiteral("conflict");
    case 429:
        return QStringLiteral("rate_limited");
    default:
        break;
    }
    // The status stays in the label: 503 gives "server_error_503", while 418 falls through to
    // "http_418".
    if (status >= 500 && status <= 599)
        return QStringLiteral("server_error_%1").arg(status);
    return QStringLiteral("http_%1").arg(status);
}

QString urlCategory(const UrlError& error)
{
    switch (error.code()) {
    case UrlError::notConnectedToInternet:
        return QStringLiteral("network_offline");
    case UrlError::timedOut:
        return QStringLiteral("timeout");
    case UrlError::networkConnectionLost:
        return QStringLiteral("connection_lost");
    case UrlError::cannotFindHost:
    case UrlError::cannotConnectToHost:
        return QStringLiteral("server_unreachable");
    case UrlError::secureConnectionFailed:
        return QStringLiteral("ssl_error");
    case UrlError::cancelled:
        return QStringLiteral("cancelled");
    // Codes without a label of their own keep their number, so they can still be told apart.
    default:
        return QStringLiteral("url_error_%1").arg(int(error.code()));
    }
}

} // namespace

// Changes the objects in the context without saving it; the result counts notes and folders
// together.
int SyncClient::markPendingChangesFailed(ModelContext& context)
{
    int marked = 0;
    for (const auto& note : fetchOrEmpty<Note>(context, SyncQueries::syncingNotePredicate())) {
        note->setSyncStatus(SyncStatus::failed);
        ++marked;
    }
    for (const auto& folder : fetchOrEmpty<NoteFolder>(context, SyncQueries::syncingFolderPredicate())) {
        folder->setSyncStatus(SyncStatus::failed);
        ++marked;
    }
    return marked;
}

QString SyncClient::healStreakKey(const SyncTarget& target)
{
    // Built on the target's timestamp key, so targets with different timestamp keys have separate
    // streaks.
    return QStringLiteral("SyncClient.reconcileHealStreak.") + target.timestampDefaultsKey();
}

qint64 SyncClient::healStreak(const SyncTarget& target) const
{
    // A missing key reads as 0, which is why resetHealStreak can simply remove it.
    return m_defaults->integer(healStreakKey(target)).value_or(0);
}

void SyncClient::setHealStreak(qint64 streak, const SyncTarget& target)
{
    m_defaults->setInteger(healStreakKey(target), streak);
}

void SyncClient::resetHealStreak(const SyncTarget& target) { m_defaults->remove(healStreakKey(target)); }

ResponseDiagnostics::Summary SyncClient::describeResponseBody(const QByteArray& body)
{
    return ResponseDiagnostics::summarize(body);
}

QString SyncClient::describeDecodingError(const std::exception& error)
{
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding)
        return QStringLiteral("Unknown decoding error");
    const QString path = decoding->codingPath().join(u'.');
    switch (decoding->kind()) {
    case DecodingError::Kind::keyNotFound:
        // The two-argument arg() fills both places in one pass, so a "%2" inside a key is not
        // replaced. Key "title" with path notes, 0 reads "Missing key 'title' at notes.0".
        return QStringLiteral("Missing key '%1' at %2").arg(decoding->key(), path);
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("Type mismatch: expected %1 at %2").arg(decoding->expectedType(), path);
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("Value not found: %1 at %2").arg(decoding->expectedType(), path);
    case DecodingError::Kind::dataCorrupted:
        return QStringLiteral("Data corrupted at ") + path;
    }
    return QStringLiteral("Unknown decoding error");
}

// The pointer must hold an exception, since rethrowing a null one is undefined. The typed handlers
// have to stay above the std::exception one, which would otherwise catch AuthClientError first and
// lose its HTTP status.
QString SyncClient::errorCategory(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthClientError& auth) {
        if (auth.errorCase() == AuthClientError::Case::serverError)
            return httpCategory(auth.statusCode());
        return typeName(auth);
    } catch (const UrlError& url) {
        return urlCategory(url);
    } catch (const DecodingError&) {
        return QStringLiteral("decode_error");
    } catch (const CancellationError&) {
        // The same label as a cancelled URL request, so both kinds of cancellation are counted
        // together.
        return QStringLiteral("cancelled");
    } catch (const std::exception& other) {
        return typeName(other);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

} // namespace corvane
