/*
 * Checks how a feedback mail link is built from a bundle's version and support address, and how it
 * is opened. The tests work from in-memory bundles first, then replace the process-wide main
 * bundle and record what reaches the browser, and finally read the property list of the built
 * bundle.
 */
#include "app/ui/feedback/FeedbackMailLink.h"

#include "platform/bundle/Bundle.h"
#include "platform/bundle/PropertyList.h"
#include "tests/support/RecordingBrowser.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Takes the map by value so that the identifier can be added to a private copy; an identifier
// passed in by a caller would be replaced.
Bundle feedbackBundleWith(QVariantMap info)
{
    info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.test"));
    return Bundle(QString(), info);
}

TEST(FeedbackMailLink, MailsTheSupportAddressWithTheVersionInTheSubject)
{
    const QString address = QStringLiteral("support@corvane.app");
    struct Case {
        Bundle bundle;
        QString encoded;
    };
    // Version 2.4 gives the subject "Corvane feedback (v2.4)", whose spaces become %20 while the
    // parentheses stay as they are. A missing version reads "unknown".
    const Case cases[] = {
        { feedbackBundleWith({ { "CFBundleShortVersionString", "2.4" } }),
            "mailto:support@corvane.app?subject=Corvane%20feedback%20(v2.4)" },
        { feedbackBundleWith({}), "mailto:support@corvane.app?subject=Corvane%20feedback%20(vunknown)" },
        // Not text: no version either.
        { feedbackBundleWith({ { "CFBundleShortVersionString", QVariantList { 2, 4 } } }),
            "mailto:support@corvane.app?subject=Corvane%20feedback%20(vunknown)" },
    };
    for (const Case& c : cases) {
        const auto url = FeedbackMailLink::makeFeedbackMailURL(FeedbackMailLink::appVersion(c.bundle), address);
        ASSERT_TRUE(url);
        // Fully encoded, since the default form of toString would show the spaces decoded and hide
        // how they are escaped.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), c.encoded);
        EXPECT_EQ(url->scheme(), "mailto");
        EXPECT_EQ(url->path(), address);
        const QUrlQuery query(*url);
        EXPECT_EQ(query.queryItems().size(), 1);
    }
    const auto url = FeedbackMailLink::makeFeedbackMailURL(QStringLiteral("2.4"), address);
    EXPECT_EQ(QUrlQuery(*url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), "Corvane feedback (v2.4)");

    // No address, no link.
    EXPECT_EQ(FeedbackMailLink::makeFeedbackMailURL(QStringLiteral("2.4"), std::nullopt), std::nullopt);
    EXPECT_EQ(FeedbackMailLink::makeFeedbackMailURL(QStringLiteral("2.4"), QString()), std::nullopt);
}

TEST(FeedbackMailLink, TheAboutPaneOpensTheBundlesLinkThroughTheDesktop)
{
    RecordingBrowser browser;
    // The address has a space on both sides, and the link expected below has none, so this also
    // covers trimming.
    Bundle::setMainForTesting(feedbackBundleWith(
        { { "CFBundleShortVersionString", "3.1" }, { FeedbackMailLink::supportAddressKey, " help@example.com " } }));
    EXPECT_TRUE(FeedbackMailLink::openFeedbackMail(browser));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().toString(QUrl::FullyEncoded),
        "mailto:help@example.com?subject=Corvane%20feedback%20(v3.1)");

    // A bundle without the setting opens nothing.
    Bundle::setMainForTesting(feedbackBundleWith({ { "CFBundleShortVersionString", "3.1" } }));
    EXPECT_FALSE(FeedbackMailLink::openFeedbackMail(browser));
    // Still the one link from the first call, so the failed call did not reach the browser.
    EXPECT_EQ(browser.opened.size(), 1);
    // The main bundle is shared by the whole process, so the override is removed for the tests
    // that follow.
    Bundle::setMainForTesting(std::nullopt);
}

TEST(FeedbackMailLink, TheBuiltBundleNamesTheSupportAddress)
{
    // The macro is a string literal joined to the path at compile time; the property list sits one
    // level above the directory it names.
    const auto info = PropertyList::readDictionary(QStringLiteral(CORVANE_TEST_BUNDLE_BIN "/../Info.plist"));
    ASSERT_TRUE(info);
    const auto address = FeedbackMailLink::supportAddress(Bundle(QString(), *info));
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->contains(QLatin1Char('@')));
}

} // namespace
} // namespace corvane::test
