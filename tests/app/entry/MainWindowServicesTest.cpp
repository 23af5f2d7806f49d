// What the application hands the main window, over the real store and files.
#include "app/entry/MainWindowWiring.h"

#include "core/model/Note.h"
#include "core/model/NoteRecording.h"
#include "core/util/UuidString.h"
#include "tests/app/recording/StorageFixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using MainWindowServicesTest = StorageFixture;

// The window's start-up relinks a recording whose stored path was lost.
TEST_F(MainWindowServicesTest, TheStartUpRepairsRecordingPaths)
{
    auto store = openFileStore();
    auto note = std::make_shared<Note>(QStringLiteral("Note"), QString(), std::nullopt, QString(), std::nullopt,
        std::nullopt, std::nullopt, NoteScope::personal, NoteVisibility::private_, clock);
    store->mainContext().insert(note);
    auto recording = std::make_shared<NoteRecording>(10, 0, std::nullopt, clock);
    note->addToRecordings(recording);
    store->mainContext().save();
    const QString name = uuidString(recording->id()) + QStringLiteral(".m4a");
    writeFile(localRecordings() + u'/' + name, "a");

    const MainWindowServices services = MainWindowWiring::windowServices(false);
    ASSERT_TRUE(services.repairRecordingPaths);
    services.repairRecordingPaths(store->mainContext());
    EXPECT_EQ(recording->localFilePath(), QStringLiteral("recordings/") + name);
}

} // namespace
} // namespace corvane::test
