/*
 * Drives a transcription record through its life: reading raw fields, moving between statuses,
 * completing, failing, retrying, copying to the server and reporting workflow progress. The status
 * decides which operations take effect; it moves forward, may turn to failed until it is enhanced,
 * and goes back to pending through an explicit retry or reset. Observers count writes, to show
 * that a refused operation leaves the record alone rather than rewriting the same values. The
 * fixture's clock is moved by hand, so time stamps and the ten-minute limits can be checked
 * exactly.
 */
#include "tests/core/model/ModelFixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

using S = TranscriptionStatus;

class Transcription : public ModelFixture {
protected:
    // The status is set directly and skips the transition rules, so a record can start anywhere,
    // including in statuses it could not leave again.
    std::shared_ptr<LocalTranscription> make(S status = S::pending, const QString& text = QString())
    {
        auto transcription = std::make_shared<LocalTranscription>(text, clock);
        transcription->setStatus(status);
        context.insert(transcription);
        return transcription;
    }
};

} // namespace

TEST_F(Transcription, NewRecordDefaultsAndViews)
{
    // Built without the helper, which would set a status and hide the default.
    auto t = std::make_shared<LocalTranscription>(QString(), clock);
    EXPECT_EQ(t->statusRaw(), u"pending");
    EXPECT_EQ(t->createdAt(), clock.now());
    EXPECT_EQ(t->retryCount(), 0);
    EXPECT_EQ(t->serverSyncRetryCount(), 0);
    EXPECT_TRUE(t->isRetryable());
    EXPECT_FALSE(t->expectsEnhancement() || t->serverSyncPending() || t->isCleanedTextStale());
    EXPECT_FALSE(t->recording() || t->cleanedText() || t->providerRaw() || t->segmentsData() || t->errorMessage());
    EXPECT_EQ(t->providerType(), TranscriptionProviderType::cloud);

    struct ProviderCase {
        std::optional<QString> raw;
        TranscriptionProviderType expected;
    };
    // Names are matched exactly, with case and blanks counting. Whatever does not match reads as
    // cloud, while the raw string stays as it was stored.
    const ProviderCase providers[] = {
        { QStringLiteral("Local"), TranscriptionProviderType::local },
        { QStringLiteral("Ask"), TranscriptionProviderType::ask },
        { QStringLiteral("local"), TranscriptionProviderType::cloud },
        { QStringLiteral("Local "), TranscriptionProviderType::cloud },
        { std::nullopt, TranscriptionProviderType::cloud },
    };
    for (const auto& c : providers) {
        t->setProviderRaw(c.raw);
        EXPECT_EQ(t->providerType(), c.expected) << c.raw.value_or("<absent>").toStdString();
        EXPECT_EQ(t->providerRaw(), c.raw);
    }
    t->setProviderType(TranscriptionProviderType::ask);
    EXPECT_EQ(t->providerRaw(), QStringLiteral("Ask"));

    struct StatusCase {
        const char* raw;
        S status;
    };
    // Only the spelling with an underscore is known. Other spellings read as pending, yet the raw
    // value is kept, so reading a record does not destroy a status it cannot interpret.
    for (const auto& c : { StatusCase { "post-processing", S::pending }, StatusCase { "post_processing", S::postProcessing },
             StatusCase { "Completed", S::pending }, StatusCase { "", S::pending } }) {
        t->setStatusRaw(QString::fromUtf8(c.raw));
        EXPECT_EQ(t->status(), c.status) << c.raw;
        EXPECT_EQ(t->statusRaw(), QString::fromUtf8(c.raw));
    }
}

TEST_F(Transcription, UsableTextAndStaleCleanedText)
{
    struct Case {
        S status;
        const char* text;
        bool usable;
    };
    // Both a finished status and a non-empty text are needed. Two blanks count as usable, because
    // the text is not trimmed.
    const Case cases[] = {
        { S::completed, "hello", true },
        { S::enhanced, "hello", true },
        { S::completed, "", false },
        { S::completed, "  ", true },
        { S::transcribing, "hello", false },
        { S::failed, "hello", false },
    };
    for (const auto& c : cases) {
        auto t = make(c.status, QString::fromUtf8(c.text));
        EXPECT_EQ(t->hasUsableText(), c.usable) << toRaw(c.status).toStdString() << " '" << c.text << "'";
    }

    auto t = make();
    int announcements = 0;
    auto token = t->observe(LocalTranscription::IsCleanedTextStale, [&] { ++announcements; });
    // There is nothing to mark while the cleaned text is absent or empty, so neither the flag nor
    // the observers change.
    t->markCleanedTextStale();
    t->setCleanedText(QString());
    t->markCleanedTextStale();
    EXPECT_FALSE(t->isCleanedTextStale());
    EXPECT_EQ(announcements, 0);
    t->setCleanedText(QStringLiteral("clean"));
    t->markCleanedTextStale();
    t->markCleanedTextStale();
    EXPECT_TRUE(t->isCleanedTextStale());
    EXPECT_EQ(announcements, 2); // told again even when already stale
}

TEST_F(Transcription, SegmentsAreStoredAsJson)
{
    auto t = make();
    // Absent data and a stored empty array both read as no segments. Writing an empty list stores
    // the array and does not clear the field.
    EXPECT_TRUE(t->segments().isEmpty());
    t->setSegmentsData(QByteArray("[]"));
    EXPECT_TRUE(t->segments().isEmpty());
    t->setSegments({});
    EXPECT_EQ(t->segmentsData(), QByteArray("[]"));

    const QList<StoredSegment> segments { { 1, 0, 1.5, "a", "B" }, { 2, 1.5, 3, "b", std::nullopt },
        { 3, 3, 4, "c", "A" }, { 4, 4, 5, "d", "B" } };
    t->setSegments(segments);
    // The expected bytes fix the key order and show that a missing speaker leaves its key out
    // instead of writing null.
    EXPECT_EQ(t->segmentsData(),
        QByteArray(R"([{"id":1,"start":0,"end":1.5,"text":"a","speaker":"B"},{"id":2,"start":1.5,"end":3,"text":"b"},)"
                   R"({"id":3,"start":3,"end":4,"text":"c","speaker":"A"},{"id":4,"start":4,"end":5,"text":"d","speaker":"B"}])"));
    EXPECT_EQ(t->segments(), segments);
    // Speakers appear as B, A, B in the segments and come back without repeats and sorted.
    EXPECT_EQ(t->speakers(), QStringList({ "A", "B" }));

    // JSON has no form for infinity, so encoding fails. The field is then cleared, and the four
    // segments stored before do not linger as if they were current.
    t->setSegments({ { 1, 0, std::numeric_limits<double>::infinity(), "a", std::nullopt } });
    EXPECT_FALSE(t->segmentsData());
    EXPECT_TRUE(t->segments().isEmpty());
    // The start is a string where a number is expected, so decoding gives no segments and thus no
    // speakers.
    t->setSegmentsData(QByteArray(R"([{"id":1,"start":"0","end":1,"text":"a"}])"));
    EXPECT_TRUE(t->speakers().isEmpty());
}

TEST_F(Transcription, TransitionMatrixAndRefusalsWriteNothing)
{
    const auto all = allCases<S>();
    for (S from : all) {
        for (S to : all) {
            // Staying is fine; nothing leaves enhanced or failed; anything may
            // fail; otherwise forward only.
            const bool allowed = from == to
                || (from != S::enhanced && from != S::failed && (to == S::failed || sortIndex(to) > sortIndex(from)));
            // A fresh record for each pair keeps an accepted move from changing the starting point
            // of the next one.
            auto t = make(from);
            int writes = 0;
            auto token = t->observe(LocalTranscription::StatusRaw, [&] { ++writes; });
            EXPECT_EQ(t->transition(to), allowed) << toRaw(from).toStdString() << " -> " << toRaw(to).toStdString();
            EXPECT_EQ(t->status(), allowed ? to : from);
            // An allowed move to the same status reports success without writing. Transcribing to
            // transcribing gives true and 0 writes, transcribing to failed gives true and 1, and
            // enhanced to failed gives false and 0.
            EXPECT_EQ(writes, allowed && from != to ? 1 : 0);
        }
    }
    // An unreadable status starts from pending.
    auto t = make();
    t->setStatusRaw(QStringLiteral("post-processing"));
    // The hyphenated value reads as pending, and uploading lies ahead of pending, so the move is
    // accepted and replaces the unreadable string.
    EXPECT_TRUE(t->transition(S::uploading));
    EXPECT_EQ(t->statusRaw(), u"uploading");
}

TEST_F(Transcription, OperationsOnTheirEdges)
{
    // Progress: start stamped once, error cleared, refused moves change nothing.
    auto t = make();
    t->setErrorMessage(QStringLiteral("old"));
    // Staying in pending is an accepted move, so the old error goes, but pending is not yet work
    // and gets no start time.
    t->updateStatus(S::pending, clock);
    EXPECT_FALSE(t->startedAt());
    EXPECT_FALSE(t->errorMessage());
    t->updateStatus(S::uploading, clock);
    const QDateTime started = clock.now();
    EXPECT_EQ(t->startedAt(), started);
    clock.advance(1000);
    t->updateStatus(S::transcribing, clock);
    EXPECT_EQ(t->startedAt(), started);
    t->setErrorMessage(QStringLiteral("kept"));
    // Queued lies behind transcribing. The refusal has to come before the error is cleared, or the
    // message would be lost without any progress.
    t->updateStatus(S::queued, clock);
    EXPECT_EQ(t->status(), S::transcribing);
    EXPECT_EQ(t->errorMessage(), QStringLiteral("kept"));

    // Job updates stamp the start for active states and the end for terminal ones.
    auto job = make();
    job->applyJobStatus(S::queued, clock);
    EXPECT_EQ(job->startedAt(), clock.now());
    job->setErrorMessage(QStringLiteral("server said no"));
    clock.advance(1000);
    // A job update stamps the end but leaves the message alone, so a reason stored beforehand
    // survives the move to failed.
    job->applyJobStatus(S::failed, clock);
    EXPECT_EQ(job->completedAt(), clock.now());
    EXPECT_EQ(job->errorMessage(), QStringLiteral("server said no"));

    // Completing with an empty cleaned text is enhanced; with none on an
    // enhanced record, nothing is stored.
    auto trimmedRecording = std::make_shared<NoteRecording>(5, 0, std::nullopt, clock);
    trimmedRecording->setIsLocallyTrimmed(true);
    auto done = make(S::transcribing);
    // The link lets completion reach the recording, whose trimmed flag is checked below.
    trimmedRecording->setTranscription(done);
    done->setIsCleanedTextStale(true);
    done->setEnhancementError(QStringLiteral("x"));
    // The cleaned text is present but empty, which is different from absent: it takes the record
    // past completed to enhanced.
    done->markCompleted(QStringLiteral("text"), { { 1, 0, 1, "text", std::nullopt } }, QStringLiteral("en"), 1.0,
        QString(), clock);
    EXPECT_EQ(done->status(), S::enhanced);
    EXPECT_EQ(done->cleanedText(), QString());
    EXPECT_EQ(done->segments().size(), 1);
    EXPECT_EQ(done->language(), QStringLiteral("en"));
    EXPECT_EQ(done->completedAt(), clock.now());
    EXPECT_FALSE(done->isCleanedTextStale() || done->enhancementError());
    EXPECT_FALSE(trimmedRecording->isLocallyTrimmed());
    done->markCompleted(QStringLiteral("other"), {}, std::nullopt, std::nullopt, std::nullopt, clock);
    // Text and language both come from the first completion. The later result brought no cleaned
    // text and must not overwrite an enhanced record.
    EXPECT_EQ(done->text(), u"text");
    EXPECT_EQ(done->language(), QStringLiteral("en"));

    // Failing an enhanced record changes nothing; a failed one keeps its end.
    done->markFailed(QStringLiteral("late"), false, clock);
    EXPECT_EQ(done->status(), S::enhanced);
    EXPECT_FALSE(done->errorMessage());
    auto failed = make(S::sending);
    failed->markFailed(QStringLiteral("first"), false, clock);
    const QDateTime firstEnd = clock.now();
    clock.advance(1000);
    // A repeated failure replaces the message, here with none, and the retryable flag. The end
    // time still tells when the record first failed.
    failed->markFailed(std::nullopt, true, clock);
    EXPECT_EQ(failed->completedAt(), firstEnd);
    EXPECT_FALSE(failed->errorMessage());
    EXPECT_TRUE(failed->isRetryable());
    // Completing a failed record stores nothing until it is prepared for a retry.
    failed->markCompleted(QStringLiteral("late"), {}, std::nullopt, std::nullopt, std::nullopt, clock);
    EXPECT_EQ(failed->status(), S::failed);
    EXPECT_EQ(failed->text(), QString());
    // Preparing puts the status back to pending, from where completed is a forward move again.
    failed->prepareForRetry(clock);
    failed->markCompleted(QStringLiteral("late"), {}, std::nullopt, std::nullopt, std::nullopt, clock);
    EXPECT_EQ(failed->status(), S::completed);
    EXPECT_EQ(failed->text(), u"late");
}

TEST_F(Transcription, RetriesAndResets)
{
    // The delay doubles from 2 and is capped at 60: a count of 4 gives 32, and a count of 5 would
    // give 64 and so yields 60. Retries are offered for counts 0 to 2.
    const double delays[] = { 2, 4, 8, 16, 32, 60, 60, 60 };
    auto t = make(S::failed);
    for (qint64 count = 0; count < 8; ++count) {
        t->setRetryCount(count);
        EXPECT_EQ(t->retryDelay(), delays[count]) << count;
        EXPECT_EQ(t->canRetry(), count < 3) << count;
    }
    // Doubling this many times would overflow, so the cap has to hold without the full power being
    // computed.
    t->setRetryCount(std::numeric_limits<qint64>::max());
    EXPECT_EQ(t->retryDelay(), 60);
    t->setRetryCount(1);
    // A count of 1 is below the limit, but a record marked as not retryable is refused all the
    // same.
    t->setIsRetryable(false);
    EXPECT_FALSE(t->canRetry());

    // Retry at the cap still runs: callers check canRetry.
    t->setRetryCount(3);
    // The record is filled with values from the failed run, so the checks after the retry show
    // which are cleared and which are kept.
    t->setText(QStringLiteral("partial"));
    t->setCleanedText(QStringLiteral("clean"));
    t->setStartedAt(clock.now());
    t->setCompletedAt(clock.now());
    t->setRemoteJobId(QUuid::createUuid());
    t->setServerTranscriptionId(QUuid::createUuid());
    t->setServerSyncPending(true);
    t->setServerSyncRetryCount(2);
    t->setProviderType(TranscriptionProviderType::local);
    t->updateWorkflowProgress(QUuid::createUuid(), 0, QStringLiteral("x"), 2); // terminal: ignored
    EXPECT_FALSE(t->workflowRunId());
    // This setter takes effect even on a failed record, unlike the progress update above, and
    // gives the retry something to clear.
    t->setWorkflowRunId(QUuid::createUuid());
    clock.advance(1000);
    t->prepareForRetry(clock);
    EXPECT_EQ(t->retryCount(), 4);
    EXPECT_EQ(t->lastRetryAt(), clock.now());
    EXPECT_EQ(t->status(), S::pending);
    EXPECT_FALSE(t->completedAt() || t->errorMessage() || t->remoteJobId() || t->serverTranscriptionId()
        || t->serverSyncError() || t->workflowRunId());
    EXPECT_FALSE(t->serverSyncPending());
    EXPECT_EQ(t->serverSyncRetryCount(), 0);
    EXPECT_TRUE(t->isRetryable());
    // What the user could already read, the start time and the provider survive a retry.
    // Everything tied to the old remote job or server copy is dropped.
    EXPECT_EQ(t->text(), u"partial");
    EXPECT_EQ(t->cleanedText(), QStringLiteral("clean"));
    EXPECT_TRUE(t->startedAt());
    EXPECT_EQ(t->providerType(), TranscriptionProviderType::local);

    // Only a failed record is prepared for a retry.
    auto completed = make(S::completed);
    // A completed record keeps its status and its count, so a stray call does not throw away a
    // good result.
    completed->prepareForRetry(clock);
    EXPECT_EQ(completed->status(), S::completed);
    EXPECT_EQ(completed->retryCount(), 0);

    // A new transcription of the same recording starts the count again.
    auto enhanced = make(S::enhanced, QStringLiteral("text"));
    enhanced->setRetryCount(2);
    enhanced->setIsCleanedTextStale(true);
    enhanced->setStartedAt(clock.now());
    enhanced->setServerTranscriptionId(QUuid::createUuid());
    // Unlike a retry, this works from enhanced, sets the count to 0 and clears the start time. The
    // server's id stays, so the record remains tied to its server copy.
    enhanced->resetForRetranscription();
    EXPECT_EQ(enhanced->status(), S::pending);
    EXPECT_EQ(enhanced->retryCount(), 0);
    EXPECT_FALSE(enhanced->isCleanedTextStale() || enhanced->startedAt());
    EXPECT_TRUE(enhanced->serverTranscriptionId());
    EXPECT_EQ(enhanced->text(), u"text");

    // Another provider: none given keeps provider and count.
    auto switched = make(S::failed);
    switched->setProviderType(TranscriptionProviderType::cloud);
    switched->setRetryCount(3);
    switched->setErrorMessage(QStringLiteral("x"));
    switched->setCompletedAt(clock.now());
    // With no provider named, the same one runs again, and the three attempts it has used still
    // count.
    switched->resetForProvider(std::nullopt);
    EXPECT_EQ(switched->status(), S::pending);
    EXPECT_FALSE(switched->errorMessage() || switched->completedAt());
    EXPECT_EQ(switched->providerRaw(), QStringLiteral("Cloud"));
    EXPECT_EQ(switched->retryCount(), 3);
    // A count of 3 would rule out a retry at once, so naming a provider starts it at 0.
    switched->resetForProvider(TranscriptionProviderType::local);
    EXPECT_EQ(switched->providerRaw(), QStringLiteral("Local"));
    EXPECT_EQ(switched->retryCount(), 0);
}

TEST_F(Transcription, ServerCopyOfOnDeviceResults)
{
    auto cloud = make(S::completed);
    cloud->markNeedsServerSync(); // cloud provider (absent raw): nothing
    EXPECT_FALSE(cloud->serverSyncPending());
    cloud->resetServerSync(); // any provider
    EXPECT_TRUE(cloud->serverSyncPending());
    // The pending flag alone is not enough for a record to need syncing.
    EXPECT_FALSE(cloud->needsServerSync());

    auto t = make(S::completed, QStringLiteral("text"));
    t->setProviderType(TranscriptionProviderType::local);
    t->markNeedsServerSync();
    EXPECT_TRUE(t->needsServerSync());
    // Two failures leave the copy pending and due for a retry. The third reaches the limit and
    // drops the pending flag, and having no message, it clears the stored error too.
    t->recordServerSyncFailure(QStringLiteral("e1"));
    t->recordServerSyncFailure(QStringLiteral("e2"));
    EXPECT_TRUE(t->needsServerSyncRetry());
    t->recordServerSyncFailure(std::nullopt);
    EXPECT_EQ(t->serverSyncRetryCount(), 3);
    EXPECT_FALSE(t->serverSyncPending());
    EXPECT_FALSE(t->serverSyncError());
    EXPECT_FALSE(t->needsServerSyncRetry());
    // Marking the record again after the limit makes it pending once more, until the server's id
    // arrives and settles it.
    t->markNeedsServerSync();
    const QUuid serverId = QUuid::createUuid();
    t->markServerSynced(serverId);
    EXPECT_EQ(t->serverTranscriptionId(), serverId);
    EXPECT_FALSE(t->serverSyncPending() || t->needsServerSync());

    // Awaiting the server's enhancement for 600 s after completion.
    t->setCompletedAt(clock.now());
    EXPECT_TRUE(t->isAwaitingServerEnhancement(clock));
    // An empty cleaned text still counts as waiting; it takes actual content to end the wait.
    t->setCleanedText(QString());
    EXPECT_TRUE(t->isAwaitingServerEnhancement(clock));
    t->setCleanedText(QStringLiteral("better"));
    EXPECT_FALSE(t->isAwaitingServerEnhancement(clock));
    t->setCleanedText(std::nullopt);
    t->setEnhancementError(QString());
    EXPECT_FALSE(t->isAwaitingServerEnhancement(clock)); // an empty error counts
    // The two checks differ on purpose for an empty error: it ends the waiting, but is not
    // reported as an error.
    EXPECT_FALSE(t->hasEnhancementError());
    t->clearEnhancementError();
    auto recording = std::make_shared<NoteRecording>(1, 0, std::nullopt, clock);
    // Without a linked recording the question of a file does not arise. Once one is linked, it
    // needs a file or a path before the record counts as waiting.
    recording->setTranscription(t);
    EXPECT_FALSE(t->isAwaitingServerEnhancement(clock)); // a recording with no file and no path
    recording->setLocalFilePath(QStringLiteral("recordings/x.m4a"));
    EXPECT_TRUE(t->isAwaitingServerEnhancement(clock));
    // The clock counts in milliseconds. At exactly 600 seconds the wait is over, so the limit
    // itself lies outside the window.
    clock.advance(600 * 1000);
    EXPECT_FALSE(t->isAwaitingServerEnhancement(clock));
}

TEST_F(Transcription, WorkflowProgressAndDerivedTexts)
{
    auto t = make(S::transcribing, QStringLiteral("one  two\nthree"));
    EXPECT_FALSE(t->workflowProgress());
    const QUuid run = QUuid::createUuid();
    t->updateWorkflowProgress(run, 0, QStringLiteral("Diarize"), 3);
    EXPECT_EQ(t->workflowRunId(), run);
    // The step index starts at 0 while progress and label count from 1. Index 0 of 3 gives one
    // third and "Step 1/3", and index 2 gives 1.0.
    EXPECT_DOUBLE_EQ(*t->workflowProgress(), 1.0 / 3.0);
    EXPECT_EQ(t->workflowStepLabel(), QStringLiteral("Step 1/3: Diarize"));
    t->setWorkflowStepIndex(2);
    EXPECT_DOUBLE_EQ(*t->workflowProgress(), 1.0);
    EXPECT_FALSE(t->hasRecentWorkflowProgress(clock)); // no completion yet
    // A total of zero gives no progress at all instead of a division by zero.
    t->setWorkflowTotalSteps(std::optional<qint64>(0));
    EXPECT_FALSE(t->workflowProgress());

    t->markCompleted(QStringLiteral("one  two\nthree"), {}, std::nullopt, std::nullopt, std::nullopt, clock);
    // A late step report must not move the progress of a finished record, so the index stays at 2.
    t->setWorkflowStepIndex(1); // terminal: ignored
    EXPECT_EQ(t->workflowStepIndex(), 2);
    EXPECT_TRUE(t->hasRecentWorkflowProgress(clock));
    // As with the enhancement wait, exactly 600 seconds after completion no longer counts as
    // recent.
    clock.advance(600 * 1000);
    EXPECT_FALSE(t->hasRecentWorkflowProgress(clock));
    t->clearWorkflowProgress();
    EXPECT_FALSE(t->workflowRunId() || t->workflowStepIndex() || t->workflowStepName() || t->workflowTotalSteps());

    // The line break does not split, so "two" and "three" count as one word, and the double blank
    // adds no empty one.
    EXPECT_EQ(t->wordCount(), 2); // only blanks separate
    t->setText(QString(100, QLatin1Char('x')));
    // Exactly 100 characters are shown whole. With 101 the first 100 are kept and the dots are
    // added, so a preview can be 103 characters long.
    EXPECT_EQ(t->textPreview(), QString(100, QLatin1Char('x')));
    t->setText(QString(101, QLatin1Char('x')));
    EXPECT_EQ(t->textPreview(), QString(100, QLatin1Char('x')) + QStringLiteral("..."));

    // The record was completed but has no start time, and a duration needs both ends.
    EXPECT_FALSE(t->processingDuration());
    t->setStartedAt(clock.now().addSecs(-90));
    t->setCompletedAt(clock.now());
    EXPECT_EQ(t->processingDuration(), 90.0);

    auto pending = make();
    EXPECT_TRUE(pending->isPendingWithoutJob());
    pending->setRemoteJobId(QUuid::createUuid());
    // A pending record with a remote job id is already being handled elsewhere, so it no longer
    // counts as lacking a job.
    EXPECT_FALSE(pending->isPendingWithoutJob());
}

TEST_F(Transcription, OperationEffectsTable)
{
    // Each row names a starting status, an operation and the expected outcome. An operation must
    // either write something or leave the record wholly untouched, so a refusal that still changes
    // a field fails the row.
    struct Case {
        const char* name;
        S from;
        std::function<void(LocalTranscription&, FakeClock&)> operation;
        S to;
        bool writes; // false: the record is left exactly as it was
        std::function<void(const LocalTranscription&)> check;
    };
    // The inner function captures by value, because the parameters are gone by the time the loop
    // calls it.
    const auto complete = [](QString text, std::optional<QString> cleaned) {
        return [=](LocalTranscription& t, FakeClock& c) {
            t.markCompleted(text, {}, QStringLiteral("de"), 3.5, cleaned, c);
        };
    };
    const auto fail = [](LocalTranscription& t, FakeClock& c) { t.markFailed(QStringLiteral("boom"), false, c); };
    // Accepted and refused uses of the same operation stand side by side. Completing a completed
    // record with a cleaned text moves it on to enhanced, while completing a failed one does
    // nothing.
    const Case cases[] = {
        { "complete with empty text", S::transcribing, complete(QString(), std::nullopt), S::completed, true,
            [](const LocalTranscription& t) {
                // An empty transcript is still a completion, with its end time and language, but
                // it offers no usable text.
                EXPECT_FALSE(t.hasUsableText());
                EXPECT_TRUE(t.completedAt());
                EXPECT_EQ(t.language(), QStringLiteral("de"));
            } },
        { "complete with a cleaned text moves on to enhanced", S::completed, complete("a", QStringLiteral("A.")),
            S::enhanced, true, [](const LocalTranscription& t) { EXPECT_EQ(t.cleanedText(), QStringLiteral("A.")); } },
        { "complete on enhanced without a cleaned text", S::enhanced, complete("late", std::nullopt), S::enhanced,
            false, nullptr },
        { "complete on failed", S::failed, complete("late", std::nullopt), S::failed, false, nullptr },
        { "fail on enhanced", S::enhanced, fail, S::enhanced, false, nullptr },
        { "fail on completed", S::completed, fail, S::failed, true,
            [](const LocalTranscription& t) {
                EXPECT_EQ(t.errorMessage(), QStringLiteral("boom"));
                EXPECT_FALSE(t.isRetryable());
            } },
        { "progress backwards", S::transcribing, [](LocalTranscription& t, FakeClock& c) { t.updateStatus(S::queued, c); },
            S::transcribing, false, nullptr },
        { "job update out of failed", S::failed,
            [](LocalTranscription& t, FakeClock& c) { t.applyJobStatus(S::completed, c); }, S::failed, false, nullptr },
        { "retry at the cap", S::failed,
            [](LocalTranscription& t, FakeClock& c) {
                // The count is set inside the operation, so the row starts at the limit of 3 and
                // the forced retry takes it to 4.
                t.setRetryCount(3);
                EXPECT_FALSE(t.canRetry());
                t.prepareForRetry(c);
            },
            S::pending, true, [](const LocalTranscription& t) { EXPECT_EQ(t.retryCount(), 4); } },
        { "retry of a completed record", S::completed, [](LocalTranscription& t, FakeClock& c) { t.prepareForRetry(c); },
            S::completed, false, nullptr },
        { "reset with no provider", S::enhanced,
            [](LocalTranscription& t, FakeClock&) {
                // Set to a provider other than the default, so that keeping it can be told from
                // falling back to cloud.
                t.setProviderRaw(QStringLiteral("Local"));
                t.setRetryCount(2);
                t.resetForProvider(std::nullopt);
            },
            S::pending, true,
            [](const LocalTranscription& t) {
                EXPECT_EQ(t.providerRaw(), QStringLiteral("Local"));
                EXPECT_EQ(t.retryCount(), 2);
                // The loop gave this record a start, an end and an error before the reset, so all
                // three were really cleared.
                EXPECT_FALSE(t.completedAt() || t.startedAt() || t.errorMessage());
            } },
        { "reset for a new run of a failed record", S::failed,
            [](LocalTranscription& t, FakeClock&) {
                t.setRetryCount(3);
                t.resetForRetranscription();
            },
            S::pending, true, [](const LocalTranscription& t) { EXPECT_EQ(t.retryCount(), 0); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = make(c.from, QStringLiteral("before"));
        // Each record starts with a text, a start time and an error, so a refused operation has
        // something it could wrongly change.
        t->setStartedAt(clock.now());
        // An end time is set just for terminal statuses, since a record still in progress would
        // not have one.
        t->setCompletedAt(isTerminal(c.from) ? std::optional(clock.now()) : std::nullopt);
        t->setErrorMessage(QStringLiteral("earlier"));
        // Later stamps now differ from the ones set up above.
        clock.advance(1000);
        int writes = 0;
        // The observer is attached after the setup, so the setup's own writes are not counted.
        auto token = t->observeAll([&](int) { ++writes; });
        c.operation(*t, clock);
        EXPECT_EQ(t->status(), c.to);
        if (!c.writes) {
            // No write at all is stricter than equal values: storing the same value again would
            // also wake observers.
            EXPECT_EQ(writes, 0);
            EXPECT_EQ(t->text(), u"before");
            EXPECT_EQ(t->errorMessage(), QStringLiteral("earlier"));
        } else {
            EXPECT_GT(writes, 0);
        }
        // Rows that expect a refusal pass a null check, which converts to false here, and the
        // comparisons above are enough for them.
        if (c.check)
            c.check(*t);
    }
}
