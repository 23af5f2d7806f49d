#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace corvane {

class UserDefaults;

// The interface language chosen in the appearance settings, applied when the
// application starts: the default QLocale (dates, numbers), ICU's default
// locale (the date and relative-time formatters) and Qt's own translations
// where they are installed. The automatic choice follows the system.
class InterfaceLanguage {
public:
    // The chosen language ("de", ...), or nothing for the system's.
    static std::optional<QString> chosen(const UserDefaults& defaults);
    // Applies the choice to this process; returns the locale in force.
    static QLocale apply(const UserDefaults& defaults);
};

} // namespace corvane
