/*
 * Runs FocusedFieldReader against a fake accessibility tree and a fake workspace. Each case edits
 * the focused field's attributes or the frontmost application and then asks the reader again, so
 * the tests depend on the reader looking at both fakes on every call instead of remembering an
 * earlier answer. The asynchronous reads are driven to their result by runTask. A field read by
 * readInsertionField later serves as the reference that insertionTargetMatches compares with the
 * current focus. The last test needs no fakes: it checks static decisions made from a program's
 * name and its files on disk.
 */
#include "app/dictation/FocusedFieldReader.h"

#include "tests/app/dictation/TextDeliveryFakes.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The starting point for the tests: "hello" in a text field of process 100, which is also the
// frontmost application. Tests change one thing at a time from here, so a different default would
// shift the expected lengths and matches below.
struct Reader {
    Reader()
    {
        workspace.frontmost = RunningApplication { 100, QStringLiteral("kate"), QStringLiteral("Kate"), {}, 1 };
        FakeAccessibility::Field f;
        f.element = fakeElement(QStringLiteral("/field"));
        f.pid = 100;
        f.attributes.role = QStringLiteral("AXTextField");
        f.attributes.value = QStringLiteral("hello");
        // Position 5 with length 0 is a bare caret behind the last letter of "hello".
        f.attributes.selection = TextRange { 5, 0 };
        accessibility.focused = f;
    }
    // Refers into the optional itself, so edits reach the next read; it must not be called once
    // `focused` has been reset.
    AccessibilityAttributes& attributes() { return accessibility.focused->attributes; }

    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    // Declared last because it is built from the two fakes above, and so it is also destroyed
    // before them.
    FocusedFieldReader reader { accessibility, workspace };
};

} // namespace

TEST(FocusedFieldReader, PlaceholderDetection)
{
    struct Case {
        const char* name;
        std::function<void(AccessibilityAttributes&)> setup;
        // In order: the user's text, whether it is only a placeholder, the reason, the length of
        // the raw value and the character count the field reported. The raw length survives a
        // placeholder verdict: "hello" gives an empty text but still 5.
        AccessibilityTextValue expected;
    };
    const QList<Case> cases {
        { "user text", [](AccessibilityAttributes& a) { a.numberOfCharacters = 5; }, { "hello", false, "none", 5, 5 } },
        { "placeholder up to blanks",
            [](AccessibilityAttributes& a) { a.placeholderValue = QStringLiteral(" hello\n"); },
            { "", true, "ax_placeholder_like_attr", 5, std::nullopt } },
        { "title equal", [](AccessibilityAttributes& a) { a.title = QStringLiteral("hello"); },
            { "", true, "ax_placeholder_like_attr", 5, std::nullopt } },
        { "zero characters", [](AccessibilityAttributes& a) { a.numberOfCharacters = 0; },
            { "", true, "zero_ax_character_count", 5, 0 } },
        { "slash command in capitals",
            [](AccessibilityAttributes& a) { a.value = QStringLiteral("TYPE / FOR COMMANDS…"); },
            { "", true, "known_placeholder_value", 20, std::nullopt } },
        { "slash command and more",
            [](AccessibilityAttributes& a) { a.value = QStringLiteral("Type / for commands now"); },
            { "Type / for commands now", false, "none", 23, std::nullopt } },
        { "empty", [](AccessibilityAttributes& a) { a.value = QString(); },
            { "", false, "empty_value", 0, std::nullopt } },
        { "no value", [](AccessibilityAttributes& a) { a.value.reset(); },
            { "", false, "empty_value", 0, std::nullopt } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new field for each case, so that a title or count set by one does not decide the next.
        Reader r;
        c.setup(r.attributes());
        EXPECT_EQ(runTask(r.reader.readTextValue(r.accessibility.focused->element)), c.expected);
        // The second way to read the same field must reach the same verdict. A field is returned
        // even when its value is empty or missing, and a placeholder's text is blanked so that it
        // cannot pass for something the user typed.
        const std::optional<InsertionField> field = runTask(r.reader.readInsertionField(0.03));
        ASSERT_TRUE(field.has_value());
        EXPECT_EQ(field->placeholderOnly, c.expected.isPlaceholderOnly);
        if (c.expected.isPlaceholderOnly) {
            EXPECT_EQ(field->value, QString());
        }
    }
}

TEST(FocusedFieldReader, SnapshotBelongsToTheFrontmostApplication)
{
    Reader r;
    EXPECT_EQ(r.accessibility.timeouts, QList<int> {});
    ASSERT_TRUE(runTask(r.reader.readInsertionField(0.03)).has_value());
    // The 0.03 seconds arrive as 30 milliseconds, set exactly once for the read; building the
    // reader sets no timeout.
    EXPECT_EQ(r.accessibility.timeouts, QList<int> { 30 });

    r.accessibility.focused->pid = 200; // an element of another process
    r.accessibility.reportOtherProcess = true;
    EXPECT_FALSE(runTask(r.reader.readInsertionField(0.03)).has_value());

    r.workspace.frontmost.reset();
    EXPECT_FALSE(runTask(r.reader.readInsertionField(0.03)).has_value());
}

// The last argument selects the strict check, which also compares the caret. The loose one still
// insists on the process, the element and the value.
TEST(FocusedFieldReader, TargetCheckStrictAndLoose)
{
    Reader r;
    const InsertionField field = *runTask(r.reader.readInsertionField(0.03));
    EXPECT_TRUE(runTask(r.reader.insertionTargetMatches(field, 100, true)));
    EXPECT_FALSE(runTask(r.reader.insertionTargetMatches(field, 101, false))) << "another process";

    // The caret goes from 5 to 2 and stays there, so the later checks on this field are loose: a
    // strict one would fail for the caret alone and prove nothing about the value, subrole or
    // element.
    r.attributes().selection = TextRange { 2, 0 };
    EXPECT_FALSE(runTask(r.reader.insertionTargetMatches(field, 100, true))) << "caret moved";
    EXPECT_TRUE(runTask(r.reader.insertionTargetMatches(field, 100, false)));

    r.attributes().value = QStringLiteral("hello!");
    EXPECT_FALSE(runTask(r.reader.insertionTargetMatches(field, 100, false))) << "value changed";
    r.attributes().value = QStringLiteral("hello");

    // Element, process and text still match here, so the secure subrole alone has to cause the
    // refusal.
    r.attributes().subrole = QStringLiteral("AXSecureTextField");
    EXPECT_FALSE(runTask(r.reader.insertionTargetMatches(field, 100, false)));
    r.attributes().subrole.reset();

    r.accessibility.focused->element = fakeElement(QStringLiteral("/other"));
    EXPECT_FALSE(runTask(r.reader.insertionTargetMatches(field, 100, false)));

    // With no element recorded there is only the process to compare. Even the strict check passes,
    // although the focus is by now on another element and the caret has moved.
    InsertionField noElement;
    noElement.pid = 100;
    EXPECT_TRUE(runTask(r.reader.insertionTargetMatches(noElement, 100, true)));
}

TEST(FocusedFieldReader, FocusedTextElementOnlyForTextRoles)
{
    Reader r;
    for (const char* role : { "AXTextField", "AXTextArea", "AXComboBox", "push button" }) {
        SCOPED_TRACE(role);
        r.attributes().role = QString::fromLatin1(role);
        const auto found = runTask(r.reader.focusedTextElement());
        // QByteArray compares the characters; comparing the two `const char*` directly would
        // compare addresses.
        EXPECT_EQ(found.has_value(), QByteArray(role) != "push button");
    }
}

TEST(FocusedFieldReader, BrowsersAndWebBackedPrograms)
{
    // Letter case is ignored and suffixes such as "-esr" or "-beta" are accepted.
    for (const char* id : { "firefox", "Firefox-esr", "Chromium-browser", "google-chrome-beta", "Microsoft-edge",
             "brave-browser", "Opera" })
        EXPECT_TRUE(FocusedFieldReader::isKnownBrowser(QString::fromLatin1(id))) << id;
    // A browser's name in the middle of an identifier is not enough.
    for (const char* id : { "kate", "gedit", "epiphany-firefox-lookalike" })
        EXPECT_FALSE(FocusedFieldReader::isKnownBrowser(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(FocusedFieldReader::isKnownBrowser(std::nullopt));

    QTemporaryDir root;
    // Lays out a program folder and returns an application whose executable path lies in it. The
    // files are empty, so only their names can decide, and `resources` is created for each
    // program, so that folder alone must not count as a sign.
    const auto program = [&](const QString& folder, const QStringList& files) {
        QDir(root.path()).mkpath(folder + QStringLiteral("/resources"));
        for (const QString& f : files) {
            QFile file(QDir(root.path()).filePath(folder + QLatin1Char('/') + f));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        return RunningApplication { 1, QStringLiteral("app"), QStringLiteral("App"),
            QDir(root.path()).filePath(folder + QStringLiteral("/app")), 1 };
    };
    EXPECT_TRUE(FocusedFieldReader::isWebBacked(program("asar", { "app", "resources/app.asar" })));
    EXPECT_TRUE(FocusedFieldReader::isWebBacked(program("cef", { "app", "libcef.so" })));
    EXPECT_TRUE(FocusedFieldReader::isWebBacked(program("pak", { "app", "chrome_100_percent.pak" })));
    // The name is matched regardless of case and anywhere in the file name.
    EXPECT_TRUE(FocusedFieldReader::isWebBacked(program("named", { "app", "libCHROMIUM_helper.so" })));
    EXPECT_FALSE(FocusedFieldReader::isWebBacked(program("native", { "app", "libkf5.so" })));
    // A folder that does not exist, like the absent path below, means "not web-backed" and not an
    // error.
    EXPECT_FALSE(FocusedFieldReader::isWebBacked(
        RunningApplication { 1, QStringLiteral("app"), {}, QDir(root.path()).filePath("gone/app"), 1 }));
    EXPECT_FALSE(FocusedFieldReader::isWebBacked(RunningApplication { 1, QStringLiteral("app"), {}, {}, 1 }));
}
