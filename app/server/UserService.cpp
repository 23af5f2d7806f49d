/*
 * Fetches and deletes the signed-in account through the API and keeps a JSON copy of the profile
 * in the user defaults. The network calls require an access token; the two cache functions are
 * static and work without one. getProfile does not write the cache, so storing its result is up to
 * the caller.
 */
#include "app/server/UserService.h"

#include "app/diagnostics/AppLogs.h"
#include "app/server/HTTPClient.h"
#include "app/server/generated/APIConfiguration.h"
#include "app/server/generated/APIUsers.h"
#include "core/json/JSONCodec.h"
#include "core/transcription-types/APIError.h"
#include "platform/defaults/UserDefaults.h"

namespace corvane {

UserService::UserService(HTTPClient& client, std::function<void()> onAccountDeleted)
    : m_client(client)
    , m_onAccountDeleted(std::move(onAccountDeleted))
{
}

QCoro::Task<UserProfile> UserService::getProfile()
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    const APIUserResponseDto user = co_await API::send(Paths::UsersController_getProfile());
    co_return UserProfile(user);
}

QCoro::Task<> UserService::deleteAccount()
{
    if (!m_client.accessToken())
        throw APIError::notAuthenticated();
    co_await API::sendVoid(Paths::UsersController_remove());
    // Reached only when the request did not throw. The callback may be empty, and calling an empty
    // std::function would throw.
    if (m_onAccountDeleted)
        m_onAccountDeleted();
    qCInfo(AppLogs::api, "Account deleted");
}

void UserService::cacheProfile(const UserProfile& profile)
{
    QByteArray data;
    // A profile that cannot be encoded leaves the earlier cached one in place.
    try {
        data = writeJSON(profile.encode());
    } catch (const std::exception&) {
        return;
    }
    UserDefaults::standard().setData(QString::fromLatin1(cacheKey), data);
    qCInfo(AppLogs::api, "Cached user profile: %s", qUtf8Printable(profile.displayName()));
}

std::optional<UserProfile> UserService::loadCachedProfile()
{
    const std::optional<QByteArray> data = UserDefaults::standard().data(QString::fromLatin1(cacheKey));
    if (!data)
        return std::nullopt;
    std::optional<UserProfile> profile;
    try {
        // The optional is filled whenever decoding does not throw, so the dereference below has a
        // value.
        profile = Coding::decodeJSON<UserProfile>(*data);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    qCInfo(AppLogs::api, "👤 Loaded cached profile: %s", qUtf8Printable(profile->displayName()));
    return profile;
}

} // namespace corvane
