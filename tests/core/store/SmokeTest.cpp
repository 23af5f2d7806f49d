/*
 * Takes one note with two recordings through insert, save, fetch and delete, using a second
 * context of the same container to show that both sides see the stored result.
 */
#include "tests/core/store/StoreFixture.h"

namespace corvane::test {

using StoreSmoke = StoreFixture;

TEST_F(StoreSmoke, InsertSaveFetch)
{
    auto container = open();
    auto& ctx = container->mainContext();
    auto note = makeNote("Hello");
    ctx.insert(note);
    addRecording(note, "some text");
    addRecording(note, "more text");
    // One note, two recordings and two transcriptions: objects attached after the insert are
    // pending too.
    EXPECT_EQ(ctx.insertedModels().size(), 5u);
    ctx.save();
    EXPECT_EQ(query("SELECT COUNT(*) FROM ZNOTERECORDING"), QStringList { "2" });
    auto other = container->makeContext();
    auto notes = other->fetch<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->title(), "Hello");
    auto recs = notes[0]->recordings();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->transcription()->text(), "some text");
    // Deleting the note also removes its recordings' transcriptions.
    other->deleteObject(notes[0]);
    other->save();
    EXPECT_EQ(query("SELECT COUNT(*) FROM ZLOCALTRANSCRIPTION"), QStringList { "0" });
    EXPECT_EQ(ctx.fetch<Note>().size(), 0u);
}

} // namespace corvane::test
