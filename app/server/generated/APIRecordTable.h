#pragma once

#include "core/json/JSONValue.h"

#include <vector>

namespace corvane {

struct APIRecordField {
    enum Presence { required, optional, defaulted };
    const char* key;
    Presence presence;
};

// Every generated JSON record with its keys and a sample holding each field,
// so one test can check the coding rules of them all.
struct APIRecordInfo {
    const char* name;
    const char* sampleJSON;
    std::vector<APIRecordField> fields;
    // Decodes as the record and encodes again; throws DecodingError. Null
    // for a record that is only ever decoded.
    JSONValue (*roundTrip)(const JSONValue& json);
    // Whether both decode to equal records with equal hashes.
    bool (*sameRecord)(const JSONValue& a, const JSONValue& b);
};

// Generated with the records.
const std::vector<APIRecordInfo>& apiRecordTable();

} // namespace corvane
