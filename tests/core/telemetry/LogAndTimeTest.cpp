/*
 * Pins down three small helpers on fixed inputs: writing and reading ISO 8601 times, the naming of
 * log categories, and telling cancellation from other errors. The tests share no state and need no
 * fixture.
 */
#include "core/async/CancellationError.h"
#include "core/telemetry/Cancellation.h"
#include "core/telemetry/ISO8601.h"
#include "core/telemetry/Log.h"
#include "platform/bundle/Bundle.h"
#include "platform/network/UrlError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;

TEST(ISO8601, WritesUtcWithWholeSeconds)
{
    // Milliseconds are cut off, not rounded: 12:00:00.750 stays 12:00:00.
    EXPECT_EQ(ISO8601::format(QDateTime(QDate(2025, 3, 1), QTime(12, 0, 0, 750), Qt::UTC)),
        QStringLiteral("2025-03-01T12:00:00Z"));
    // 09:30:12 at two hours ahead of UTC is 07:30:12Z.
    EXPECT_EQ(ISO8601::format(QDateTime(QDate(2025, 3, 1), QTime(9, 30, 12), Qt::OffsetFromUTC, 2 * 3600)),
        QStringLiteral("2025-03-01T07:30:12Z"));
}

TEST(ISO8601, ReadsOnlyTheStrictShape)
{
    const QDateTime expected(QDate(2025, 3, 1), QTime(7, 30, 12), Qt::UTC);
    EXPECT_EQ(ISO8601::parse(QStringLiteral("2025-03-01T09:30:12+02:00")), expected);
    EXPECT_EQ(ISO8601::parse(QStringLiteral("2025-03-01T07:30:12Z")), expected);
    // A negative offset is added back: 05:00:12 plus 2:30 gives 07:30:12.
    EXPECT_EQ(ISO8601::parse(QStringLiteral("2025-03-01T05:00:12-02:30")), expected);
    // Among the refused shapes are fractions, a missing zone, a space for the T, 30 February, an
    // offset without its colon and hour 25.
    for (const char* bad : { "2025-03-01T07:30:12.500Z", "2025-03-01T07:30:12", "2025-03-01 07:30:12Z",
             "2025-02-30T07:30:12Z", "2025-03-01T07:30:12+0200", " 2025-03-01T07:30:12Z", "2025-03-01T25:00:00Z", "" })
        EXPECT_FALSE(ISO8601::parse(QString::fromLatin1(bad))) << bad;
}

TEST(Log, HandlesAreNamedAfterTheBundleAndShared)
{
    const QString id = Bundle::main().identifier().value_or(QStringLiteral("io.velbor.corvane"));
    EXPECT_EQ(Log::subsystem(), id);
    EXPECT_EQ(QString::fromUtf8(Log::app().categoryName()), id + QStringLiteral(".App"));
    EXPECT_EQ(QString::fromUtf8(Log::youtube().categoryName()), id + QStringLiteral(".YouTube"));
    EXPECT_EQ(QString::fromUtf8(Log::api().categoryName()), id + QStringLiteral(".API"));
    // Addresses are compared: asking for the same name again must return the same object.
    EXPECT_EQ(&Log::makeLogger(QStringLiteral("App")), &Log::app());
}

TEST(IsCancellationError, OnlyTaskCancellationAndCancelledUrlErrors)
{
    const auto ptr = [](auto error) { return std::make_exception_ptr(error); };
    EXPECT_TRUE(isCancellationError(ptr(CancellationError())));
    EXPECT_TRUE(isCancellationError(ptr(UrlError(UrlError::cancelled))));
    EXPECT_FALSE(isCancellationError(ptr(UrlError(UrlError::timedOut))));
    // The wording of a message does not count, just the type and code.
    EXPECT_FALSE(isCancellationError(ptr(std::runtime_error("Transcription was cancelled"))));
    EXPECT_FALSE(isCancellationError(ptr(42)));
    // A null pointer holds nothing to rethrow, so it must be answered before any rethrow.
    EXPECT_FALSE(isCancellationError(std::exception_ptr()));
    EXPECT_TRUE(isCancellationError(UrlError(UrlError::cancelled)));
}
