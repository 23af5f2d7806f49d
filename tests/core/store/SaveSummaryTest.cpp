// A context tells, save by save, which stored rows of an entity it wrote,
// and says it cannot tell once rows came or went.
#include "tests/core/store/StoreFixture.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {
namespace {

class SaveSummaryTest : public StoreFixture {
protected:
    // Declared before context because members initialise in this order and context refers to an
    // object reached through the container.
    std::unique_ptr<ModelContainer> container = open();
    ModelContext& context = container->mainContext();
};

// Read this only after the model has been saved; an insert that has not reached the store has
// primary key 0.
qint64 saveSummaryKey(const std::shared_ptr<PersistentModel>& model) { return model->persistentModelID().primaryKey; }

using SaveSummaryRows = std::optional<std::vector<qint64>>;

// The rows of `entity` the summary names, sorted; an entity it does not name
// was left alone.
SaveSummaryRows saveSummaryRows(const ModelContext::SaveSummary& summary, const EntityDescription& entity)
{
    // The map is keyed by the description's address, so the lookup needs the very object that
    // entityDescription() returns.
    const auto it = summary.entities.find(&entity);
    if (it == summary.entities.end())
        return std::vector<qint64> {};
    // A copy, so sorting leaves the summary as it was sent. An entity listed without keys stays
    // nullopt, which means "cannot tell" and differs from the empty list returned above for "not
    // written".
    SaveSummaryRows rows = it->second.savedKeys;
    if (rows)
        std::sort(rows->begin(), rows->end());
    return rows;
}

TEST_F(SaveSummaryTest, NamesTheRowsEachSaveWroteAndNothingWhenRowsCameOrWent)
{
    const EntityDescription& notes = Note::entityDescription();
    std::optional<ModelContext::SaveSummary> told;
    // Connected without a receiver object, the lambda runs directly inside the emit, so told is
    // filled by the time save() returns.
    QObject::connect(&context, &ModelContext::didSaveChanges,
        [&](const ModelContext::SaveSummary& summary) { told = summary; });

    auto a = makeNote(QStringLiteral("a"));
    auto b = makeNote(QStringLiteral("b"));
    auto c = makeNote(QStringLiteral("c"));
    context.insert(a);
    context.insert(b);
    context.insert(c);
    const auto recording = addRecording(a, QStringLiteral("words"));
    context.save();
    ASSERT_TRUE(told);
    EXPECT_EQ(saveSummaryRows(*told, notes), std::nullopt); // rows came
    EXPECT_TRUE(told->entities.at(&notes).rowsAddedOrRemoved);

    struct Step {
        const char* name;
        std::function<void()> edit;
        std::function<SaveSummaryRows()> expected;
    };
    // The steps share one context and run in order, each starting from what the last one saved.
    // The removal of b comes last, as the first step edits it.
    const Step steps[] = {
        { "one edit", [&] { b->setTitle(QStringLiteral("b2")); },
            [&] { return SaveSummaryRows { { saveSummaryKey(b) } }; } },
        { "two edits, one note twice",
            [&] {
                // Both edits of a fall in one save, so its key is expected once: were a 1 and c 3,
                // the answer would be {1, 3}, not {1, 3, 1}.
                a->setTitle(QStringLiteral("a2"));
                c->setUserNotesMarkdown(QStringLiteral("- [ ] c"));
                a->setTitle(QStringLiteral("a3"));
            },
            [&] {
                std::vector<qint64> rows { saveSummaryKey(a), saveSummaryKey(c) };
                std::sort(rows.begin(), rows.end());
                return SaveSummaryRows { rows };
            } },
        { "a soft delete is an edit", [&] { c->setDeletedAt(QDateTime::currentDateTimeUtc()); },
            [&] { return SaveSummaryRows { { saveSummaryKey(c) } }; } },
        { "only another entity", [&] { recording->setDuration(20.0); },
            [&] { return SaveSummaryRows { std::vector<qint64> {} }; } },
        { "a row removed", [&] { context.deleteObject(b); }, [] { return SaveSummaryRows {}; } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Without the reset, a save that sent no summary would pass the ASSERT below on the
        // previous step's one.
        told.reset();
        step.edit();
        context.save();
        ASSERT_TRUE(told);
        EXPECT_EQ(saveSummaryRows(*told, notes), step.expected());
    }
}

} // namespace
} // namespace corvane::test
