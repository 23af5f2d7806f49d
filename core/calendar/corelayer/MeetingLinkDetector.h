#pragma once

#include "core/calendar/MeetingLinkDetector.h"

namespace corvane::CoreCalendar {

// The core layer's link detector is the program's one set of link rules.
namespace MeetingLinkDetector = ::corvane::MeetingLinkDetector;

} // namespace corvane::CoreCalendar
