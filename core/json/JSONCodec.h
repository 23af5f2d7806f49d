#pragma once

// Reading and writing JSON text as JSONValue, for wire forms that need more
// than QJsonDocument gives: integers told from doubles, keys in a fixed order,
// exact escaping.
#include "core/json/JSONObjectStream.h"
#include "core/json/JSONParse.h"
#include "core/json/JSONTextView.h"
#include "core/json/JSONWriter.h"
