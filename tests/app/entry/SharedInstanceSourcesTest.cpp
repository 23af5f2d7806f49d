#include "app/entry/SharedInstanceSources.h"
#include "app/dictation/DictationService.h"
#include "app/recording/StorageManager.h"
#include "tests/app/recording/StorageFixture.h"
#include "tests/support/RunTask.h"

namespace corvane::test {

namespace {

class SharedInstanceSourcesTest : public StorageFixture { };

// Storage knows the dictation recovery folder only through the composition
// root: its figures and its clean-up reach dictation's own folder once wired.
TEST_F(SharedInstanceSourcesTest, StorageReachesTheDictationRecoveryFolderOnceWired)
{
    const QString recovery = DictationService::recoveryDirectory();
    writeFile(recovery + QStringLiteral("/a.m4a"), "123");
    StorageManager manager;
    runTask(manager.refreshStorageInfo());
    EXPECT_EQ(manager.info().dictationRecoveryCount, 0);

    connectSharedInstanceSources();
    runTask(manager.refreshStorageInfo());
    EXPECT_EQ(manager.info().dictationRecoveryCount, 1);
    EXPECT_EQ(manager.info().dictationRecoverySize, 3);
    runTask(manager.cleanDictationRecovery());
    EXPECT_TRUE(namesIn(recovery).isEmpty());
}

} // namespace

} // namespace corvane::test
