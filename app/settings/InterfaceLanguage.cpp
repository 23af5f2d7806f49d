/*
 * Reads the language list that AppearanceSettings writes and sets Qt's default locale, then ICU's,
 * then Qt's translation catalogue. An absent or unknown language leaves the locale unset, and each
 * step then falls back to the system's or to no catalogue.
 */
#include "app/settings/InterfaceLanguage.h"

#include "app/settings/AppearanceSettings.h"
#include "core/telemetry/Log.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <unicode/uloc.h>
#include <unicode/utypes.h>

namespace corvane {

// Only the first entry counts. A missing list, an empty one and an empty first entry all mean no
// choice.
std::optional<QString> InterfaceLanguage::chosen(const UserDefaults& defaults)
{
    const std::optional<QVariantList> languages = defaults.array(AppearanceSettings::languagesKey);
    if (!languages || languages->isEmpty())
        return std::nullopt;
    const QString first = languages->first().toString();
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

QLocale InterfaceLanguage::apply(const UserDefaults& defaults)
{
    std::optional<QLocale> locale;
    if (const std::optional<QString> language = chosen(defaults)) {
        locale = QLocale(*language);
        // QLocale turns a name it does not know into the C locale, so this is how an unknown
        // language shows itself.
        if (locale->language() == QLocale::C) {
            qCWarning(Log::app, "Unknown interface language %s; the system's is used", qUtf8Printable(*language));
            locale.reset();
        }
    }
    // The system's locale is set explicitly, because an earlier call may have left another
    // language as the default.
    QLocale::setDefault(locale.value_or(QLocale::system()));
    // ICU functions do nothing when handed a status that already holds a failure, so it must start
    // at zero.
    UErrorCode status = U_ZERO_ERROR;
    // No name: ICU's own default, from the environment as the system's is.
    uloc_setDefault(locale ? locale->name().toUtf8().constData() : nullptr, &status);
    if (U_FAILURE(status))
        qCWarning(Log::app, "ICU did not take the interface language: %s", u_errorName(status));

    // Applied again (a test, a restart of the interface): one catalogue at a time.
    static QPointer<QTranslator> installed;
    // The translator belongs to the application and may have been deleted with it; the QPointer is
    // null then, and nothing is deleted twice.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (locale && application) {
        auto* translator = new QTranslator(application);
        // English needs no catalogue, and Qt's may not be installed.
        if (translator->load(*locale, QStringLiteral("qt"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
        } else {
            // Without a catalogue Qt's own texts stay untranslated, but the locale set above
            // remains in force.
            delete translator;
        }
    }
    // A default-constructed QLocale is a copy of the default just set.
    return QLocale();
}

} // namespace corvane
