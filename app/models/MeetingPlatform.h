#pragma once

#include "core/util/RawEnum.h"

#include <QString>

#include <optional>

namespace corvane {

// The video-meeting service behind a meeting link.
enum class MeetingPlatform { googleMeet, zoom, teams, webex, generic };

template <> struct RawEnumTraits<MeetingPlatform> {
    static constexpr std::array values {
        RawCase { MeetingPlatform::googleMeet, "googleMeet" },
        RawCase { MeetingPlatform::zoom, "zoom" },
        RawCase { MeetingPlatform::teams, "teams" },
        RawCase { MeetingPlatform::webex, "webex" },
        RawCase { MeetingPlatform::generic, "generic" },
    };
};

namespace MeetingPlatforms {

// The platform of a meeting link: the first known host or domain found
// anywhere in the lower-cased text decides; anything else is generic.
MeetingPlatform detect(const QString& url);
// "Google Meet", "Zoom", "Teams", "Webex", or the localized "model.video_call".
QString displayName(MeetingPlatform platform);
// For a link of no known platform, its host without a leading "www."; none
// for a known platform or a text without a host.
std::optional<QString> genericHostLabel(const QString& url);

} // namespace MeetingPlatforms

} // namespace corvane
