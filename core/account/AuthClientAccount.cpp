// The account operations of AuthClient: sign-in, registration, profile, share
// links and account deletion.
#include "core/account/AuthClient.h"

#include "core/json/JsonReader.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/network/UrlError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {

namespace {

// Allows two waits, 2 s and then 4 s, before the third failure is passed on.
constexpr int kSignInAttempts = 3;

// Accepts just the bare hyphenated form. QUuid::fromString would also parse a braced one, and
// gives a null id for bad text instead of an error, so the check has to come before the
// conversion.
bool isUuidText(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// Creating and revoking a link share this path and differ only in the HTTP method.
QString notePath(const QUuid& noteId)
{
    return QStringLiteral("/notes/") + uuidString(noteId) + QStringLiteral("/share");
}

} // namespace

// Joins the two parts as plain text, so path must begin with a slash and the base must not end in
// one. Every account request gets a 30 s timeout and a limit of 1,048,576 response bytes here;
// body and further headers are left to the caller.
HttpRequest AuthClient::makeRequest(const QByteArray& method, const QString& path) const
{
    HttpRequest request;
    request.url = QUrl(baseURL() + path);
    request.method = method;
    request.timeoutMs = 30000;
    request.maxResponseBytes = maxResponseBytes;
    return request;
}

// Common path of the four sign-in operations. The references path and body are read only before
// the first co_await; what is needed after it, such as email and the rejection, is held by value.
QCoro::Task<> AuthClient::signIn(const QString& path, const QJsonObject& body, std::optional<QString> email,
    AuthClientError::Case rejection, int rejectionStatus, QString successLine)
{
    HttpRequest request = makeRequest("POST", path);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // A sign-in that may have reached the server is not sent again: a repeated
    // registration would meet its own account.
    const HttpResponse response = co_await sendWithRetry(request, kSignInAttempts, true);
    if (!response.isHttp())
        throw AuthClientError(AuthClientError::Case::invalidResponse);
    if (response.statusCode == 200 || response.statusCode == 201) {
        // Throws when a token is missing, before anything is stored, so a malformed success answer
        // neither replaces the current pair nor fires onUserAuthenticated.
        const TokenResponse tokens = TokenResponse::decode(response.body);
        storeTokens(tokens.accessToken, tokens.refreshToken, email, true);
        qCInfo(Log::api(), "%s", qUtf8Printable(successLine));
        co_return;
    }
    // The status that means a refusal depends on the operation: 409 on registration becomes
    // userAlreadyExists and 401 on a login becomes invalidCredentials, while a 401 on registration
    // falls through to serverError.
    if (response.statusCode == rejectionStatus)
        throw AuthClientError(rejection);
    throw AuthClientError::serverError(response.statusCode, AuthClientError::responseText(response.body));
}

// The address as typed is what storeTokens keeps after a success; it is not read from the answer.
QCoro::Task<> AuthClient::loginWithEmail(const QString& email, const QString& password)
{
    // Built outside the co_await: GCC 12 miscompiles braced lists there.
    const QJsonObject body { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
    co_await signIn(QStringLiteral("/auth/login"), body, email, AuthClientError::Case::invalidCredentials, 401,
        QStringLiteral("AuthClient: logged in via email"));
}

QCoro::Task<> AuthClient::registerAccount(const QString& email, const QString& password)
{
    const QJsonObject body { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
    co_await signIn(QStringLiteral("/auth/register"), body, email, AuthClientError::Case::userAlreadyExists, 409,
        QStringLiteral("AuthClient: registered via email"));
}

QCoro::Task<> AuthClient::loginWithApple(const QString& identityToken, const QString& rawNonce,
    const std::optional<QString>& firstName, const std::optional<QString>& lastName)
{
    QJsonObject body { { QStringLiteral("identityToken"), identityToken }, { QStringLiteral("rawNonce"), rawNonce } };
    // An absent name leaves its key out of the body altogether instead of sending null or empty
    // text.
    if (firstName)
        body.insert(QStringLiteral("firstName"), *firstName);
    if (lastName)
        body.insert(QStringLiteral("lastName"), *lastName);
    // The address comes from the token's own claim. When that yields nothing, the sign-in still
    // goes ahead and storeTokens writes no address.
    co_await signIn(QStringLiteral("/auth/apple"), body, emailFromIdentityToken(identityToken),
        AuthClientError::Case::invalidCredentials, 401, QStringLiteral("AuthClient: logged in via Apple"));
}

QCoro::Task<> AuthClient::loginWithGoogle(const QString& idToken)
{
    const QJsonObject body { { QStringLiteral("idToken"), idToken } };
    co_await signIn(QStringLiteral("/auth/google"), body, emailFromIdentityToken(idToken),
        AuthClientError::Case::invalidCredentials, 401, QStringLiteral("AuthClient: logged in via Google"));
}

// Sends once, without retry and without a token refresh. The status is not judged here: a 401
// comes back as an ordinary response, and each caller turns it into a serverError.
QCoro::Task<HttpResponse> AuthClient::sendAuthorized(const QByteArray& method, const QString& path, bool jsonBody)
{
    const auto pair = KeychainHelper::loadAuthTokens();
    // Thrown before any traffic, so without an access token no request leaves the device.
    if (!pair.access)
        throw AuthClientError(AuthClientError::Case::noAccessToken);
    HttpRequest request = makeRequest(method, path);
    request.setHeader("Authorization", "Bearer " + pair.access->toUtf8());
    // Sets the header only; no body is attached to the request.
    if (jsonBody)
        request.setHeader("Content-Type", "application/json");
    HttpResponse response = co_await sendHttp(*m_network, request);
    if (!response.isHttp())
        throw AuthClientError(AuthClientError::Case::invalidResponse);
    co_return response;
}

QCoro::Task<AuthClient::UserProfileInfo> AuthClient::fetchProfile()
{
    const HttpResponse response = co_await sendAuthorized("GET", QStringLiteral("/users/me"), false);
    if (response.statusCode != 200)
        throw AuthClientError::serverError(response.statusCode, AuthClientError::responseText(response.body));
    const JsonReader reader = JsonReader::parse(response.body);
    const ProfilePayload payload { reader.at(QStringLiteral("id")).toString(),
        reader.at(QStringLiteral("email")).toString() };
    // Checked before the writes below, so an answer with a malformed id changes neither the stored
    // address nor the logger's.
    if (!isUuidText(payload.id))
        throw AuthClientError(AuthClientError::Case::invalidResponse);
    UserDefaults::standard().setString(QStringLiteral("corvane_user_email"), payload.email);
    RemoteLogger::setUserEmail(payload.email);
    co_return UserProfileInfo { QUuid::fromString(payload.id), payload.email };
}

QCoro::Task<AuthClient::ShareLinkResponse> AuthClient::createShareLink(const QUuid& noteId)
{
    const HttpResponse response = co_await sendAuthorized("POST", notePath(noteId), true);
    // Any 2xx counts as success here, unlike fetchProfile, which accepts 200 alone.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw AuthClientError::serverError(response.statusCode, AuthClientError::responseText(response.body));
    const JsonReader reader = JsonReader::parse(response.body);
    // The server's key is "shareUrl", while the returned struct names the field shareURL; Payload
    // mirrors the wire form.
    const Payload payload { reader.at(QStringLiteral("shareToken")).toString(),
        reader.at(QStringLiteral("shareUrl")).toString() };
    qCInfo(Log::api(), "AuthClient: share link created for note %s", qUtf8Printable(uuidString(noteId)));
    co_return ShareLinkResponse { payload.shareToken, payload.shareUrl };
}

QCoro::Task<> AuthClient::revokeShareLink(const QUuid& noteId)
{
    const HttpResponse response = co_await sendAuthorized("DELETE", notePath(noteId), false);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw AuthClientError::serverError(response.statusCode, AuthClientError::responseText(response.body));
    qCInfo(Log::api(), "AuthClient: share link revoked for note %s", qUtf8Printable(uuidString(noteId)));
}

QCoro::Task<> AuthClient::deleteAccount()
{
    const HttpResponse response = co_await sendAuthorized("DELETE", QStringLiteral("/users/me"), false);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw AuthClientError::serverError(response.statusCode, AuthClientError::responseText(response.body));
    // Reached only after the server confirmed with a 2xx. A failed deletion has thrown by now and
    // leaves the user signed in; a successful one also fires onUserLoggedOut through clearTokens.
    clearTokens();
    qCInfo(Log::api(), "AuthClient: account deleted");
}

// Returns nothing instead of throwing when a step fails, so an unreadable token does not stop the
// sign-in that asked for the address.
std::optional<QString> AuthClient::emailFromIdentityToken(const QString& token)
{
    const QStringList pieces = token.split(u'.', Qt::SkipEmptyParts);
    // Two pieces, header and payload, are enough; a missing signature part does not matter.
    if (pieces.size() < 2)
        return std::nullopt;
    QString payload = pieces.at(1);
    // Tokens use the URL variant of Base64 without padding. The two replacements restore the
    // standard alphabet and the loop restores the length: a payload of 6 characters gains two "="
    // to reach 8.
    payload.replace(u'-', u'+').replace(u'_', u'/');
    while (payload.size() % 4 != 0)
        payload += u'=';
    // Without this option Qt skips invalid characters and would return altered bytes instead of
    // reporting an error.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    // Malformed JSON gives a null document, which fails this test as an array does.
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue email = document.object().value(QStringLiteral("email"));
    if (!email.isString())
        return std::nullopt;
    return email.toString();
}

} // namespace corvane
