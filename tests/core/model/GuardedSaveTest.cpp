/*
 * Checks the guards that turn a persistence failure into one error type with a domain, code, name
 * and details. The first two tests save a real context, once cleanly and once with a duplicate id
 * that the store refuses. The others throw from a callable, which gives control over what the
 * failure carries. Errors from outside the store layer must come through with their type intact.
 */
#include "core/model/GuardedSave.h"

#include "platform/persistence/PersistenceError.h"
#include "tests/core/model/ModelFixture.h"

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

class GuardedSave : public ModelFixture { };

} // namespace

TEST_F(GuardedSave, ASaveThatWorksThrowsNothing)
{
    makeNote();
    EXPECT_NO_THROW(saveCatchingException(context));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_NO_THROW(saveCatchingException(context)); // nothing to save
}

TEST_F(GuardedSave, AFailureOfTheStoreBecomesOneErrorNamingIt)
{
    auto note = makeNote();
    context.save();
    auto twin = makeNote(); // a second note with the same id: the store refuses it
    // The id is changed only after the first note was saved, so the clash arises inside the
    // guarded save.
    twin->setId(note->id());

    try {
        saveCatchingException(context);
        // FAIL records the failure and returns from the test, so it does not end up in the handler
        // below.
        FAIL() << "the save should have failed";
    } catch (const CaughtExceptionError& error) {
        EXPECT_EQ(error.domain(), u"CorvaneCaughtNSException");
        EXPECT_EQ(error.code(), 0);
        EXPECT_EQ(error.exceptionName(), PersistenceError::sqliteErrorName);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_EQ(error.userInfo().value(CaughtExceptionError::localizedDescriptionKey).toString(),
            error.localizedDescription());
        // The store's own details are nested as a map under one key, apart from the description at
        // the top level.
        const QVariantMap details = error.userInfo().value(CaughtExceptionError::exceptionUserInfoKey).toMap();
        EXPECT_EQ(details.value(PersistenceError::sqliteCodeKey).toInt(), 19); // SQLITE_CONSTRAINT
    }
    // Nothing rolled back: the pending change is still there.
    EXPECT_TRUE(context.hasChanges());
}

TEST_F(GuardedSave, TheErrorCarriesOnlyWhatTheFailureHad)
{
    struct Case {
        const char* name;
        PersistenceError thrown;
        QString exceptionName;
        bool hasDescription;
        bool hasDetails;
    };
    // An empty name is replaced by a general one. An empty reason or detail map leaves its key out
    // altogether, so callers can test for the key and need not check for empty values.
    const Case cases[] = {
        { "full", PersistenceError(QStringLiteral("StoreBroke"), QStringLiteral("disk on fire"), { { "k", 1 } }),
            QStringLiteral("StoreBroke"), true, true },
        { "no name", PersistenceError(QString(), QStringLiteral("why"), {}), QStringLiteral("NSException"), true,
            false },
        { "no reason", PersistenceError(QStringLiteral("N"), QString(), {}), QStringLiteral("N"), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Throwing makes a copy, so the same table entry can be thrown again for the second
            // guard.
            saveCatchingException([&] { throw c.thrown; });
            ADD_FAILURE() << "nothing thrown";
        } catch (const CaughtExceptionError& error) {
            EXPECT_EQ(error.exceptionName(), c.exceptionName);
            EXPECT_EQ(error.userInfo().contains(CaughtExceptionError::localizedDescriptionKey), c.hasDescription);
            EXPECT_EQ(error.userInfo().contains(CaughtExceptionError::exceptionUserInfoKey), c.hasDetails);
            if (c.hasDescription) {
                EXPECT_EQ(error.localizedDescription(), c.thrown.reason());
            }
        }
        // This guard returns the translated error instead of throwing it, and an empty result
        // means success.
        const auto caught = catchingException([&] { throw c.thrown; });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->exceptionName(), c.exceptionName);
    }
}

TEST_F(GuardedSave, OtherFailuresPassThroughUnchanged)
{
    // The save's own error reaches the caller as it was.
    try {
        // The callable form has to let the exact type through; wrapping it would break callers
        // that catch their own errors.
        saveCatchingException([] { throw std::runtime_error("ordinary"); });
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ordinary");
    }
    // The general guard catches only the store layer's failures.
    EXPECT_THROW(catchingException([] { throw std::logic_error("not ours"); }), std::logic_error);
    bool ran = false;
    // An empty result alone could also mean that the callable was skipped, hence the flag.
    EXPECT_FALSE(catchingException([&] { ran = true; }));
    EXPECT_TRUE(ran);
}
