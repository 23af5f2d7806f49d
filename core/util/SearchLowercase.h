#pragma once

#include <QString>

namespace corvane {

// Text in the form the search palette compares: composed (NFC), then
// lower-cased with Unicode's full mappings in the root locale, so an accent
// typed composed or decomposed, in either case, finds the other.
//
// An instance caches one text's form; it is dropped as soon as the text
// handed in is another one.
class SearchLowercase {
public:
    static QString of(const QString& text);

    // The form of `text`, from the cache while `text` is the one last seen.
    const QString& get(const QString& text) const;

private:
    mutable QString m_source;
    mutable QString m_lowered;
    mutable bool m_valid = false;
};

} // namespace corvane
