#pragma once

#include <QStringList>

namespace corvane {

// The tables a healthy store file holds, one per model.
class StoreCensus {
public:
    // "ZNOTE", "ZNOTEFOLDER", "ZNOTERECORDING", "ZLOCALTRANSCRIPTION", "ZNOTEREVISION".
    static const QStringList& expectedTables();
};

} // namespace corvane
