#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane::MeetingLinkDetector {

// Services whose links count as meeting links wherever they appear in a
// link (lower case, no scheme; two carry a path).
extern const std::array<const char*, 24> meetingLinkHosts;
// Paths that make any web link a meeting link.
extern const std::array<const char*, 12> meetingLinkPaths;
// Links as they sit in free text: a scheme and everything up to white
// space, a quote, an angle bracket or a closing bracket.
extern const std::array<const char*, 3> meetingLinkPatterns;

// A FaceTime link (scheme written in lower case), or a text holding one of
// the hosts or paths anywhere. A plain substring test.
bool isMeetingLink(const QString& text);

// The first meeting link in a text: web links before FaceTime ones, a
// trailing ".", "," or ";" left out; else the value of the first href
// attribute when that is a meeting link.
std::optional<QString> extractMeetingLink(const QString& text);

} // namespace corvane::MeetingLinkDetector
