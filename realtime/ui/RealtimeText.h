#pragma once

#include <QString>

namespace corvane {

// The live transcript's interface texts, keyed "realtime.*". The English
// texts are built into the library, so a lookup always has an answer; the
// application's string table may translate them.
QString realtimeText(const char* key);
// The built-in English text of `key`; empty for a key the views never use.
QString realtimeEnglishText(const char* key);

} // namespace corvane
