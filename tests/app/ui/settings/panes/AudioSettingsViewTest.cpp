// The Audio pane: ducking switch and level, and the speech-language picker
// over the provider's languages.

#include "app/ui/settings/audio/AudioSettingsView.h"
#include "app/ui/settings/SettingsChoiceMenu.h"
#include "app/ui/settings/SettingsLabel.h"
#include "app/ui/settings/SettingsSwitch.h"
#include "tests/app/settings/SettingsFixture.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QSet>
#include <QSlider>

#include <limits>

namespace corvane {
namespace {

using namespace SettingsUI;
using AudioPane = test::SettingsTest;

TEST(AudioPanePercent, TruncatesTowardZero)
{
    // The 0.29 row tells truncation from rounding: as a double, 0.29 * 100 is 28.999999999999996,
    // which truncates to 28 and would round to 29. NaN has its own row because converting it to
    // int is undefined in C++, so it must be caught before the conversion.
    const std::pair<double, int> cases[] = {
        { 0.15, 15 },
        { 0.29, 28 },
        { 0.05, 5 },
        { 0.5, 50 },
        { 0.8, 80 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (const auto& [level, percent] : cases)
        EXPECT_EQ(AudioSettingsView::duckingPercent(level), percent) << level;
}

TEST_F(AudioPane, DuckingSwitchAndLevel)
{
    SettingsModel& settings = start();
    AudioSettingsView view(settings.audio(), settings.transcription(), catalog);
    view.resize(600, 500);
    view.show();
    EXPECT_TRUE(view.duckingSwitch()->isChecked());
    EXPECT_TRUE(view.levelRow()->isVisible());
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("15%"));

    // The slider's ends stand for levels 0.5 and 0.05. A missing key reads as 0 through value_or
    // and so fails both comparisons.
    view.levelSlider()->setValue(view.levelSlider()->maximum());
    EXPECT_DOUBLE_EQ(defaults().doubleValue(QStringLiteral("settings.duckingLevel")).value_or(0), 0.5);
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("50%"));
    view.levelSlider()->setValue(view.levelSlider()->minimum());
    EXPECT_DOUBLE_EQ(defaults().doubleValue(QStringLiteral("settings.duckingLevel")).value_or(0), 0.05);

    // Switching off hides the level row but leaves the stored level alone, so switching on again
    // shows the same 5%.
    view.duckingSwitch()->click();
    EXPECT_FALSE(view.levelRow()->isVisible());
    EXPECT_FALSE(settings.audio().duckingEnabled.value());
    EXPECT_DOUBLE_EQ(settings.audio().duckingLevel.value(), 0.05);
    view.duckingSwitch()->click();
    EXPECT_TRUE(view.levelRow()->isVisible());
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("5%"));

    // A level stored outside the slider's range is shown as it is and kept.
    settings.audio().duckingLevel.set(0.8);
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("80%"));
    EXPECT_DOUBLE_EQ(settings.audio().duckingLevel.value(), 0.8);
    settings.audio().duckingLevel.set(0.29);
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("28%"));
}

// A screen reader reads the slider's value: it is the percent the pane
// shows, not a count on a finer scale of its own.
TEST_F(AudioPane, TheLevelIsReadAsTheShownPercent)
{
    SettingsModel& settings = start();
    AudioSettingsView view(settings.audio(), settings.transcription(), catalog);
    view.resize(600, 500);
    view.show();
    // Qt keeps and owns the interface it returns, so the test does not delete it. valueInterface()
    // is null for an object that has no value to report, hence the double check.
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(view.levelSlider());
    ASSERT_TRUE(slider && slider->valueInterface());
    const struct {
        double level;
        int percent;
    } cases[] = { { 0.15, 15 }, { 0.29, 28 }, { 0.05, 5 }, { 0.5, 50 } };
    // The label, the accessible value and the accessible description must agree at each level,
    // including 0.29, where all three say 28.
    for (const auto& c : cases) {
        settings.audio().duckingLevel.set(c.level);
        EXPECT_EQ(view.percentLabel()->text(), QString::number(c.percent) + QLatin1Char('%'));
        EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), c.percent) << c.level;
        EXPECT_EQ(slider->text(QAccessible::Description), QString::number(c.percent) + QStringLiteral(" percent"));
    }
    // Moved by the keyboard, one step is one percent.
    settings.audio().duckingLevel.set(0.15);
    // Runs the slider's own single-step action, the one an arrow key triggers, so 0.15 goes to
    // 0.16.
    view.levelSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(settings.audio().duckingLevel.value(), 0.16);
    EXPECT_EQ(view.percentLabel()->text(), QStringLiteral("16%"));
}

TEST_F(AudioPane, LanguagesListedOnceAndRebuiltForTheProvider)
{
    SettingsModel& settings = start();
    AudioSettingsView view(settings.audio(), settings.transcription(), catalog);
    // Reads the choices from the menu on each call instead of keeping a list, because the menu is
    // filled anew when the provider changes.
    auto values = [&view] {
        QStringList out;
        for (const SettingsChoiceMenu::Choice& c : view.languageMenu()->choices())
            out << c.value.toString();
        return out;
    };
    const QStringList cloud = values();
    ASSERT_FALSE(cloud.isEmpty());
    EXPECT_EQ(cloud.front(), QStringLiteral("auto"));
    // A set drops duplicates, so equal sizes mean that no language is listed twice. On failure the
    // joined list shows which one is.
    EXPECT_EQ(QSet<QString>(cloud.begin(), cloud.end()).size(), cloud.size()) << qPrintable(cloud.join(u','));
    EXPECT_EQ(view.languageMenu()->currentValue(), QVariant(QStringLiteral("auto")));

    // Portuguese is chosen first so that the provider change below has a language it must drop.
    view.languageMenu()->choose(QStringLiteral("pt"));
    EXPECT_EQ(settings.transcription().defaultLanguage.value(), SpeechLanguage::portuguese);

    // The on-device provider lacks Portuguese: the language falls back to
    // automatic detection and the list is rebuilt.
    settings.transcription().provider.set(TranscriptionProviderType::local);
    // Lets work queued by the provider change run before the list is read again.
    QCoreApplication::processEvents();
    const QStringList local = values();
    EXPECT_FALSE(local.contains(QStringLiteral("pt"))) << qPrintable(local.join(u','));
    EXPECT_EQ(view.languageMenu()->currentValue(), QVariant(QStringLiteral("auto")));
}

} // namespace
} // namespace corvane
