/*
 * Drives the summary language button and its menu over real settings and a defaults file in a
 * temporary home. Triggering a menu entry changes the setting, and the test then follows that
 * change into the file, the button's label and a freshly filled menu.
 */
#include "app/ui/note/SummaryLanguageMenuButton.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/TestHome.h"

#include <QAction>
#include <QDir>
#include <QMenu>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Searches depth first in menu order and returns the first entry with exactly this text, or null.
// An entry that opens a submenu is compared itself before its submenu is searched.
QAction* summaryMenuAction(QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
        if (action->menu())
            if (QAction* inner = summaryMenuAction(*action->menu(), title))
                return inner;
    }
    return nullptr;
}

// The button over the real transcription settings and their defaults file.
TEST(SummaryLanguageMenuButton, ChoosingStoresTheSettingAndRelabels)
{
    test::TestHome home;
    const QString path = QDir(home.path()).filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(path);
    test::RecordingSettingsAnalytics analytics;
    TranscriptionSettings settings(defaults, TranscriptionLanguageCatalog::shared(), analytics);
    ASSERT_EQ(settings.summaryLanguage.value(), SpeechLanguage::automatic);

    SummaryLanguageMenuButton button(settings.summaryLanguage);
    EXPECT_EQ(button.text(), QStringLiteral("Auto"));
    EXPECT_EQ(button.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Kept from before the choice, to show later that a button of fixed policy still changes its
    // size hint with its label.
    const QSize autoSize = button.sizeHint();

    QMenu menu;
    SummaryLanguageMenuButton::fillMenu(menu, settings.summaryLanguage);
    // Automatic, divider, the popular ones, divider, "More...".
    const QList<QAction*> top = menu.actions();
    // Stops the test before the entries are read by index.
    ASSERT_GE(top.size(), 4);
    EXPECT_TRUE(top[0]->isChecked());
    EXPECT_TRUE(top[1]->isSeparator());
    EXPECT_EQ(top.last()->text(), QStringLiteral("More..."));
    ASSERT_NE(top.last()->menu(), nullptr);
    // Subtracting four takes away Automatic, the two dividers and "More...", which leaves the
    // popular languages. With those inside "More..." they make 100, however the languages are
    // split between the two levels.
    EXPECT_EQ(top.last()->menu()->actions().size() + top.size() - 4, 100);

    QAction* welsh = summaryMenuAction(menu, flag(SpeechLanguage::welsh) + QStringLiteral(" Cymraeg"));
    ASSERT_NE(welsh, nullptr);
    welsh->trigger();
    EXPECT_EQ(settings.summaryLanguage.value(), SpeechLanguage::welsh);
    EXPECT_EQ(defaults.string(QStringLiteral("settings.summaryLanguage")), QStringLiteral("cy"));
    EXPECT_EQ(button.text(), QStringLiteral("Cymraeg"));
    EXPECT_NE(button.sizeHint(), autoSize);
    // Settings analytics are for the speech language only.
    EXPECT_TRUE(analytics.calls.isEmpty());

    // A fresh menu checks the new choice inside "More..."; Automatic goes back.
    QMenu again;
    SummaryLanguageMenuButton::fillMenu(again, settings.summaryLanguage);
    EXPECT_FALSE(again.actions()[0]->isChecked());
    EXPECT_TRUE(summaryMenuAction(again, flag(SpeechLanguage::welsh) + QStringLiteral(" Cymraeg"))->isChecked());
    again.actions()[0]->trigger();
    EXPECT_EQ(defaults.string(QStringLiteral("settings.summaryLanguage")), QStringLiteral("auto"));
    EXPECT_EQ(button.text(), QStringLiteral("Auto"));

    // Stored across a restart of the settings.
    settings.summaryLanguage.set(SpeechLanguage::german);
    // A second defaults object on the same path has to get the value from the file, not from the
    // memory of the first.
    UserDefaults reread(path);
    TranscriptionSettings reopened(reread, TranscriptionLanguageCatalog::shared(), analytics);
    EXPECT_EQ(reopened.summaryLanguage.value(), SpeechLanguage::german);
}

} // namespace
} // namespace corvane
