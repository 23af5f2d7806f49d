/*
 * Runs the tag and folder store against UserDefaults and checks how it seeds, reads, changes and
 * saves its two lists. The tests put JSON under the two keys, or let the store fill them, and then
 * compare the lists in memory with what is stored. Saves are observed by counting
 * UserDefaults::changed signals, with the spy attached after the preparatory writes so that they
 * are not counted. A second store built on the same defaults stands for the next start. The last
 * two tests need no store and check smart filters, folder membership and colour names directly.
 */
#include "core/model/OrganizationStore.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The other facts keep the defaults of MeetingFacts, so this suits checks that depend on the
// identifier alone or on no fact at all.
MeetingFacts meetingWithId(const QUuid& id)
{
    MeetingFacts facts;
    facts.id = id;
    return facts;
}

// The 789 ms matter: dates are stored as fractional seconds, and a store that dropped the fraction
// would fail the equality checks after a reload.
const QDateTime kNow = QDateTime::fromString("2026-02-03T04:05:06.789Z", Qt::ISODateWithMs);
const QString kTagsKey = "organization.tags";
const QString kFoldersKey = "organization.folders";

QByteArray compact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// Reads the defaults directly, past the store, so a test sees what was really saved. A missing
// key, invalid JSON and a document that is not an array all come back as an empty array; size 0
// alone does not tell them apart.
QJsonArray storedArray(const QString& key)
{
    return QJsonDocument::fromJson(UserDefaults::standard().data(key).value_or(QByteArray())).array();
}

// A readable tag without an "icon" key. The half second in createdAt lets a test notice lost
// fractions.
QJsonObject tagJson(const char* id, const char* name, const char* color)
{
    return { { "id", id }, { "name", name }, { "color", color }, { "createdAt", 700000000.5 } };
}

// A readable plain folder with one meeting and no "smartFilter" key. Tests derive broken or smart
// variants from it by removing or setting keys.
QJsonObject folderJson(const char* id, const char* name)
{
    return { { "id", id }, { "name", name }, { "icon", "folder" }, { "color", "green" },
        { "meetingIds", QJsonArray { "0A2C9B52-1C44-4C4B-9F43-6F0C71D0C0DE" } }, { "createdAt", 700000001 },
        { "isSmartFolder", false } };
}

// Google Test builds a new fixture for each test, but UserDefaults::standard() hands out a
// reference to a shared object. Members are initialised in declaration order, so home is in place
// before that object is first asked for here; keep it first.
class OrganizationStoreTest : public testing::Test {
protected:
    test::TestHome home;
    test::FakeClock clock { kNow };
    UserDefaults& defaults = UserDefaults::standard();
};

TEST_F(OrganizationStoreTest, FirstStartSeedsAndSavesThePresets)
{
    // Neither key has a value yet. That absence is what leads to seeding; an empty stored list
    // does not, as the next test shows.
    OrganizationStore store(defaults, clock);

    QStringList names;
    QList<TagColor> colors;
    QStringList icons;
    for (const MeetingTag& tag : store.tags()) {
        names << tag.name;
        colors << tag.color;
        // A preset without an icon would show up as an empty string, which keeps the three lists
        // aligned and makes the comparison fail readably.
        icons << tag.icon.value_or("");
    }
    EXPECT_EQ(names,
        (QStringList { "Product Review", "Standup", "1:1", "Interview", "Brainstorm", "Planning", "Retro", "Client" }));
    EXPECT_EQ(colors,
        (QList<TagColor> { TagColor::purple, TagColor::green, TagColor::orange, TagColor::blue, TagColor::pink,
            TagColor::cyan, TagColor::yellow, TagColor::red }));
    EXPECT_EQ(icons,
        (QStringList { "cube.fill", "person.3.fill", "person.2.fill", "briefcase.fill", "lightbulb.fill", "calendar",
            "arrow.counterclockwise", "building.2.fill" }));

    // An assertion that stops the test, because the lines below index the first three folders.
    ASSERT_EQ(store.folders().size(), 3);
    const QList<std::optional<SmartFilter>> filters { store.folders()[0].smartFilter, store.folders()[1].smartFilter,
        store.folders()[2].smartFilter };
    EXPECT_EQ(filters,
        (QList<std::optional<SmartFilter>> { SmartFilter::thisWeek, SmartFilter::favorites, SmartFilter::longMeetings }));
    EXPECT_EQ(store.folders()[0].name, "This Week");
    EXPECT_EQ(store.folders()[1].icon, "star.fill");
    EXPECT_EQ(store.folders()[2].color, TagColor::orange);
    for (const MeetingFolder& folder : store.folders()) {
        EXPECT_TRUE(folder.isSmartFolder);
        EXPECT_TRUE(folder.meetingIds.isEmpty());
    }

    // Nothing has been changed through the store, so these arrays can come only from the save made
    // while it was constructed.
    EXPECT_EQ(storedArray(kTagsKey).size(), 8);
    EXPECT_EQ(storedArray(kFoldersKey).size(), 3);
    // Once seeded, the presets keep their identifiers across starts.
    OrganizationStore again(defaults, clock);
    EXPECT_EQ(again.tags(), store.tags());
    EXPECT_EQ(again.folders(), store.folders());
}

// An empty array is a value in its own right: the user removed all tags. Loading has to tell it
// from a missing key and must not write anything.
TEST_F(OrganizationStoreTest, AnEmptiedListStaysEmpty)
{
    const QByteArray folders = compact({ folderJson("5B0E6C0A-7D1C-4B53-9E0B-2A3F4C5D6E7F", "Work") });
    defaults.setData(kTagsKey, "[]");
    defaults.setData(kFoldersKey, folders);
    QSignalSpy writes(&defaults, &UserDefaults::changed);

    OrganizationStore store(defaults, clock);
    EXPECT_TRUE(store.tags().isEmpty()) << "deleted presets must not come back";
    ASSERT_EQ(store.folders().size(), 1);
    EXPECT_EQ(store.folders()[0].name, "Work");
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(defaults.data(kTagsKey), QByteArray("[]"));
    // Comparing bytes, not parsed JSON, also catches a rewrite that merely changes the formatting
    // or key order.
    EXPECT_EQ(defaults.data(kFoldersKey), folders);
}

TEST_F(OrganizationStoreTest, OneBadElementCostsOnlyItselfAndStoredDataWaitsForTheNextChange)
{
    // isSmartFolder is required, so without it the whole folder is unreadable. A missing icon, by
    // contrast, does not cost a tag its place: Alpha and Gamma have none.
    QJsonObject noSmartFlag = folderJson("7C6D5E4F-3A2B-4C1D-8E9F-0A1B2C3D4E5F", "Broken");
    noSmartFlag.remove("isSmartFolder");
    // No TagColor has the raw name "teal", so the middle tag cannot be read. Of three stored tags
    // two are loaded, with their order kept.
    const QByteArray tags = compact({ tagJson("11111111-1111-4111-8111-111111111111", "Alpha", "red"),
        tagJson("22222222-2222-4222-8222-222222222222", "Teal one", "teal"),
        tagJson("33333333-3333-4333-8333-333333333333", "Gamma", "blue") });
    const QByteArray folders = compact({ folderJson("44444444-4444-4444-8444-444444444444", "Kept"), noSmartFlag });
    defaults.setData(kTagsKey, tags);
    defaults.setData(kFoldersKey, folders);
    QSignalSpy writes(&defaults, &UserDefaults::changed);

    OrganizationStore store(defaults, clock);
    ASSERT_EQ(store.tags().size(), 2);
    EXPECT_EQ(store.tags()[0].name, "Alpha");
    EXPECT_EQ(store.tags()[1].name, "Gamma");
    ASSERT_EQ(store.folders().size(), 1);
    EXPECT_EQ(store.folders()[0].name, "Kept");
    EXPECT_EQ(writes.count(), 0);
    // The dropped tag is still in storage at this point; loading alone does not discard it.
    EXPECT_EQ(defaults.data(kTagsKey), tags);

    // A change of the tags rewrites the tags; the folders keep their stored form.
    store.createTag("Delta", TagColor::gray, std::nullopt);
    // Two tags were read and one was added, which gives 3. The save wrote the list in memory, so
    // the teal tag is now gone from storage.
    EXPECT_EQ(storedArray(kTagsKey).size(), 3);
    // The broken folder outlives a save caused by the tags, since its list has not been changed
    // yet.
    EXPECT_EQ(defaults.data(kFoldersKey), folders);

    // A change of the folders then rewrites them as read.
    store.addMeeting(QUuid::createUuid(), store.folders()[0].id);
    // Two folders were stored and one was read, so 1 remains. The new meeting identifier makes
    // this a real change; adding a meeting the folder already holds would not save.
    EXPECT_EQ(storedArray(kFoldersKey).size(), 1);
}

// Data that is present but unreadable gives empty lists in memory. It is neither replaced by the
// presets nor overwritten on load.
TEST_F(OrganizationStoreTest, UnreadableDataIsKeptAsStored)
{
    defaults.setData(kTagsKey, "{not json");
    // A string under a key that is read as data: the value has the wrong type, not just the wrong
    // content.
    defaults.setString(kFoldersKey, "a value of another type");

    OrganizationStore store(defaults, clock);
    EXPECT_TRUE(store.tags().isEmpty());
    EXPECT_TRUE(store.folders().isEmpty());
    EXPECT_EQ(defaults.data(kTagsKey), QByteArray("{not json"));
    EXPECT_EQ(defaults.string(kFoldersKey), QString("a value of another type"));
}

TEST_F(OrganizationStoreTest, EveryFieldSurvivesARoundTrip)
{
    OrganizationStore store(defaults, clock);
    // Clears the seeded presets so that the items created below start at index 0.
    store.setTags({});
    store.setFolders({});
    // Moves the clock to 04:05:07.039, so a creation date taken from it differs from kNow. In
    // storage this becomes 791784307.039, counted in seconds from the start of 2001.
    clock.advance(250);
    const MeetingTag withIcon = store.createTag("  Mixed Case  ", TagColor::cyan, QString("cube.fill"));
    const MeetingTag bare = store.createTag("", TagColor::gray, std::nullopt);
    const QUuid meetingA = QUuid::createUuid();
    const QUuid meetingB = QUuid::createUuid();
    const MeetingFolder plain = store.createFolder("Plain", "folder", TagColor::red);
    store.addMeeting(meetingA, plain.id);
    store.addMeeting(meetingB, plain.id);
    // A smart folder that also carries a meeting list, followed by one without a filter. Both
    // combinations have to come back from storage unchanged.
    store.addFolder(MeetingFolder { QUuid::createUuid(), "Smart", "star", TagColor::pink, { meetingA },
        kNow.addSecs(-30), true, SmartFilter::withActionItems });
    store.addFolder(MeetingFolder { QUuid::createUuid(), "Everything", "tray", TagColor::blue, {}, kNow, true,
        std::nullopt });

    EXPECT_EQ(withIcon.createdAt, kNow.addMSecs(250));
    EXPECT_EQ(store.folders()[0].meetingIds, (QList<QUuid> { meetingA, meetingB }));

    OrganizationStore reloaded(defaults, clock);
    EXPECT_EQ(reloaded.tags(), store.tags());
    EXPECT_EQ(reloaded.folders(), store.folders());

    const QJsonArray tags = storedArray(kTagsKey);
    const QJsonObject first = tags[0].toObject();
    // QUuid::toString() gives lower-case digits, and braces by default, while the stored form is
    // upper case without braces.
    EXPECT_EQ(first["id"].toString(), withIcon.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first["color"].toString(), "cyan");
    EXPECT_EQ(first["icon"].toString(), "cube.fill");
    // Seconds since 2001-01-01 UTC.
    EXPECT_DOUBLE_EQ(first["createdAt"].toDouble(),
        double(withIcon.createdAt.toMSecsSinceEpoch()) / 1000.0 - 978307200.0);
    // An absent optional leaves its key out; it is not written as null. Reading accepts both
    // forms.
    EXPECT_FALSE(tags[1].toObject().contains("icon"));
    const QJsonArray folders = storedArray(kFoldersKey);
    // Index 0 is the plain folder, 1 the smart one with a filter and 2 the smart one without.
    EXPECT_EQ(folders[1].toObject()["smartFilter"].toString(), "withActionItems");
    EXPECT_EQ(folders[1].toObject()["isSmartFolder"].toBool(), true);
    EXPECT_FALSE(folders[2].toObject().contains("smartFilter"));
}

// Covers stored forms that differ from what the store writes itself: lower-case identifiers, null
// for an absent optional and keys it does not know.
TEST_F(OrganizationStoreTest, ReadsTheLenientFormsOfStoredElements)
{
    QJsonObject tag = tagJson("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "Lower", "green");
    tag["icon"] = QJsonValue::Null;
    tag["unknown"] = "ignored";
    QJsonObject folder = folderJson("bbbbbbbb-cccc-4ddd-8eee-ffffffffffff", "Smart without filter");
    folder["isSmartFolder"] = true;
    folder["smartFilter"] = QJsonValue::Null;
    defaults.setData(kTagsKey, compact({ tag }));
    defaults.setData(kFoldersKey, compact({ folder }));

    OrganizationStore store(defaults, clock);
    ASSERT_EQ(store.tags().size(), 1);
    EXPECT_EQ(store.tags()[0].id, QUuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    EXPECT_EQ(store.tags()[0].icon, std::nullopt);
    // Worked through: 700000000.5 s are 700000000500 ms; adding the 978307200000 ms between 1970
    // and 2001 gives 1678307200500 ms since 1970.
    EXPECT_EQ(store.tags()[0].createdAt, QDateTime::fromMSecsSinceEpoch(qint64(700000000.5 * 1000) + 978307200000LL, Qt::UTC));
    ASSERT_EQ(store.folders().size(), 1);
    EXPECT_EQ(store.folders()[0].smartFilter, std::nullopt);
    // A smart folder without a filter selects every meeting.
    EXPECT_TRUE(store.folders()[0].selects(meetingWithId(QUuid::createUuid()), kNow));

    // Saved again, the absent icon is left out.
    store.updateTag(store.tags()[0]);
    // The tag was passed back unchanged and the list was still rewritten. Neither the null icon
    // nor the unknown key survives that, as the store writes just the fields it knows.
    EXPECT_FALSE(storedArray(kTagsKey)[0].toObject().contains("icon"));
    EXPECT_FALSE(storedArray(kTagsKey)[0].toObject().contains("unknown"));
}

TEST_F(OrganizationStoreTest, OperationsSaveOnlyWhenTheyShould)
{
    OrganizationStore store(defaults, clock);
    // Attached after construction, because seeding the presets writes too.
    QSignalSpy writes(&defaults, &UserDefaults::changed);
    QList<int> sizesBeforeChange;
    // The slot reads the list while the signal is being delivered, which shows whether the signal
    // comes before or after the change.
    QObject::connect(&store, &OrganizationStore::tagsAboutToChange,
        [&] { sizesBeforeChange << int(store.tags().size()); });

    // Equal names and colours are allowed; the identifier alone tells the two tags apart.
    const MeetingTag one = store.createTag("Standup", TagColor::green, std::nullopt);
    const MeetingTag two = store.createTag("Standup", TagColor::green, std::nullopt);
    // Eight presets plus two. New tags go to the end, at positions 8 and 9.
    ASSERT_EQ(store.tags().size(), 10);
    EXPECT_NE(one.id, two.id);
    EXPECT_EQ(store.tags()[8], one);
    EXPECT_EQ(store.tags()[9], two);
    EXPECT_EQ(sizesBeforeChange, (QList<int> { 8, 9 })) << "observers hear before the change";
    EXPECT_EQ(writes.count(), 4) << "every save rewrites both keys";

    writes.clear();
    // Equal to an existing tag except for its identifier. updateTag() looks tags up by identifier,
    // so it finds none, adds nothing and does not save.
    MeetingTag stranger = one;
    stranger.id = QUuid::createUuid();
    store.updateTag(stranger);
    EXPECT_EQ(store.tags().size(), 10);
    EXPECT_FALSE(store.tags().contains(stranger));
    EXPECT_EQ(writes.count(), 0);

    MeetingTag renamed = one;
    renamed.name = "Daily";
    store.updateTag(renamed);
    // The tag is replaced where it stands; its position does not change.
    EXPECT_EQ(store.tags()[8].name, "Daily");
    EXPECT_EQ(writes.count(), 2);

    writes.clear();
    // Unlike an update, a deletion saves even when the identifier matches nothing.
    store.deleteTag(QUuid::createUuid());
    EXPECT_EQ(store.tags().size(), 10);
    EXPECT_EQ(writes.count(), 2) << "deleting an unknown tag still saves";
    store.deleteTag(one.id);
    // The other tag, created with the same name, stays.
    EXPECT_EQ(store.tags().size(), 9);

    const MeetingFolder folder = store.createFolder("Clients", "folder", TagColor::red);
    EXPECT_FALSE(folder.isSmartFolder);
    EXPECT_EQ(folder.smartFilter, std::nullopt);
    EXPECT_EQ(folder.createdAt, kNow);
    const QUuid meeting = QUuid::createUuid();
    store.addMeeting(meeting, folder.id);
    // Cleared after the first, real addition. The three calls that follow, a repeated meeting and
    // two unknown folders, must not write.
    writes.clear();
    store.addMeeting(meeting, folder.id);
    store.addMeeting(meeting, QUuid::createUuid());
    store.removeMeeting(meeting, QUuid::createUuid());
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(store.folders().last().meetingIds, QList<QUuid> { meeting });

    // Here the folder exists and just the meeting is missing from it. That is enough for a save,
    // whereas an unknown folder is not.
    store.removeMeeting(QUuid::createUuid(), folder.id);
    EXPECT_EQ(writes.count(), 2) << "removing a meeting the folder lacks still saves";
    store.removeMeeting(meeting, folder.id);
    EXPECT_TRUE(store.folders().last().meetingIds.isEmpty());

    store.deleteFolder(folder.id);
    // Only the three presets are left, in memory and in storage.
    EXPECT_EQ(store.folders().size(), 3);
    EXPECT_EQ(storedArray(kFoldersKey).size(), 3);
}

TEST(MeetingOrganization, SmartFiltersAndFolders)
{
    // The current time is an argument of the filters, so the limits below do not depend on when
    // the test runs.
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(10, 0)); // local time
    const QUuid tag = QUuid::createUuid();
    MeetingFacts meeting { QUuid::createUuid(), now.addDays(-7), 1800.0, false, 0, {} };

    EXPECT_TRUE(smartFilterSelects(SmartFilter::thisWeek, meeting, now)) << "exactly 7 days ago is this week";
    // One millisecond before the limit, 13 March at 10:00, is already out. The limit itself
    // belongs to the week.
    meeting.date = now.addDays(-7).addMSecs(-1);
    EXPECT_FALSE(smartFilterSelects(SmartFilter::thisWeek, meeting, now));
    EXPECT_TRUE(smartFilterSelects(SmartFilter::thisMonth, meeting, now));
    // 20 February at 09:59:59, one second before the month's limit.
    meeting.date = now.addMonths(-1).addSecs(-1);
    EXPECT_FALSE(smartFilterSelects(SmartFilter::thisMonth, meeting, now));

    EXPECT_FALSE(smartFilterSelects(SmartFilter::longMeetings, meeting, now)) << "1800 s is not long";
    // The comparison is strict and keeps fractions: 1800 is not long, 1800.5 is.
    meeting.durationSeconds = 1800.5;
    EXPECT_TRUE(smartFilterSelects(SmartFilter::longMeetings, meeting, now));

    EXPECT_FALSE(smartFilterSelects(SmartFilter::favorites, meeting, now));
    EXPECT_FALSE(smartFilterSelects(SmartFilter::withActionItems, meeting, now));
    EXPECT_TRUE(smartFilterSelects(SmartFilter::untagged, meeting, now));
    meeting.isFavorite = true;
    meeting.actionItemCount = 1;
    // No store exists in this test, so the filter can judge by the meeting's own tag list alone.
    meeting.tagIds = { tag };
    EXPECT_TRUE(smartFilterSelects(SmartFilter::favorites, meeting, now));
    EXPECT_TRUE(smartFilterSelects(SmartFilter::withActionItems, meeting, now));
    EXPECT_FALSE(smartFilterSelects(SmartFilter::untagged, meeting, now)) << "a tag deleted from the store still counts";

    // The list and the filter disagree here: the meeting is listed, but it has a tag and so fails
    // untagged. The folder can select it only through the list.
    MeetingFolder plain { QUuid::createUuid(), "Plain", "folder", TagColor::red, { meeting.id }, now, false,
        SmartFilter::untagged };
    EXPECT_TRUE(plain.selects(meeting, now)) << "a plain folder ignores any filter";
    EXPECT_FALSE(plain.selects(meetingWithId(QUuid::createUuid()), now));
    MeetingFolder smart { QUuid::createUuid(), "Smart", "star", TagColor::red, {}, now, true, SmartFilter::untagged };
    EXPECT_FALSE(smart.selects(meeting, now)) << "a smart folder ignores its meeting list";
}

TEST(MeetingOrganization, ColoursAndTheirOrder)
{
    const auto all = allCases<TagColor>();
    QStringList raws;
    for (TagColor c : all)
        raws << toRaw(c);
    // These names are also the stored form of a colour. Renaming one would make existing tags and
    // folders that use it unreadable.
    EXPECT_EQ(raws, (QStringList { "red", "orange", "yellow", "green", "cyan", "blue", "purple", "pink", "gray" }));
    // Raw names are matched with regard to case.
    EXPECT_EQ(fromRaw<TagColor>(u"Red"), std::nullopt);
    EXPECT_EQ(fromRaw<SmartFilter>(u"thisWeek"), SmartFilter::thisWeek);
    for (TagColor c : all) {
        EXPECT_EQ(colorOf(c).size(), 7);
        // 0.15 of 255 is 38.25, rounded to 38, which is 26 in hexadecimal. Qt puts the alpha
        // first, so "#RRGGBB" becomes "#26RRGGBB"; mid(1) takes off the leading "#".
        EXPECT_EQ(backgroundColorOf(c), "#26" + colorOf(c).mid(1)) << "the tint is the colour at 0.15 opacity";
    }
}

} // namespace
