/*
 * Checks how desktop entries are read, found and launched. The first test turns Exec lines and a
 * link into argument lists without starting anything. The others work on a DesktopEntryFixture:
 * one writes entries to the user's and the system's folders and looks them up by id and by scheme,
 * the other launches a recording program and compares the arguments it received. Throughout, the
 * link must arrive as one unchanged argument.
 */
#include "platform/desktop/XdgDesktopApplications.h"

#include "tests/support/DesktopEntryFixture.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(XdgDesktopExec, TheCommandIsSplitAndTheUrlStaysOneArgument)
{
    // The link holds characters that a shell would act on. The assertion below makes sure that
    // encoding leaves them as they are, since otherwise the cases would prove nothing about them.
    const QUrl url(QStringLiteral("https://zoom.us/j/1?pwd=a;b&c=$(x)"), QUrl::StrictMode);
    const QString link = url.toString(QUrl::FullyEncoded);
    ASSERT_EQ(link, QStringLiteral("https://zoom.us/j/1?pwd=a;b&c=$(x)"));
    struct Case {
        const char* exec;
        QStringList arguments;
    };
    // An empty list means that there is nothing to run: an unclosed quote, an empty line, or a
    // line such as %i that is empty once its code is dropped. In that last case the link is not
    // added either, as it would become the program. In the sh case the link comes after the
    // command text, where the shell takes it as a parameter and not as code.
    const Case cases[] = {
        { "zoom %u", { "zoom", link } },
        { R"("/opt/My App/run" --new-window %U)", { "/opt/My App/run", "--new-window", link } },
        { "browser --url=%u", { "browser", "--url=" + link } },
        // Field codes with nothing to give are dropped; without a URL code the URL comes last.
        { "browser %i %c %k %f --x", { "browser", "--x", link } },
        { "tool 100%% %u", { "tool", "100%", link } },
        { R"(tool "say \"hi\" \$HOME \\ \`x\`" %u)", { "tool", R"(say "hi" $HOME \ `x`)", link } },
        // Inside quotes a field code is not expanded, so a shell line never receives the link.
        { R"(sh -c "open %u")", { "sh", "-c", "open %u", link } },
        { "  spaced\t  out  %u  ", { "spaced", "out", link } },
        { R"(tool "unbalanced %u)", {} },
        { "", {} },
        { "%i", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgDesktopApplications::execArguments(QString::fromUtf8(c.exec), url), c.arguments) << c.exec;
}

TEST(XdgDesktopApplicationsTest, EntriesAreFoundByIdAndByTheWebSchemeTheyHandle)
{
    test::DesktopEntryFixture desktop;
    // The translated name must not replace the plain one, which is expected below.
    desktop.entry(desktop.system(), "firefox.desktop",
        "Name=Firefox\nName[de]=Feuerfuchs\nIcon=firefox\nExec=firefox %u\n"
        "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    // The id joins folder and file with a hyphen, \s in the name stands for a space, and the
    // scheme list counts even without a closing semicolon.
    desktop.entry(
        desktop.system(), "vendor/tool.desktop", "Name=Vendor\\sTool\nExec=tool %u\nMimeType=x-scheme-handler/https\n");
    desktop.entry(desktop.system(), "helper.desktop",
        "Name=Helper\nExec=helper %u\nNoDisplay=true\nMimeType=x-scheme-handler/https;\n");
    desktop.entry(desktop.system(), "mail.desktop", "Name=Mail\nExec=mail %u\nMimeType=x-scheme-handler/mailto;\n");
    // The user's own copy hides the system's.
    desktop.entry(desktop.system(), "hidden.desktop", "Name=Hidden\nExec=x %u\nMimeType=x-scheme-handler/https;\n");
    // Lacks the scheme, but Hidden=true in the user's copy must also keep the system's entry of
    // that id out of both lookups.
    desktop.entry(desktop.home(), "hidden.desktop", "Name=Hidden\nExec=x %u\nHidden=true\n");
    desktop.entry(desktop.home(), "mine.desktop", "Name=Mine\nExec=mine\n");
    desktop.entry(desktop.system(), "mine.desktop", "Name=Theirs\nExec=theirs\n");

    XdgDesktopApplications applications;
    const auto firefox = applications.application(QStringLiteral("firefox.desktop"));
    ASSERT_TRUE(firefox.has_value());
    EXPECT_EQ(firefox->name, QStringLiteral("Firefox"));
    EXPECT_EQ(firefox->icon, QStringLiteral("firefox"));
    EXPECT_EQ(firefox->path, desktop.system() + QStringLiteral("/applications/firefox.desktop"));
    EXPECT_EQ(applications.application(QStringLiteral("vendor-tool.desktop"))->name, QStringLiteral("Vendor Tool"));
    EXPECT_EQ(applications.application(QStringLiteral("mine.desktop"))->name, QStringLiteral("Mine"));
    EXPECT_FALSE(applications.application(QStringLiteral("hidden.desktop")).has_value());
    EXPECT_FALSE(applications.application(QStringLiteral("absent.desktop")).has_value());
    // An id is a name and not a path, so one that climbs out of the folder finds nothing.
    EXPECT_FALSE(applications.application(QStringLiteral("../share/applications/firefox.desktop")).has_value());

    // The helper handles https too but is left out because of NoDisplay, and mail because of its
    // scheme. The list is sorted as the order of the handlers is not under test.
    QStringList handlers;
    for (const auto& application : applications.applicationsForScheme(QStringLiteral("https")))
        handlers << application.id;
    handlers.sort();
    EXPECT_EQ(handlers, QStringList({ "firefox.desktop", "vendor-tool.desktop" }));
}

TEST(XdgDesktopApplicationsTest, ALaunchStartsTheProgramWithTheUrlAndReportsAProgramThatIsMissing)
{
    test::DesktopEntryFixture desktop;
    XdgDesktopApplications applications;
    DesktopApplication app;
    app.id = QStringLiteral("rec.desktop");
    // The path is quoted in case it holds a space; the code stays outside the quotes, where it is
    // expanded.
    app.exec = QLatin1Char('"') + desktop.recorder(QStringLiteral("rec")) + QStringLiteral("\" --join %u");
    const QUrl url(QStringLiteral("https://meet.google.com/abc?authuser=1&x=$(id)"), QUrl::StrictMode);
    QString error;
    ASSERT_TRUE(applications.launch(app, url, &error)) << error.toStdString();
    // A successful launch does not mean that the program has run yet, so its record is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return desktop.arguments(QStringLiteral("rec")).has_value(); }));
    EXPECT_EQ(*desktop.arguments(QStringLiteral("rec")), QStringList({ "--join", url.toString(QUrl::FullyEncoded) }));

    // A program that cannot be started must show in the result of launch itself, with a text for
    // the user.
    app.exec = desktop.system() + QStringLiteral("/no-such-program %u");
    EXPECT_FALSE(applications.launch(app, url, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace corvane
