/*
 * Checks that a chosen interface language changes dates and Qt's own translations only when
 * InterfaceLanguage::apply runs, which stands for the next start. The model writes the choice to
 * the defaults store, apply reads it from there and changes the locale and translations of the
 * whole process, and shownDates makes the effect visible.
 */
#include "tests/app/settings/SettingsFixture.h"

#include "app/models/TimestampText.h"
#include "app/settings/InterfaceLanguage.h"
#include "core/util/RelativeDate.h"
#include "tests/support/FakeClock.h"

#include <QCoreApplication>

namespace corvane::test {
namespace {

// The dates the interface shows, formatted as the running process would.
QString shownDates(const QDateTime& date, const Clock& clock)
{
    // A default-constructed QLocale takes the process default at this moment, so it has to be
    // created on each call to show what apply has changed. The fixed UTC zone keeps 12:04 the same
    // on every machine.
    const DateFormattingContext context { clock.now(), QLocale(), QTimeZone::utc() };
    return mediumDateShortTimeString(date, context) + QStringLiteral(" | ") + shortRelativeTimestamp(date, clock);
}

TEST_F(SettingsTest, ChosenInterfaceLanguageFormatsDatesFromTheNextStart)
{
    const QDateTime date(QDate(2024, 3, 5), QTime(12, 4), Qt::UTC);
    const FakeClock clock;
    // Whatever this machine's locale is, the automatic choice keeps it.
    const QString systemDates = [&] {
        InterfaceLanguage::apply(defaults());
        return shownDates(date, clock);
    }();

    const struct {
        AppLanguage language;
        const char* expectedMedium; // part of the medium date
        const char* expectedShort; // part of the short numeric date
        const char* translatedCancel; // Qt's own catalogue
    } cases[] = {
        { AppLanguage::german, "05.03.2024, 12:04", "05.03.24", "Abbrechen" },
        { AppLanguage::french, "5 mars 2024", "05/03/2024", "Annuler" },
    };
    SettingsModel& m = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(toRaw(c.language).toStdString());
        // In the French row this is the German text, because the process still runs with what the
        // previous row applied.
        const QString before = shownDates(date, clock);
        m.appearance().language.set(c.language);
        EXPECT_EQ(shownDates(date, clock), before) << "the running process keeps its language";

        // The next start.
        const QLocale applied = InterfaceLanguage::apply(defaults());

        // The locale name can carry a territory, as in "de_DE", so only its first two letters are
        // compared with the raw value.
        EXPECT_EQ(applied.name().left(2), toRaw(c.language));
        const QString shown = shownDates(date, clock);
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.expectedMedium))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String(c.expectedShort))) << shown.toStdString();
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.translatedCancel));
    }

    m.appearance().language.set(AppLanguage::system);
    // Has to undo the French locale and the French catalogue, both of which belong to the process
    // and not to the model.
    InterfaceLanguage::apply(defaults());
    EXPECT_EQ(shownDates(date, clock), systemDates);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

} // namespace
} // namespace corvane::test
