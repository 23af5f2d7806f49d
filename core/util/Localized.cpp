/*
 * Looks up user-facing text in one Qt translation table and fills its placeholders. Formats are
 * translated first and filled afterwards, so a translation can reword the text around the
 * arguments.
 */
#include "core/util/Localized.h"

#include <QCoreApplication>

namespace corvane {

namespace {
// One table for every user-facing text, keyed by its English text.
constexpr const char* kStringTable = "Localizable";
} // namespace

QString localized(const char* englishKey) { return QCoreApplication::translate(kStringTable, englishKey); }

QString localized(const char* key, const char* defaultValue)
{
    const QString translated = localized(key);
    // Qt hands back the source text when it finds no translation, so getting the key back means
    // there is none.
    return translated == QLatin1String(key) ? QString::fromUtf8(defaultValue) : translated;
}

QString localizedFormat(const char* englishKey, std::initializer_list<QString> args)
{
    return fillPlaceholders(localized(englishKey), args);
}

QString fillPlaceholders(const QString& format, std::initializer_list<QString> args)
{
    static const QString integer = QStringLiteral("%lld");
    static const QString text = QStringLiteral("%@");
    QString out;
    out.reserve(format.size());
    auto next = args.begin();
    qsizetype i = 0;
    while (i < format.size()) {
        const QStringView rest = QStringView(format).mid(i);
        const qsizetype length = rest.startsWith(integer) ? integer.size() : rest.startsWith(text) ? text.size() : 0;
        // Once the arguments run out, placeholders stay as text: "%lld of %@" with only "3" gives
        // "3 of %@". Inserted text is not scanned again.
        if (length > 0 && next != args.end()) {
            out += *next++;
            i += length;
        } else {
            out += format.at(i++);
        }
    }
    return out;
}

} // namespace corvane
