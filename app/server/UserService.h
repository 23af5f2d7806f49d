#pragma once

#include "app/server/AccountRecords.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

class HTTPClient;

// The signed-in user's own account: the profile, deleting the account, and
// the last known profile kept in the defaults so the interface can name the
// user before the network answers. Main thread only.
class UserService {
public:
    static constexpr const char* cacheKey = "corvane_cached_user_profile";

    UserService(HTTPClient& client, std::function<void()> onAccountDeleted);

    // Throws APIError::notAuthenticated without a request when nobody is
    // signed in; otherwise what API::send throws, unchanged.
    QCoro::Task<UserProfile> getProfile();
    // Calls the account-deleted callback once the server has confirmed;
    // a failure reaches the caller and calls nothing.
    QCoro::Task<> deleteAccount();

    // Stores the profile's JSON as data, replacing any earlier one.
    static void cacheProfile(const UserProfile& profile);
    // Nothing when nothing is stored or the bytes do not decode; the stored
    // bytes are left as they are.
    static std::optional<UserProfile> loadCachedProfile();

private:
    HTTPClient& m_client;
    std::function<void()> m_onAccountDeleted;
};

} // namespace corvane
