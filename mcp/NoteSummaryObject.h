#pragma once

#include "core/json/JSONValue.h"

namespace corvane {

class Note;

// A note as "list_recent_notes" and "search_notes" list it: id, title,
// update time, favourite flag, tags, recording count, and "snippet" and
// "folder_id" when there is one.
JSONObject noteSummaryObject(const Note& note);

} // namespace corvane
