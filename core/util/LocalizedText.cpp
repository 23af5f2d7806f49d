/*
 * Looks a key up through localized() and swaps in the English text when it returns unchanged.
 */
#include "core/util/LocalizedText.h"

#include "core/util/Localized.h"

namespace corvane {

QString localizedKey(const char* key, const char* englishText)
{
    const QString text = localized(key);
    return text == QLatin1String(key) ? QString::fromUtf8(englishText) : text;
}

} // namespace corvane
