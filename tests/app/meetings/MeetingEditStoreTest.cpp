#include "app/meetings/MeetingEditStore.h"
#include "core/util/UuidString.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(MeetingEditStoreTest, ForeignValuesAreKeptAndOnlyReadableFieldsApply)
{
    TestHome home;
    UserDefaults& defaults = UserDefaults::standard();
    MeetingItem meeting;
    meeting.id = QUuid::createUuid();
    meeting.summary = QStringLiteral("server text");
    meeting.isFavorite = true;

    // Something else under the key: nothing applies, and the first edit
    // sets it aside instead of writing over it.
    defaults.setString(MeetingEditStore::editsKey, QStringLiteral("not ours"));
    MeetingEditStore store(defaults);
    EXPECT_EQ(store.applied(meeting).summary, QStringLiteral("server text"));
    store.setFavorite(meeting.id, false);
    EXPECT_EQ(defaults.string(MeetingEditStore::editsKey + QStringLiteral(".unreadable")), QStringLiteral("not ours"));
    EXPECT_FALSE(store.applied(meeting).isFavorite);
    EXPECT_EQ(store.applied(meeting).summary, QStringLiteral("server text"));

    // A field of the wrong type is ignored; the others still apply.
    QVariantMap entry;
    entry.insert(QStringLiteral("summary"), 12);
    entry.insert(QStringLiteral("tagIds"), QVariantList { QStringLiteral("junk"), uuidString(meeting.id) });
    entry.insert(QStringLiteral("isFavorite"), true);
    defaults.setDictionary(MeetingEditStore::editsKey, { { uuidString(meeting.id), entry } });
    const MeetingItem applied = store.applied(meeting);
    EXPECT_EQ(applied.summary, QStringLiteral("server text"));
    EXPECT_EQ(applied.tagIds, QSet<QUuid>({ meeting.id }));
    EXPECT_TRUE(applied.isFavorite);
    // An empty summary is a summary.
    store.setSummary(meeting.id, QString());
    EXPECT_EQ(store.applied(meeting).summary, QString());
}

} // namespace
} // namespace corvane::test
