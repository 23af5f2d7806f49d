/*
 * Checks that asking for a privacy pane by its anchor opens a message box with the matching
 * guidance, and that unknown anchors open none.
 */
#include "app/ui/common/PrivacySettingsPane.h"

#include "app/audio/PermissionsModel.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(PrivacySettingsPaneTest, EachAnchorShowsItsGuidanceAndAnyOtherNothing)
{
    for (const char* anchor : { "Privacy_ScreenCapture", "Privacy_Microphone", "Privacy_Calendars",
             "Privacy_ListenEvent", "Privacy_Accessibility" }) {
        SCOPED_TRACE(anchor);
        openPrivacySettingsPane(QString::fromLatin1(anchor));
        QMessageBox* window = openPrivacySettingsWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        // Must not be empty, or the comparison below could pass with two blank texts.
        const QString guidance = PermissionsModel::guidanceText(QString::fromLatin1(anchor));
        EXPECT_FALSE(guidance.isEmpty());
        EXPECT_EQ(window->informativeText(), guidance);
    }
    // One window, reused.
    QMessageBox* window = openPrivacySettingsWindow();
    // The window has to be gone before the unknown anchors are tried, or a leftover would look
    // like one they had opened.
    window->close();
    // Deletion after close() is only posted, and no event loop runs here, so it is carried out by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(openPrivacySettingsWindow());

    // Anchors are a closed set: anything else opens nothing.
    for (const char* anchor : { "", "Privacy_Camera", "../../etc/passwd", "Privacy_Microphone; xdg-open x" }) {
        openPrivacySettingsPane(QString::fromLatin1(anchor));
        EXPECT_FALSE(openPrivacySettingsWindow()) << anchor;
    }
}

} // namespace
} // namespace corvane::test
