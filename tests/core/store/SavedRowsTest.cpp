// A context tells, save by save, which stored rows of an entity it wrote,
// and says it cannot tell once rows came or went.
#include "tests/core/store/StoreFixture.h"

#include "platform/persistence/SavedRows.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {
namespace {

class SavedRowsTest : public StoreFixture {
protected:
    // Must stay ahead of context, which is initialised from it and refers to an object it hands
    // out.
    std::unique_ptr<ModelContainer> container = open();
    ModelContext& context = container->mainContext();
};

qint64 savedRowsKey(const std::shared_ptr<PersistentModel>& model) { return model->persistentModelID().primaryKey; }

TEST_F(SavedRowsTest, NamesTheRowsEachSaveWroteAndNothingWhenRowsCameOrWent)
{
    const EntityDescription& notes = Note::entityDescription();
    // nullopt covers both "no save yet" and "rows came or went", so a caller must not take it for
    // "nothing changed"; that answer is the empty list.
    EXPECT_EQ(savedRows(context, notes), std::nullopt); // no save yet

    auto a = makeNote(QStringLiteral("a"));
    auto b = makeNote(QStringLiteral("b"));
    auto c = makeNote(QStringLiteral("c"));
    context.insert(a);
    context.insert(b);
    context.insert(c);
    const auto recording = addRecording(a, QStringLiteral("words"));
    context.save();
    EXPECT_EQ(savedRows(context, notes), std::nullopt); // rows came

    using Rows = std::optional<std::vector<qint64>>;
    struct Step {
        const char* name;
        std::function<void()> edit;
        std::function<Rows()> expected;
    };
    // Each answer covers the latest save alone: after the soft delete has named c, the save of the
    // recording's duration gives an empty list, not c's key again.
    const Step steps[] = {
        { "one edit", [&] { b->setTitle(QStringLiteral("b2")); }, [&] { return Rows { { savedRowsKey(b) } }; } },
        { "two edits, one note twice",
            [&] {
                a->setTitle(QStringLiteral("a2"));
                c->setUserNotesMarkdown(QStringLiteral("- [ ] c"));
                a->setTitle(QStringLiteral("a3"));
            },
            [&] {
                std::vector<qint64> rows { savedRowsKey(a), savedRowsKey(c) };
                // Keys need not follow the order of the names a and c, so both this list and the
                // actual one are sorted before they are compared.
                std::sort(rows.begin(), rows.end());
                return Rows { rows };
            } },
        { "a soft delete is an edit", [&] { c->setDeletedAt(QDateTime::currentDateTimeUtc()); },
            [&] { return Rows { { savedRowsKey(c) } }; } },
        { "only another entity", [&] { recording->setDuration(20.0); },
            [&] { return Rows { std::vector<qint64> {} }; } },
        { "a row removed", [&] { context.deleteObject(b); }, [] { return Rows {}; } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        context.save();
        // Asked after save() has returned, with no signal to listen to; the context itself is the
        // argument, so the answer belongs to that context.
        Rows rows = savedRows(context, notes);
        // The step that removes a row yields nullopt, and dereferencing an empty optional is
        // undefined, so the sort has to be skipped there.
        if (rows)
            std::sort(rows->begin(), rows->end());
        EXPECT_EQ(rows, step.expected());
    }

    // Another context's saves are its own.
    auto other = open();
    // The first context has saved several times by now, yet this one, which has saved nothing,
    // still answers as at the start of the test.
    EXPECT_EQ(savedRows(other->mainContext(), notes), std::nullopt);
}

} // namespace
} // namespace corvane::test
