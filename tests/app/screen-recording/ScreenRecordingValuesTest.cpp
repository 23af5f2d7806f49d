/*
 * Checks the value types behind a screen recording: the region to capture, the list of usable
 * displays, the format names, the output file's location and the edit plan with its JSON form. The
 * geometry and edit tests run tables of cases, where a trace with the case's name tells which row
 * failed. The output file test works on real folders under a temporary home and for a moment
 * replaces the process-wide main bundle, which it has to put back.
 */
#include "app/screen-recording/ScreenRecordingDisplayConfiguration.h"
#include "app/screen-recording/ScreenRecordingEditPlan.h"
#include "app/screen-recording/ScreenRecordingFormat.h"
#include "app/screen-recording/ScreenRecordingOutputFile.h"
#include "app/screen-recording/ScreenRecordingRegion.h"
#include "core/json/DecodingError.h"
#include "platform/bundle/Bundle.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The selection is normalised, cut to the display and moved to the display's own origin, while the
// pixel size is scaled, floored and made even. No region comes back when nothing usable is left.
TEST(ScreenRecordingRegion, TheVisiblePartOfTheSelectionAtAnEvenPixelSize)
{
    const QRectF display(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRectF selection;
        QRectF display;
        double scale;
        std::optional<ScreenRecordingRegion> region;
    };
    // Partly off: 1440 - 1240 leaves 200 wide and 900 - 800 leaves 100 high. Capped: 2560 x 1600
    // at scale 2 is 5120 x 3200, and limiting the width to 3840 multiplies both sides by 0.75,
    // giving 3840 x 2400. Floored: 701.7 becomes 701, then 700, while the rectangle keeps its
    // fractions. One point wide: 1 rounds down to an even 0, so there is no region. Negative
    // display: -1340 - (-1440) is 100 and -850 - (-900) is 50.
    const std::vector<Case> cases {
        {"inside", QRectF(100, 50, 640, 480), display, 1, ScreenRecordingRegion {7, QRectF(100, 50, 640, 480), 640, 480}},
        {"partly off the right and bottom", QRectF(1240, 800, 400, 300), display, 1,
            ScreenRecordingRegion {7, QRectF(1240, 800, 200, 100), 200, 100}},
        {"wholly off", QRectF(1500, 0, 100, 100), display, 1, std::nullopt},
        {"drawn backwards", QRectF(740, 530, -640, -480), display, 1,
            ScreenRecordingRegion {7, QRectF(100, 50, 640, 480), 640, 480}},
        {"capped at 3840", QRectF(0, 0, 2560, 1600), QRectF(0, 0, 2560, 1600), 2,
            ScreenRecordingRegion {7, QRectF(0, 0, 2560, 1600), 3840, 2400}},
        {"floored then even", QRectF(10, 10, 1000.5, 701.7), display, 1,
            ScreenRecordingRegion {7, QRectF(10, 10, 1000.5, 701.7), 1000, 700}},
        {"one point wide", QRectF(10, 10, 1, 100), display, 1, std::nullopt},
        {"2.9 square", QRectF(10, 10, 2.9, 2.9), display, 1, ScreenRecordingRegion {7, QRectF(10, 10, 2.9, 2.9), 2, 2}},
        // Left of and above the primary screen: the same place on the display.
        {"display at negative coordinates", QRectF(-1340, -850, 640, 480), QRectF(-1440, -900, 1440, 900), 1,
            ScreenRecordingRegion {7, QRectF(100, 50, 640, 480), 640, 480}},
        {"not finite", QRectF(0, 0, inf, 10), display, 1, std::nullopt},
        {"scale 0", QRectF(0, 0, 10, 10), display, 0, std::nullopt},
        {"empty display", QRectF(0, 0, 10, 10), QRectF(0, 0, 0, 900), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenRecordingRegion::make(7, c.selection, c.display, c.scale), c.region);
    }
}

TEST(ScreenRecordingDisplayConfiguration, UsableScreensInDisplayOrder)
{
    // Four of the seven screens are dropped: number 0, no number, scale 0 and a height that is not
    // a number. The screens numbered 50 and 51 would sort to the front if they were let through.
    const QList<ScreenRecordingScreenValues> screens {
        {900, QRectF(0, 0, 1920, 1080), 1},
        {0, QRectF(0, 0, 800, 600), 1},           // no number
        {std::nullopt, QRectF(0, 0, 800, 600), 1}, // none at all
        {50, QRectF(0, 0, 800, 600), 0},          // scale 0
        {51, QRectF(0, 0, 800, std::nan("")), 1},
        {300, QRectF(-1280, 0, 1280, 1024), 2}, // left of the primary
        {600, QRectF(0, -900, 1440, 900), 1},   // above it
    };
    const auto configurations = ScreenRecordingDisplayConfiguration::current(screens);
    ASSERT_EQ(configurations.size(), 3);
    // Order goes by display number, not by position or by place in the input: 300, 600, 900,
    // although 900 was listed first.
    EXPECT_EQ(configurations[0], (ScreenRecordingDisplayConfiguration {300, QRectF(-1280, 0, 1280, 1024), 2}));
    EXPECT_EQ(configurations[1], (ScreenRecordingDisplayConfiguration {600, QRectF(0, -900, 1440, 900), 1}));
    EXPECT_EQ(configurations[2].displayID, 900u);

    // The number is stored with the last area, so it must not change between runs.
    EXPECT_EQ(ScreenRecordingDisplayConfiguration::displayIDForScreenName(QStringLiteral("HDMI-1")), 0x1D804BC5u);
    EXPECT_NE(ScreenRecordingDisplayConfiguration::displayIDForScreenName(QStringLiteral("HDMI-2")),
        ScreenRecordingDisplayConfiguration::displayIDForScreenName(QStringLiteral("HDMI-1")));
}

TEST(ScreenRecordingFormat, RawValuesInOrder)
{
    // The position in each list is checked along with the text, and reading is case-sensitive:
    // "GIF" gives no format.
    EXPECT_EQ(toRaw(allScreenRecordingFormats[0]), "mp4");
    EXPECT_EQ(toRaw(allScreenRecordingFormats[1]), "gif");
    EXPECT_EQ(screenRecordingFormatFromRaw(QStringLiteral("gif")), ScreenRecordingFormat::gif);
    EXPECT_EQ(screenRecordingFormatFromRaw(QStringLiteral("GIF")), std::nullopt);
    EXPECT_EQ(toRaw(allScreenRecordingGIFSizes[1]), "half");
    EXPECT_EQ(screenRecordingGIFSizeFromRaw(QStringLiteral("full")), ScreenRecordingGIFSize::full);
}

TEST(ScreenRecordingOutputFile, NamedByDateAndRandomCharactersInTheRecordingsFolder)
{
    TestHome home;
    const QUrl first = makeScreenRecordingOutputURL(ScreenRecordingFormat::mp4);
    const QUrl second = makeScreenRecordingOutputURL(ScreenRecordingFormat::mp4);
    const QFileInfo file(first.toLocalFile());
    EXPECT_EQ(file.absolutePath(),
        home.dataHome() + QLatin1Char('/') + *Bundle::main().identifier() + QStringLiteral("/ScreenRecordings"));
    EXPECT_TRUE(QFileInfo(file.absolutePath()).isDir());
    // In Qt's permission bits 0x0070 is the group and 0x0007 everyone else, so the mask leaves out
    // the owner and must come to zero.
    EXPECT_EQ(QFile::permissions(file.absolutePath()) & 0x0077, 0) << "readable by others";
    // Asking for a URL creates the folder but not the file.
    EXPECT_FALSE(file.exists());
    // Date and time down to the second, then eight upper-case hexadecimal digits. Those digits are
    // what keeps two names made within the same second apart.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Corvane-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-[0-9A-F]{8}\\.mp4$"))
                    .match(file.fileName())
                    .hasMatch())
        << file.fileName().toStdString();
    EXPECT_NE(first, second);
    EXPECT_TRUE(makeScreenRecordingOutputURL(ScreenRecordingFormat::gif).toLocalFile().endsWith(".gif"));

    // A given folder, with a file where a parent folder should be.
    QFile blocker(home.path() + QStringLiteral("/blocker"));
    // An ordinary file now holds the name, so a folder beneath it cannot be created and the call
    // has to throw.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(makeScreenRecordingOutputURL(ScreenRecordingFormat::gif, home.path() + QStringLiteral("/blocker/x")),
        ScreenRecordingFolderError);
    // Missing parent folders are created, and a given folder is used as it is, with no identifier
    // or ScreenRecordings level added.
    EXPECT_TRUE(makeScreenRecordingOutputURL(ScreenRecordingFormat::gif, home.path() + QStringLiteral("/a/b"))
                    .toLocalFile()
                    .startsWith(home.path() + QStringLiteral("/a/b/Corvane-")));

    // A bundle without an identifier makes the path fall back to a fixed folder name. The override
    // is process-wide, so it is removed before the result is compared, and later tests see the
    // usual bundle.
    Bundle::setMainForTesting(Bundle());
    const QString unnamed = QFileInfo(makeScreenRecordingOutputURL(ScreenRecordingFormat::mp4).toLocalFile()).absolutePath();
    Bundle::setMainForTesting(std::nullopt);
    EXPECT_EQ(unnamed, home.dataHome() + QStringLiteral("/io.velbor.corvane/ScreenRecordings"));
}

using Ranges = QList<ScreenRecordingEditRange>;

// The removed list goes in exactly as given, without the clamping and merging of removeRange,
// which lets cases start from stored data that removeRange would not produce.
ScreenRecordingEditPlan plan(double duration, double start, double end, Ranges removed = {})
{
    return ScreenRecordingEditPlan {duration, start, end, std::move(removed)};
}

TEST(ScreenRecordingEditPlan, KeptStretchesAndRemovals)
{
    struct Case {
        const char* name;
        ScreenRecordingEditPlan plan;
        std::vector<std::pair<double, double>> removals;
        Ranges kept;
        bool exportable;
        std::optional<Ranges> stored; // the removed list afterwards, when it matters
    };
    // Touching: {2, 3} and {3, 5} are stored as {2, 5}, leaving 0 to 2 and 5 to 10. Under 0.01 s:
    // {9.995, 10.5} is clamped to end at 10, which leaves 0.005 s, so nothing is stored. The lower
    // limit applies to the removal, not to what stays: removing {0.005, 5} keeps the 0.005 s
    // stretch before it. A reversed or infinite stored stretch blocks the plan: a further removal
    // changes nothing, no range is kept and export is refused.
    const std::vector<Case> cases {
        {"0.005 s source", plan(0.005, 0, 0.005), {}, {}, false, std::nullopt},
        {"empty trim window", plan(10, 4, 4), {}, {}, false, std::nullopt},
        {"kept whole", plan(10, 0, 10), {}, {{0, 10}}, true, std::nullopt},
        {"touching removals merge", plan(10, 0, 10), {{2, 3}, {3, 5}}, {{0, 2}, {5, 10}}, true, Ranges {{2, 5}}},
        {"under 0.01 s once clamped", plan(10, 0, 10), {{9.995, 10.5}}, {{0, 10}}, true, Ranges {}},
        {"clamped to the window", plan(10, 0, 10), {{-1, 0.5}}, {{0.5, 10}}, true, Ranges {{0, 0.5}}},
        {"the whole window", plan(10, 0, 10), {{-5, 50}}, {}, false, Ranges {{0, 10}}},
        {"a stretch outside a moved window stays", plan(20, 0, 10, {{12, 13}}), {{2, 3}}, {{0, 2}, {3, 10}}, true,
            Ranges {{2, 3}, {12, 13}}},
        {"reversed stored stretch", plan(10, 0, 10, {{5, 4}}), {{1, 2}}, {}, false, Ranges {{5, 4}}},
        {"non-finite stored stretch", plan(10, 0, 10, {{1, inf}}), {{3, 4}}, {}, false, Ranges {{1, inf}}},
        {"a tiny first stretch", plan(10, 0, 10), {{0.005, 5}}, {{0, 0.005}, {5, 10}}, true, Ranges {{0.005, 5}}},
        {"reversed removal ignored", plan(10, 0, 10), {{5, 4}}, {{0, 10}}, true, Ranges {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, as the cases are const and removeRange changes the plan. Removals are
        // applied in the order listed.
        ScreenRecordingEditPlan p = c.plan;
        for (const auto& [start, end] : c.removals)
            p.removeRange(start, end);
        EXPECT_EQ(p.keptRanges(), c.kept);
        EXPECT_EQ(p.isExportable(), c.exportable);
        if (c.stored) {
            EXPECT_EQ(p.removedRanges, *c.stored);
        }
    }
    // Plans compare their removed lists in order, so the same stretches stored in another order
    // make a different plan.
    EXPECT_NE(plan(10, 0, 10, {{1, 2}, {4, 5}}), plan(10, 0, 10, {{4, 5}, {1, 2}}));
    // Input need not be sorted: {1, 1.5} disappears inside {1, 2}, and the overlapping {4, 6} and
    // {5, 9} become {4, 9}.
    EXPECT_EQ(ScreenRecordingEditPlan::mergedRanges({{4, 6}, {1, 2}, {5, 9}, {1, 1.5}}), (Ranges {{1, 2}, {4, 9}}));
}

TEST(ScreenRecordingEditPlan, JsonRoundTripAndItsFailures)
{
    // All these numbers are exact in binary, so the round trip can be compared without a
    // tolerance.
    const ScreenRecordingEditPlan original = plan(12.5, 0.25, 11, {{1, 2.5}, {7, 8}});
    const QByteArray json = QJsonDocument(original.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(ScreenRecordingEditPlan::fromJson(QJsonDocument::fromJson(json).object()), original);
    // Values are not checked on the way in.
    EXPECT_EQ(ScreenRecordingEditPlan::fromJson(QJsonDocument::fromJson(
                  R"({"sourceDuration":-1,"trimStart":9,"trimEnd":2,"removedRanges":[{"start":5,"end":4}]})")
                      .object()),
        plan(-1, 9, 2, {{5, 4}}));

    struct Failure {
        const char* json;
        DecodingError::Kind kind;
    };
    // A number given as text is a type mismatch. A missing key is reported as such both at the top
    // level and inside a range, and removedRanges is required even when there is nothing to
    // remove.
    const Failure failures[] {
        {R"({"sourceDuration":"3","trimStart":0,"trimEnd":1,"removedRanges":[]})", DecodingError::Kind::typeMismatch},
        {R"({"sourceDuration":3,"trimEnd":1,"removedRanges":[]})", DecodingError::Kind::keyNotFound},
        {R"({"sourceDuration":3,"trimStart":0,"trimEnd":1})", DecodingError::Kind::keyNotFound},
        {R"({"sourceDuration":3,"trimStart":0,"trimEnd":1,"removedRanges":[{"start":1}]})",
            DecodingError::Kind::keyNotFound},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.json);
        try {
            // Reaching the next line means nothing was thrown, which is itself a failure. An
            // exception of another type is not caught here and fails the test too.
            ScreenRecordingEditPlan::fromJson(QJsonDocument::fromJson(f.json).object());
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), f.kind);
        }
    }
}

} // namespace
} // namespace corvane::test
