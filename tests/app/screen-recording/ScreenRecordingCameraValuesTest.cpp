/*
 * Pins down the camera size values and camera errors: their raw texts, text keys, English wording
 * and, for sizes, diameters. The size tests walk a table in the same order as the public list of
 * sizes, take each value to its raw text and back, then give the parser near misses. The error
 * test pairs cases with keys and then checks two descriptions word for word.
 */
#include "app/screen-recording/ScreenRecordingCameraError.h"
#include "app/screen-recording/ScreenRecordingCameraSize.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(ScreenRecordingCameraSize, RawValuesDiametersAndTitleKeys)
{
    struct Case {
        ScreenRecordingCameraSize size;
        const char* raw;
        int diameter;
        const char* key;
        const char* title;
    };
    const Case cases[] {
        {ScreenRecordingCameraSize::small, "small", 96, "screen_recording.camera_size_small", "Small"},
        {ScreenRecordingCameraSize::medium, "medium", 144, "screen_recording.camera_size_medium", "Medium"},
        {ScreenRecordingCameraSize::large, "large", 192, "screen_recording.camera_size_large", "Large"},
    };
    // Stops here when the counts differ, because the loop uses one index for both arrays. A new
    // size needs a row at the same position as in the list.
    ASSERT_EQ(allScreenRecordingCameraSizes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allScreenRecordingCameraSizes[i], c.size);
        EXPECT_EQ(toRaw(c.size), QString::fromLatin1(c.raw));
        EXPECT_EQ(screenRecordingCameraSizeFromRaw(QString::fromLatin1(c.raw)), c.size);
        EXPECT_EQ(diameter(c.size), c.diameter);
        EXPECT_STREQ(titleKey(c.size), c.key);
        EXPECT_EQ(title(c.size), QString::fromLatin1(c.title));
    }
}

TEST(ScreenRecordingCameraSize, OnlyTheExactRawTextsMakeASize)
{
    // Wrong letter case, a blank at either end, an empty text and a number all give no size, so
    // parsing neither trims nor folds case.
    for (const char* raw : {"Small", "", "MEDIUM", " large", "large ", "huge", "1"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(screenRecordingCameraSizeFromRaw(QString::fromLatin1(raw)), std::nullopt);
    }
}

TEST(ScreenRecordingCameraError, KeysAndEnglishDescriptions)
{
    using Case = ScreenRecordingCameraError::Case;
    const std::pair<Case, const char*> cases[] {
        {Case::permissionDenied, "screen_recording.camera_permission_denied"},
        {Case::unavailable, "screen_recording.camera_unavailable"},
        {Case::interrupted, "screen_recording.camera_interrupted"},
        {Case::failed, "screen_recording.camera_start_failed"},
        {Case::invalidRegion, "screen_recording.invalid_area"},
    };
    for (const auto& [value, key] : cases) {
        SCOPED_TRACE(key);
        const ScreenRecordingCameraError error(value);
        EXPECT_STREQ(error.key(), key);
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(error.englishText()));
    }
    // The loop only compares two methods of the error with each other, which would still pass if
    // both changed, so these two are held against literal text.
    EXPECT_EQ(ScreenRecordingCameraError(Case::unavailable).errorDescription(),
        QStringLiteral("No camera is available. Connect a camera or continue without it."));
    EXPECT_EQ(ScreenRecordingCameraError(Case::invalidRegion).errorDescription(),
        QStringLiteral("Select an area on an available display before enabling the camera."));
}

} // namespace
} // namespace corvane::test
