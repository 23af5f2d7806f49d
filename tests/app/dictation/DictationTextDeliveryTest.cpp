/*
 * Drives the delivery of dictated text into the focused field against fakes for accessibility,
 * workspace, clipboard, keys and clock. Rig wires the fakes together so that a paste chord changes
 * the fake field, and its run() pumps a coroutine while moving the fake clock. Most tests set up a
 * field, a front application and a clipboard, insert a text, and compare the result, field,
 * clipboard and log lines. The beforeRead hook gets the number of the accessibility read, so a
 * test can change the field between two steps of one insertion; such tests depend on the order and
 * number of reads.
 */
#include "app/dictation/DictationTextDelivery.h"

#include "core/transcription-types/APIError.h"
#include "tests/app/dictation/TextDeliveryFakes.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

RunningApplication app(qint64 pid, const QString& wmClass, const QString& name = QStringLiteral("Editor"))
{
    // The last value is derived from the pid, so applications with different pids differ in it
    // too: pid 100 gives 1000.
    return RunningApplication { pid, wmClass, name, QString(), quint64(pid) * 10 };
}

FakeAccessibility::Field textField(const QString& value, TextRange selection)
{
    FakeAccessibility::Field f;
    f.element = fakeElement(QStringLiteral("/org/a11y/atspi/accessible/7"));
    // The same pid as the application that Rig puts in front. A field that reports another pid is
    // not taken as an answer for that application.
    f.pid = 100;
    f.attributes.role = QStringLiteral("AXTextField");
    f.attributes.value = value;
    f.attributes.selection = selection;
    f.attributes.enabled = true;
    return f;
}

struct LogLine {
    QString message;
    QMap<QString, QString> metadata;
};

// The delivery object under test with the fakes it works on. The callbacks below capture `this`
// and the dependencies point at members, so a Rig has to stay where it was built.
struct Rig {
    explicit Rig(bool seesEveryWindow = true)
    {
        workspace.frontmost = app(100, QStringLiteral("kate"));
        DictationTextDelivery::Dependencies d;
        d.workspaceSeesEveryWindow = seesEveryWindow;
        d.accessibility = &accessibility;
        d.workspace = &workspace;
        d.pasteboard = &pasteboard;
        d.keys = &keys;
        d.clock = &clock;
        d.logEvent = [this](const QString& m, const QMap<QString, QString>& meta) { lines.push_back({ m, meta }); };
        delivery = std::make_unique<DictationTextDelivery>(d);
        // Plays the part of the application that receives the chords. Without this the fake field
        // would stay as it was after a paste, and the read-back could not confirm anything.
        keys.onChord = [this](KeyChord chord) {
            if (chord == KeyChord::selectAll && accessibility.focused) {
                // Select-all covers the whole value, so the paste that follows replaces it. For
                // "Search…" the range becomes {0, 7}. A field without a value gets the empty range
                // {0, 0}.
                const qint64 n = accessibility.focused->attributes.value.value_or(QString()).size();
                accessibility.focused->attributes.selection = TextRange { 0, n };
            } else if (chord != KeyChord::selectAll && accessibility.focused && pastesType) {
                // Reads the clipboard at the moment of the chord, as a real paste would, so the
                // text has to be on the clipboard before the chord is posted.
                accessibility.typeText(pasteboard.string(QStringLiteral("text/plain")).value_or(QString()));
            }
        };
    }

    // Runs `task` to its end, moving the fake clock a millisecond at a time
    // whenever nothing else is left to do.
    template <typename T> T run(QCoro::Task<T> task)
    {
        // A void task has no value to keep, so a bool takes its place and the optional serves as
        // the "finished" flag in both cases.
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
        // The lambda is kept in a named local because a coroutine lambda's captures live in the
        // lambda object, not in the coroutine frame. Calling a temporary would leave `task` and
        // `result` dangling after the first suspension.
        auto wrapper = [&]() -> QCoro::Task<> {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        };
        auto running = wrapper();
        // The limit turns a task that hangs into a failed test: 20000 rounds of 1 ms are 20
        // seconds of fake time.
        for (int i = 0; i < 20000 && !result; ++i) {
            QCoreApplication::processEvents();
            // Work in the thread pool is waited for before the clock moves, and the events are
            // processed again after it to deliver what that work posted. Moving the clock earlier
            // could let a fake deadline pass while real work was still running.
            QThreadPool::globalInstance()->waitForDone(1000);
            QCoreApplication::processEvents();
            if (!result)
                clock.advance(1);
        }
        // A failure here does not stop the test: a default-built T is returned below, so the
        // result type has to be default-constructible.
        EXPECT_TRUE(result.has_value()) << "the task did not finish";
        if constexpr (!std::is_void_v<T>)
            return result ? std::move(*result) : T {};
    }

    InsertionResult insert(const QString& text, bool focusConfirmed = true, DictationTextDelivery::Operation op = {})
    {
        return run(delivery->insertText(text, focusConfirmed, std::move(op)));
    }

    // Gives the first line with this message, or null if there is none. The pointer goes into
    // `lines`, so it may dangle once another line is logged, and a test that wants a later line
    // with the same message clears `lines` first.
    const LogLine* line(const QString& message) const
    {
        for (const LogLine& l : lines) {
            if (l.message == message)
                return &l;
        }
        return nullptr;
    }

    FakeAccessibility accessibility;
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    FakeKeys keys;
    FakeClock clock;
    std::vector<LogLine> lines;
    // When false, a paste chord is still posted but leaves the field unchanged. Select-all is not
    // affected.
    bool pastesType = true;
    // Declared last so that it is destroyed first, while the fakes it points to are still alive.
    std::unique_ptr<DictationTextDelivery> delivery;
};

} // namespace

// Runs one insertion of "there" per field state and checks which way it goes: a direct write
// through accessibility, a paste, typed keys, or a refusal. The starting field holds "Hi " with
// the caret at 3, so a delivery that works gives "Hi there".
TEST(TextDelivery, PreflightChoosesTheMethodFromTheField)
{
    enum Setup {
        plain,
        protectedField,
        passwordSubrole,
        disabled,
        placeholder,
        browser,
        webArea,
        notSettable,
        unreadable,
        telegram,
        button,
        xterm,
        xtermWithoutKeys
    };
    struct Case {
        const char* name;
        Setup setup;
        InsertionResult expected;
        // The chords in the order they must be posted. Typed text does not count as a chord, so
        // the list is empty for XTerm.
        QList<KeyChord> chords;
        const char* finalValue; // nullptr: not checked
    };
    // The fourth value of a result is keptOnClipboard: true where the text did not go out and was
    // left on the clipboard for the user.
    const QList<Case> cases {
        { "settable", plain, { InsertionOutcome::verified, "ax_selected_text", "field_and_caret_match" }, {},
            "Hi there" },
        { "protected", protectedField, { InsertionOutcome::blocked, "none", "protected_or_disabled_field", true }, {},
            "Hi " },
        { "password", passwordSubrole, { InsertionOutcome::blocked, "none", "protected_or_disabled_field", true }, {},
            "Hi " },
        { "disabled", disabled, { InsertionOutcome::blocked, "none", "protected_or_disabled_field", true }, {}, "Hi " },
        { "placeholder", placeholder, { InsertionOutcome::verified, "clipboard", "field_and_caret_match" },
            { KeyChord::selectAll, KeyChord::paste }, "there" },
        { "browser", browser, { InsertionOutcome::verified, "clipboard", "field_and_caret_match" }, { KeyChord::paste },
            "Hi there" },
        { "web area", webArea, { InsertionOutcome::verified, "clipboard", "field_and_caret_match" },
            { KeyChord::paste }, "Hi there" },
        { "not settable", notSettable, { InsertionOutcome::verified, "clipboard", "field_and_caret_match" },
            { KeyChord::paste }, "Hi there" },
        { "unreadable", unreadable, { InsertionOutcome::pasteDispatched, "clipboard", "field_not_observable" },
            { KeyChord::paste }, nullptr },
        { "telegram", telegram, { InsertionOutcome::verified, "clipboard", "field_and_caret_match" },
            { KeyChord::paste }, "Hi there" },
        // A paste on a button goes nowhere, and nothing would tell.
        { "button", button, { InsertionOutcome::blocked, "none", "field_takes_no_text", true }, {}, nullptr },
        // XTerm binds no chord to the clipboard: the text is typed.
        { "xterm", xterm, { InsertionOutcome::pasteDispatched, "typed_keys", "typed_into_terminal" }, {}, nullptr },
        { "xterm without keys", xtermWithoutKeys,
            { InsertionOutcome::failed, "typed_keys", "typing_unavailable", true }, {}, nullptr },
    };
    // Covers just the setups that end in a write or a paste through the preflight. Refused fields
    // and XTerm are left out, so their preflight line is not checked.
    const QMap<Setup, const char*> preflightReasons { { plain, "selected_text_supported" },
        { placeholder, "placeholder_only" }, { browser, "web_backed_app" }, { webArea, "web_area" },
        { notSettable, "opaque_or_unsupported_field" }, { unreadable, "opaque_or_unsupported_field" },
        { telegram, "telegram_single_paste" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.lines.clear();
        // A recognisable item of the user's, so the checks below can tell an untouched clipboard
        // from one that was used.
        const PasteboardItem user { { QStringLiteral("text/plain"), "user's" } };
        r.pasteboard.content = { user };
        r.accessibility.focused = textField(QStringLiteral("Hi "), { 3, 0 });
        // This refers into the focused field, so it must not be read once a setup has reset that
        // field. The unreadable and XTerm cases do so, which is why their finalValue is nullptr
        // and the check of the value is skipped.
        auto& a = r.accessibility.focused->attributes;
        switch (c.setup) {
        case protectedField:
            a.protectedContent = true;
            break;
        case passwordSubrole:
            a.subrole = QStringLiteral("AXSecureTextField");
            break;
        case disabled:
            a.enabled = false;
            break;
        case placeholder:
            a.value = QStringLiteral("Search…");
            // The value equals the placeholder once the outer spaces are ignored, so it counts as
            // a hint and not as the user's text. Select-all then goes before the paste, and the
            // field ends as "there" instead of "thereSearch…".
            a.placeholderValue = QStringLiteral("  Search…");
            a.selection = TextRange { 0, 0 };
            break;
        case browser:
            r.workspace.frontmost = app(100, QStringLiteral("firefox-esr"));
            break;
        case webArea:
            // The field can still be set, yet being inside a web area is enough to choose the
            // paste over the direct write.
            r.accessibility.focused->insideWebArea = true;
            break;
        case notSettable:
            r.accessibility.focused->settable = false;
            break;
        case unreadable:
            r.accessibility.focused.reset();
            break;
        case telegram:
            r.workspace.frontmost = app(100, QStringLiteral("TelegramDesktop"));
            break;
        case button:
            a.role = QStringLiteral("push button");
            // With the role of a button and neither value nor selection, the field is readable but
            // takes no text. That differs from the unreadable case, where nothing is known and a
            // paste is still tried.
            a.value.reset();
            a.selection.reset();
            break;
        case xterm:
        case xtermWithoutKeys:
            r.workspace.frontmost = app(100, QStringLiteral("XTerm"));
            r.accessibility.focused.reset();
            // The two XTerm cases differ in this flag alone. With it the text is typed; without it
            // the insertion fails with "typing_unavailable" and the text goes to the clipboard.
            r.keys.reachesEveryWindow = c.setup == xterm;
            break;
        case plain:
            break;
        }
        EXPECT_EQ(r.insert(QStringLiteral("there")), c.expected);
        EXPECT_EQ(r.keys.posted(), c.chords);
        if (c.finalValue) {
            EXPECT_EQ(a.value, QString::fromUtf8(c.finalValue));
        }
        if (c.expected.method == QStringLiteral("ax_selected_text")) {
            // Counting writes catches more than comparing the content would: a clipboard that was
            // borrowed and given back has the same content in the end.
            EXPECT_EQ(r.pasteboard.writes, 0) << "the clipboard is not touched";
            EXPECT_EQ(r.pasteboard.content, QList<PasteboardItem> { user });
        }
        if (c.expected.outcome == InsertionOutcome::blocked || c.expected.outcome == InsertionOutcome::failed) {
            EXPECT_TRUE(r.keys.posted().isEmpty()) << "no paste into a refused field";
            EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), "there") << "the text waits for the user";
        }
        if (c.setup == xterm || c.setup == xtermWithoutKeys) {
            EXPECT_EQ(r.keys.typed(), c.setup == xterm ? QStringList { "there" } : QStringList {});
        }
        if (preflightReasons.contains(c.setup)) {
            const LogLine* preflight = r.line(QStringLiteral("Dictation insertion preflight"));
            ASSERT_NE(preflight, nullptr);
            EXPECT_EQ(preflight->metadata.value("reason"), QString::fromUtf8(preflightReasons.value(c.setup)));
            EXPECT_EQ(preflight->metadata.value("path"), c.expected.method);
            if (c.setup == unreadable) {
                EXPECT_EQ(preflight->metadata.value("role"), "unknown");
                EXPECT_EQ(preflight->metadata.value("subrole"), "unknown");
                EXPECT_EQ(preflight->metadata.value("value_readable"), "false");
                EXPECT_EQ(preflight->metadata.value("selection_readable"), "false");
            }
        }
        // The insertion's own line, before any line about keeping the text.
        auto resultLine = std::find_if(r.lines.rbegin(), r.lines.rend(),
            [](const LogLine& l) { return l.message == QStringLiteral("Dictation insertion result"); });
        ASSERT_NE(resultLine, r.lines.rend());
        EXPECT_EQ(resultLine->metadata.value("insertion_reason"), c.expected.reason);
        // The error code belongs to the direct write through accessibility. Pastes, typed keys and
        // refusals have no such code, so the key must be absent there and not merely empty.
        EXPECT_EQ(resultLine->metadata.contains("ax_error"), c.expected.method == QStringLiteral("ax_selected_text"));
    }
}

TEST(TextDelivery, SecondInsertionOfAnOperationIsSuppressed)
{
    Rig r;
    r.accessibility.focused = textField(QString(), { 0, 0 });
    bool claimed = false;
    DictationTextDelivery::Operation op;
    // `claimed` is captured by reference, so the claim outlasts the copies of `op` handed to each
    // insertion. The first call gets true, later ones false.
    op.claimInsertion = [&] {
        const bool first = !claimed;
        claimed = true;
        return first;
    };
    EXPECT_TRUE(r.insert(QStringLiteral("one"), true, op).isVerified());
    const InsertionResult second = r.insert(QStringLiteral("two"), true, op);
    EXPECT_EQ(second, (InsertionResult { InsertionOutcome::duplicateSuppressed, "none", "operation_already_claimed" }));
    // The second insertion stops at the claim, before it reaches the field, so "two" was not
    // written even in part.
    EXPECT_EQ(r.accessibility.writes, QStringList { "one" });
    EXPECT_EQ(second.dictationOutcome(), "duplicate_suppressed");

    DictationTextDelivery::Operation cancelled;
    // Cancelled before the insertion begins, so the text is not delivered and the result asks for
    // no notice.
    cancelled.cancellation.cancel();
    const InsertionResult third = r.insert(QStringLiteral("three"), true, cancelled);
    EXPECT_EQ(third.reason, "cancelled");
    EXPECT_FALSE(third.needsNotice()) << "a cancelled dictation was the user's choice";
    // Having no application in front is different from a cancellation: the user still wants the
    // text, so it is kept on the clipboard.
    r.workspace.frontmost.reset();
    const InsertionResult fourth = r.insert(QStringLiteral("four"));
    EXPECT_EQ(fourth.reason, "no_target");
    EXPECT_TRUE(fourth.keptOnClipboard);
}

TEST(TextDelivery, FieldChangedBeforeTheWriteIsRefused)
{
    Rig r;
    r.accessibility.focused = textField(QStringLiteral("abc"), { 3, 0 });
    // The user moves the caret between the snapshot and the check.
    r.accessibility.beforeRead = [&](int read) {
        // Read 1 takes the snapshot and read 2 is the check. The value stays "abc"; a caret that
        // went from 3 to 1 is enough to refuse, since the text would land in the wrong place.
        if (read == 2)
            r.accessibility.focused->attributes.selection = TextRange { 1, 0 };
    };
    EXPECT_EQ(r.insert(QStringLiteral("x")),
        (InsertionResult { InsertionOutcome::blocked, "ax_selected_text", "field_changed_before_write", true }));
    EXPECT_TRUE(r.accessibility.writes.isEmpty());
}

// The field gives no answer at all to the check before the write (a busy
// application): no sign of a change. A write addressed to the field itself
// goes ahead and its read-back confirms it; a paste, which lands wherever
// the focus is, is refused and the text waits on the clipboard.
TEST(TextDelivery, AFieldTooBusyToAnswerTheCheckStillGetsAWriteButNoPaste)
{
    for (const bool settable : { true, false }) {
        SCOPED_TRACE(settable ? "write" : "paste");
        Rig r;
        r.accessibility.focused = textField(QStringLiteral("abc"), { 3, 0 });
        // This picks the route: a settable field gets the direct write, any other gets the paste.
        r.accessibility.focused->settable = settable;
        // Reads 2 and 3 come back under pid 999 while application 100 is in front, so the check
        // and its second look both go unanswered. From read 4 on the field answers again, which
        // lets the read-back confirm the write.
        r.accessibility.beforeRead = [&](int read) {
            // Another process's answer is no answer for this one.
            r.accessibility.focused->pid = read == 2 || read == 3 ? 999 : 100;
        };
        const InsertionResult result = r.insert(QStringLiteral("x"));
        if (settable) {
            EXPECT_TRUE(result.isVerified()) << result.reason.toStdString();
            EXPECT_EQ(r.accessibility.writes, QStringList { "x" });
            EXPECT_NE(r.line(QStringLiteral("Dictation target check unanswered")), nullptr);
        } else {
            EXPECT_EQ(result,
                (InsertionResult { InsertionOutcome::blocked, "clipboard", "field_changed_before_write", true }));
            EXPECT_TRUE(r.keys.posted().isEmpty());
        }
    }
}

// The re-check's read ran out of time after the role and before the text:
// no sign of a change, so it looks again rather than drop the dictation. A
// second read that still lacks them refuses, as a change would.
TEST(TextDelivery, AReCheckCutShortLooksAgainBeforeRefusing)
{
    for (const bool secondAlsoShort : { false, true }) {
        SCOPED_TRACE(secondAlsoShort ? "cut short twice" : "cut short once");
        Rig r;
        r.accessibility.focused = textField(QStringLiteral("abc"), { 3, 0 });
        // A copy of the full attributes, taken before the hook starts to remove parts of them.
        const AccessibilityAttributes whole = r.accessibility.focused->attributes;
        r.accessibility.beforeRead = [&](int read) {
            // The snapshot and the reads after the write must pass through untouched. Putting
            // `whole` back at read 4 would wipe out the "x" just written, and the read-back would
            // fail.
            if (read != 2 && read != 3)
                return;
            AccessibilityAttributes& a = r.accessibility.focused->attributes;
            // Undoes what read 2 removed. In the "cut short once" case read 3 therefore sees the
            // same value and caret as the snapshot, and the write goes ahead.
            a = whole;
            if (read == 2 || secondAlsoShort) {
                a.value.reset();
                a.selection.reset();
            }
        };
        const InsertionResult result = r.insert(QStringLiteral("x"));
        if (secondAlsoShort) {
            EXPECT_EQ(result,
                (InsertionResult {
                    InsertionOutcome::blocked, "ax_selected_text", "field_changed_before_write", true }));
            EXPECT_TRUE(r.accessibility.writes.isEmpty());
        } else {
            EXPECT_TRUE(result.isVerified()) << result.reason.toStdString();
            EXPECT_EQ(r.accessibility.writes, QStringList { "x" });
        }
    }
}

// Checks how the field's value and caret after an insertion are worked out in advance. A selection
// is a start and a length in UTF-16 code units, and no value is foretold where the range is
// invalid or would split a character.
TEST(TextDelivery, ExpectedValueCountsUtf16AndKeepsCharactersWhole)
{
    Rig r;
    const QString emoji = QStringLiteral("a\U0001F600b"); // a, two code units, b
    const QString combining = QStringLiteral("e\u0301!");
    struct Case {
        const char* name;
        std::optional<QString> value;
        std::optional<TextRange> selection;
        // Tells that the selection could not be read. It overrules the range passed beside it: {0,
        // 0} with this flag set gives no expected value, although the same range in an empty field
        // is valid.
        bool missing;
        DictationTextDelivery::ExpectedValue expected;
    };
    // The new caret is the start of the range plus the length of the inserted text. After the
    // emoji that is 3 + 2 = 5; replacing the emoji gives 1 + 2 = 3. Position 2 lies between the
    // emoji's two code units, so a range that starts or ends there gives nothing. For "ab", the
    // range {1, 2} would end at 3, past the length of 2. An empty value is a valid field, a
    // missing value is not.
    const QList<Case> cases {
        { "after emoji", emoji, TextRange { 3, 0 }, false, { QStringLiteral("a\U0001F600XYb"), 5 } },
        { "replaces emoji", emoji, TextRange { 1, 2 }, false, { QStringLiteral("aXYb"), 3 } },
        { "inside emoji", emoji, TextRange { 2, 0 }, false, { std::nullopt, 0 } },
        { "range ends inside emoji", emoji, TextRange { 0, 2 }, false, { std::nullopt, 0 } },
        { "after combining mark", combining, TextRange { 2, 1 }, false, { QStringLiteral("e\u0301XY"), 4 } },
        { "past the end", QStringLiteral("ab"), TextRange { 1, 2 }, false, { std::nullopt, 0 } },
        { "negative", QStringLiteral("ab"), TextRange { -1, 0 }, false, { std::nullopt, 0 } },
        { "no value", std::nullopt, TextRange { 0, 0 }, false, { std::nullopt, 0 } },
        { "selection missing", QStringLiteral("ab"), TextRange { 0, 0 }, true, { std::nullopt, 0 } },
        { "empty field", QString(), TextRange { 0, 0 }, false, { QStringLiteral("XY"), 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DictationTextDelivery::expectedFieldValue(QStringLiteral("XY"), c.value, c.selection, c.missing),
            c.expected);
    }
    // The text's own length counts in UTF-16 too.
    EXPECT_EQ(
        DictationTextDelivery::expectedFieldValue(QStringLiteral("\U0001F44D"), QString(), TextRange {}, false).caret,
        2);
}

// The clipboard is borrowed for a paste and then returned. While the lease is held the item
// carries its id; afterwards the user's content is back, unless the user has copied something new
// in the meantime.
TEST(TextDelivery, ClipboardLeaseGivesTheUserTheirClipboardBack)
{
    Rig r;
    r.accessibility.focused.reset(); // pastes go blind: dispatched, not verified
    r.workspace.frontmost = app(100, QStringLiteral("firefox"));
    const PasteboardItem user { { QStringLiteral("text/plain"), "user's" },
        { QStringLiteral("text/html"), "<b>u</b>" } };

    struct Case {
        const char* name;
        QList<PasteboardItem> before;
        // Runs while the lease is still held, to play someone else changing the clipboard.
        std::function<void()> between; // after the first paste, before its restore
        bool secondPaste;
        QList<PasteboardItem> after;
    };
    // With two pastes the second one starts while the first still holds the clipboard, so it must
    // hand back the user's item and not "dictated". A new copy by the user wins over the restore.
    // A clipboard that was empty is emptied again.
    const QList<Case> cases {
        { "one paste", { user }, nullptr, false, { user } },
        { "two pastes", { user }, nullptr, true, { user } },
        { "user copies in between", { user }, [&] { r.pasteboard.userCopies(QStringLiteral("new copy")); }, false,
            { PasteboardItem { { QStringLiteral("text/plain"), "new copy" } } } },
        { "manager re-owns our item", { user },
            [&] {
                // A manager takes the text over under a new change count.
                r.pasteboard.content = { PasteboardItem { { QStringLiteral("text/plain"), "dictated" } } };
                // The count moves just as it does for a copy by the user, and the owner type is
                // gone as well. The text, still the dictated one, is what sets this apart from a
                // new copy, so the restore must go ahead.
                ++r.pasteboard.count;
            },
            false, { user } },
        { "empty clipboard", {}, nullptr, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one Rig, so the content is set anew for each. The check at the end of
        // the loop that no lease is left also keeps one case from restoring into the next.
        r.pasteboard.content = c.before;
        EXPECT_EQ(r.insert(QStringLiteral("dictated")).outcome, InsertionOutcome::pasteDispatched);
        ASSERT_TRUE(r.delivery->clipboardLease().has_value());
        EXPECT_EQ(r.pasteboard.string(DictationTextDelivery::ownerPasteboardType), r.delivery->clipboardLease()->id);
        if (c.between)
            c.between();
        if (c.secondPaste) {
            EXPECT_EQ(r.insert(QStringLiteral("second")).outcome, InsertionOutcome::pasteDispatched);
            EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), QStringLiteral("second"));
        }
        // Longer than the restore delay of such a short text. The restore has to happen within
        // this call, as no events are processed before the checks.
        r.clock.advance(1500);
        EXPECT_EQ(r.pasteboard.content, c.after);
        EXPECT_FALSE(r.delivery->clipboardLease().has_value());
    }
}

TEST(TextDelivery, AnUnreadableClipboardIsLeftAloneAndOnlyTypesWithDataComeBack)
{
    Rig r;
    r.accessibility.focused.reset();
    // The owner does not answer in time: the text still goes, the clipboard
    // is neither emptied before the paste nor "restored" to nothing after it.
    r.pasteboard.userCopies(QStringLiteral("owned elsewhere"));
    r.pasteboard.unreadable = true;
    EXPECT_EQ(r.insert(QStringLiteral("dictated")).outcome, InsertionOutcome::pasteDispatched);
    // The read of the old clipboard is given a deadline, so an owner that does not answer cannot
    // hold up the paste for longer than that.
    EXPECT_EQ(r.pasteboard.lastSnapshotDeadlineMs, DictationTextDelivery::clipboardSnapshotDeadlineMs);
    r.clock.advance(1500);
    EXPECT_FALSE(r.delivery->clipboardLease().has_value());
    // No clear and a single write, that of the dictated text: without a snapshot there is nothing
    // to give back, so the dictated text stays on the clipboard.
    EXPECT_EQ(r.pasteboard.clears, 0);
    EXPECT_EQ(r.pasteboard.writes, 1);
    EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), QStringLiteral("dictated"));

    // A readable clipboard listing an image type without data gets its text back, not the empty image.
    r.pasteboard.unreadable = false;
    // The image type is listed but has no bytes. Writing it back would offer an image that cannot
    // be pasted, so the restored item holds the text alone.
    r.pasteboard.content = { PasteboardItem {
        { QStringLiteral("text/plain"), "mine" }, { QStringLiteral("image/png"), QByteArray() } } };
    EXPECT_EQ(r.insert(QStringLiteral("dictated")).outcome, InsertionOutcome::pasteDispatched);
    r.clock.advance(1500);
    EXPECT_EQ(r.pasteboard.content, (QList<PasteboardItem> { { { QStringLiteral("text/plain"), "mine" } } }));
}

TEST(TextDelivery, EveryOutcomeIsInTheSystemLogWithoutTheText)
{
    Rig r;
    // With no readable field the first paste counts as dispatched, not verified, so the two
    // insertions give two different outcomes to look for.
    r.accessibility.focused.reset();
    corvane::test::LogCapture log("Transcription");
    EXPECT_EQ(r.insert(QStringLiteral("secret words")).outcome, InsertionOutcome::pasteDispatched);
    // From here on posting a chord fails, which gives the second log line its failed outcome.
    r.keys.failing = true;
    EXPECT_EQ(r.insert(QStringLiteral("secret words")).outcome, InsertionOutcome::failed);
    const QStringList lines = log.lines().filter(QStringLiteral("Dictation delivery:"));
    ASSERT_EQ(lines.size(), 2) << log.lines().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("outcome=paste_dispatched method=clipboard")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("outcome=failed method=clipboard reason=paste_event_unavailable")))
        << lines[1].toStdString();
    // Looks through all captured lines, not just the two delivery lines, since the text must not
    // appear in any of them.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

// The restore delay depends on the length of the text, and 500 and 501 sit on the two sides of the
// limit: up to 500 the clipboard is back within 500 ms, from 501 on it takes more than 1300 and at
// most 1500 ms.
TEST(TextDelivery, ClipboardComesBackLaterForLongTexts)
{
    Rig r;
    r.accessibility.focused.reset();
    r.pastesType = false;
    for (const int length : { 500, 501 }) {
        SCOPED_TRACE(length);
        r.pasteboard.userCopies(QStringLiteral("mine"));
        const QString text(length, QLatin1Char('x'));
        EXPECT_EQ(r.insert(text).outcome, InsertionOutcome::pasteDispatched);
        // Taken when the insertion has returned, which is later than the paste itself. The wait
        // seen below is therefore shorter than the real delay by the time the read-back took,
        // hence ranges instead of exact figures.
        const qint64 pasted = r.clock.monotonicMs();
        int waited = 0;
        // Steps of 10 ms find the moment of the restore closely enough, and the limit of 3000 ends
        // the loop if the restore does not come.
        while (r.pasteboard.string(QStringLiteral("text/plain")) != QStringLiteral("mine") && waited < 3000) {
            r.clock.advance(10);
            waited += 10;
        }
        const qint64 restoredAfter = r.clock.monotonicMs() - pasted;
        // The restore is measured from the paste, before the read-back.
        if (length == 500) {
            EXPECT_GT(restoredAfter, 300);
            EXPECT_LE(restoredAfter, 500);
        } else {
            EXPECT_GT(restoredAfter, 1300);
            EXPECT_LE(restoredAfter, 1500);
        }
    }
}

// A paste that never happened leaves the text, not the user's item, on the
// clipboard: the user pastes it themselves.
TEST(TextDelivery, PasteRefusalsLeaveTheTextOnTheClipboard)
{
    const PasteboardItem user { { QStringLiteral("text/plain"), "user's" } };
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        bool focusConfirmed;
        InsertionResult expected;
    };
    // One refused write hits the paste's own write to the clipboard; the later write that keeps
    // the text for the user goes through. In the last case the focus is not confirmed, so the
    // delivery waits and reads the field again before it pastes.
    const QList<Case> cases {
        { "write refused once", [](Rig& r) { r.pasteboard.refuseWrites = 1; }, true,
            { InsertionOutcome::failed, "clipboard", "clipboard_write_failed", true } },
        { "paste event fails", [](Rig& r) { r.keys.failing = true; }, true,
            { InsertionOutcome::failed, "clipboard", "paste_event_unavailable", true } },
        { "focus moves during the wait",
            [](Rig& r) {
                r.accessibility.beforeRead = [&r](int read) {
                    if (read == 3) // the guard's read, after the 50 ms wait
                        r.accessibility.focused->element = fakeElement(QStringLiteral("/other"));
                };
            },
            false, { InsertionOutcome::blocked, "clipboard", "focus_or_clipboard_changed_before_paste", true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.pasteboard.content = { user };
        r.accessibility.focused = textField(QStringLiteral("Hi "), { 3, 0 });
        // Sends the insertion down the paste route. A settable field would take the direct write,
        // and none of these refusals would come up.
        r.accessibility.focused->settable = false;
        c.setup(r);
        EXPECT_EQ(r.insert(QStringLiteral("there"), c.focusConfirmed), c.expected);
        EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), "there");
        // Without a lease no restore is pending, which the loop below confirms over time.
        EXPECT_FALSE(r.delivery->clipboardLease().has_value());
        // No restore of the user's item comes later over it.
        for (int i = 0; i < 20; ++i) {
            // Twenty steps of 100 ms make 2000 ms, longer than the delay of at most 1500 ms after
            // which even a long text's clipboard is restored.
            r.clock.advance(100);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), "there");
    }
}

// Every way the text can miss the field ends with it on the clipboard and a
// notice that says why and what to do; a delivered text leaves the user's
// clipboard alone and needs no notice.
TEST(TextDelivery, TextTheFieldDidNotTakeWaitsOnTheClipboardWithAReason)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> setup;
        InsertionResult expected;
        const char* notice; // a part of it; nullptr: no notice
        // True unless a case says otherwise. It decides what a missing front window means: with
        // true there is no target and the text is refused, with false there may be a window that
        // the workspace cannot see, and the portal is tried.
        bool seesEveryWindow = true;
    };
    const QList<Case> cases {
        { "delivered", [](Rig&) {}, { InsertionOutcome::verified, "ax_selected_text", "field_and_caret_match" },
            nullptr },
        { "password field", [](Rig& r) { r.accessibility.focused->attributes.protectedContent = true; },
            { InsertionOutcome::blocked, "none", "protected_or_disabled_field", true },
            "This window does not accept typed text; your text is on the clipboard — press Ctrl+V" },
        { "field changed before the write",
            [](Rig& r) {
                r.accessibility.beforeRead = [&r](int read) {
                    if (read == 2)
                        r.accessibility.focused->attributes.selection = TextRange { 1, 0 };
                };
            },
            { InsertionOutcome::blocked, "ax_selected_text", "field_changed_before_write", true },
            "changed before the text could be typed" },
        { "paste event fails",
            [](Rig& r) {
                r.accessibility.focused->settable = false;
                r.keys.failing = true;
            },
            { InsertionOutcome::failed, "clipboard", "paste_event_unavailable", true }, "could not be typed" },
        { "write not seen in the field", [](Rig& r) { r.accessibility.applyWrites = false; },
            { InsertionOutcome::unverified, "ax_selected_text", "field_does_not_match", true }, "could not confirm" },
        { "no window in front", [](Rig& r) { r.workspace.frontmost.reset(); },
            { InsertionOutcome::blocked, "none", "no_target", true }, "No window was ready" },
        { "portal typing stops partway",
            [](Rig& r) {
                r.workspace.frontmost.reset();
                r.keys.reachesEveryWindow = true;
                // Cuts "there you go" off after "the". Part of the text is already in the window
                // then, so it must not be sent again in another way; the full text goes to the
                // clipboard instead.
                r.keys.typesAtMost = 3;
                r.accessibility.reportOtherProcess = true;
            },
            { InsertionOutcome::failed, "portal_keys", "portal_typing_cut_short", true }, "stopped partway", false },
        { "clipboard refuses too",
            [](Rig& r) {
                r.accessibility.focused->attributes.protectedContent = true;
                // Enough refusals that keeping the text fails as well. keptOnClipboard is then
                // false, the user's item stays in place, and the notice points to the dictation
                // history instead of to Ctrl+V.
                r.pasteboard.refuseWrites = 100;
            },
            { InsertionOutcome::blocked, "none", "protected_or_disabled_field", false },
            "it is in the dictation history" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.seesEveryWindow);
        r.pasteboard.userCopies(QStringLiteral("user's"));
        r.accessibility.focused = textField(QStringLiteral("Hi "), { 3, 0 });
        // Has to come after the field is set, because several setups change the focused field
        // directly.
        c.setup(r);
        const InsertionResult result = r.insert(QStringLiteral("there you go"));
        EXPECT_EQ(result, c.expected);
        // A notice is due exactly when the text did not verifiably arrive, so the one delivered
        // case must not ask for one.
        EXPECT_EQ(result.needsNotice(), c.notice != nullptr);
        if (!c.notice) {
            EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), "user's");
            continue;
        }
        EXPECT_TRUE(result.notice().contains(QString::fromUtf8(c.notice))) << result.notice().toStdString();
        EXPECT_FALSE(result.notice().contains(QStringLiteral("error"), Qt::CaseInsensitive));
        // The flag has to match the real state of the clipboard. A notice that sends the user to
        // Ctrl+V while their own old item is still there would paste the wrong text.
        EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")),
            c.expected.keptOnClipboard ? QStringLiteral("there you go") : QStringLiteral("user's"));
        // Typed once at most: what went out through the keys is not written again.
        if (c.expected.reason == QStringLiteral("portal_typing_cut_short")) {
            // The three characters that got out, in one go. The empty list of writes shows that
            // the accessibility route was not tried after the keys had stopped.
            EXPECT_EQ(r.keys.typed(), QStringList { "the" });
            EXPECT_TRUE(r.accessibility.writes.isEmpty());
        }
        const LogLine* kept = r.line(QStringLiteral("Dictation text kept for the user"));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->metadata.value("kept_on_clipboard"), c.expected.keptOnClipboard ? "true" : "false");
        for (const LogLine& l : r.lines) {
            for (const QString& v : l.metadata)
                EXPECT_FALSE(v.contains(QStringLiteral("there you go"))) << "the text never goes to a log";
        }
    }
}

// Calls the read-back on its own, without an insertion before it, so each case decides what the
// field shows at each read. The result depends on the focus, the value and the caret, and on
// whether a value could be foretold at all.
TEST(TextDelivery, ReadBackVerdicts)
{
    struct Case {
        const char* name;
        QString method;
        std::function<void(Rig&, int)> beforeRead;
        std::optional<QString> expectedValue;
        InsertionResult expected;
        // How many times the field may be read. A mismatch is looked at again, up to three reads,
        // as an application may be slow to show the text. A moved focus ends it after one read,
        // and another application in front ends it before the first.
        int reads;
    };
    const QList<Case> cases {
        { "value on the second read", "ax_selected_text",
            [](Rig& r, int read) {
                // Read 1 still sees "Hi ", and the text turns up in time for read 2, which ends
                // the polling.
                if (read == 2)
                    r.accessibility.typeText(QStringLiteral("there"));
            },
            QStringLiteral("Hi there"), { InsertionOutcome::verified, "ax_selected_text", "field_and_caret_match" },
            2 },
        { "caret off", "clipboard",
            [](Rig& r, int read) {
                if (read == 1) {
                    r.accessibility.typeText(QStringLiteral("there"));
                    // The value is right and so is the start, 8, but one unit is selected. An
                    // insertion leaves an empty selection, so the caret does not match and the
                    // result stays unverified.
                    r.accessibility.focused->attributes.selection = TextRange { 8, 1 };
                }
            },
            QStringLiteral("Hi there"), { InsertionOutcome::unverified, "clipboard", "field_does_not_match" }, 3 },
        { "focus moved", "ax_selected_text",
            [](Rig& r, int) { r.accessibility.focused->element = fakeElement(QStringLiteral("/other")); },
            QStringLiteral("Hi there"),
            { InsertionOutcome::unverified, "ax_selected_text", "focus_changed_after_attempt" }, 1 },
        { "other application in front", "clipboard",
            [](Rig& r, int) { r.workspace.frontmost = app(200, QStringLiteral("gedit")); }, QStringLiteral("Hi there"),
            { InsertionOutcome::unverified, "clipboard", "focus_changed_after_attempt" }, 0 },
        { "no expected value, paste", "clipboard", nullptr, std::nullopt,
            { InsertionOutcome::pasteDispatched, "clipboard", "field_not_observable" }, 1 },
        { "no expected value, write", "ax_selected_text", nullptr, std::nullopt,
            { InsertionOutcome::unverified, "ax_selected_text", "ax_result_not_observable" }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.accessibility.focused = textField(QStringLiteral("Hi "), { 3, 0 });
        InsertionField snapshot;
        snapshot.element = r.accessibility.focused->element;
        snapshot.pid = 100;
        if (c.beforeRead)
            r.accessibility.beforeRead = [&r, fn = c.beforeRead](int read) { fn(r, read); };
        // The hook would come too late here. The front application is looked at before the field
        // is read, so with no reads expected the hook does not run, and the change has to be made
        // in advance.
        if (c.name == std::string("other application in front"))
            r.workspace.frontmost = app(200, QStringLiteral("gedit"));
        // The direct write has a status, here 0, that must show up as "ax_error". A paste has
        // none, and the lookup of the missing key gives an empty string.
        const std::optional<int> status
            = c.method == QStringLiteral("ax_selected_text") ? std::optional<int>(0) : std::nullopt;
        // The 8 is the caret expected after "Hi there", 3 + 5, and 100 is the pid of the
        // application that received the text.
        EXPECT_EQ(r.run(r.delivery->verifyInsertion(c.method, status, c.expectedValue, 8, 100, snapshot)), c.expected);
        EXPECT_EQ(r.accessibility.reads, c.reads);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines.back().metadata.value("ax_error"), status ? QStringLiteral("0") : QString());
        EXPECT_TRUE(r.lines.back().metadata.contains("postflight_ms"));
        // A single read may not ask for a timeout above 30, so that polling a busy application
        // stays short.
        for (const int timeout : r.accessibility.timeouts)
            EXPECT_LE(timeout, 30);
    }
}

TEST(TextDelivery, ReadBackWithoutAStartElementAcceptsTheFocusedField)
{
    Rig r;
    r.accessibility.focused = textField(QStringLiteral("Hi there"), { 8, 0 });
    // No element is set, so there is nothing to compare the focused field with. The pid, the value
    // and the caret are then enough to confirm the text.
    InsertionField snapshot;
    snapshot.pid = 100;
    EXPECT_TRUE(r.run(r.delivery->verifyInsertion(
                          QStringLiteral("clipboard"), std::nullopt, QStringLiteral("Hi there"), 8, 100, snapshot))
                    .isVerified());
}

TEST(TextDelivery, RefocusUsesTheStartElementOnce)
{
    Rig r;
    const RunningApplication target = app(100, QStringLiteral("kate"));
    r.accessibility.focused = textField(QString(), { 0, 0 });
    // The element is stored for a single refocus. The first call below uses it up, and the second
    // returns false without another focus request.
    r.delivery->setStartFocusedElement(r.accessibility.focused->element);
    EXPECT_TRUE(r.run(r.delivery->refocusStartElement(target)));
    ASSERT_NE(r.line("Dictation element refocus"), nullptr);
    EXPECT_EQ(r.line("Dictation element refocus")->metadata,
        (QMap<QString, QString> { { "refocus", "element" }, { "focus_confirm_ms", "12" }, { "target_app", "kate" } }));
    EXPECT_FALSE(r.run(r.delivery->refocusStartElement(target))) << "consumed by the first refocus";
    EXPECT_EQ(r.accessibility.focusRequests.size(), 1);

    // line() returns the first match, so without this the check below would look at the line of
    // the first refocus.
    r.lines.clear();
    r.delivery->setStartFocusedElement(r.accessibility.focused->element);
    // Without a target the pid of the stored element matches nothing. The refocus is skipped
    // before any request, so there is no confirmation time to report and the field reads "n/a".
    EXPECT_FALSE(r.run(r.delivery->refocusStartElement(std::nullopt)));
    EXPECT_EQ(r.line("Dictation element refocus")->metadata.value("refocus"), "skipped_pid_mismatch");
    EXPECT_EQ(r.line("Dictation element refocus")->metadata.value("focus_confirm_ms"), "n/a");

    // The request is made this time but not confirmed in time, which counts as a failed refocus.
    r.accessibility.focusAnswer = { QStringLiteral("confirm_timeout"), 151 };
    r.delivery->setStartFocusedElement(r.accessibility.focused->element);
    EXPECT_FALSE(r.run(r.delivery->refocusStartElement(target)));
}

// The password field of the start, focused again, then too busy to answer:
// a paste would land in it all the same.
TEST(TextDelivery, APasswordFieldFocusedAgainGetsNoPasteWhenItDoesNotAnswer)
{
    for (const bool secure : { true, false }) {
        SCOPED_TRACE(secure);
        Rig r;
        const RunningApplication target = app(100, QStringLiteral("kate"));
        r.accessibility.focused = textField(QString(), { 0, 0 });
        // The flag records that the start element was a password field. It is needed later, when
        // the field itself can no longer tell.
        r.delivery->setStartFocusedElement(r.accessibility.focused->element, secure);
        EXPECT_TRUE(r.run(r.delivery->refocusStartElement(target)));
        // From here on reading the field gives nothing. An unread field normally gets the paste,
        // so what was remembered at the start is all that keeps the text out of the password
        // field.
        r.accessibility.focused.reset();
        const InsertionResult result = r.insert(QStringLiteral("there"));
        if (secure) {
            EXPECT_EQ(
                result, (InsertionResult { InsertionOutcome::blocked, "none", "protected_or_disabled_field", true }));
            EXPECT_TRUE(r.keys.posted().isEmpty());
        } else {
            EXPECT_EQ(result.outcome, InsertionOutcome::pasteDispatched) << "an unread field still gets the paste";
        }
        EXPECT_EQ(r.pasteboard.string(QStringLiteral("text/plain")), "there");
        // Only the insertion after that refocus.
        EXPECT_EQ(r.insert(QStringLiteral("again")).outcome, InsertionOutcome::pasteDispatched);
    }
}

TEST(TextDelivery, FocusRestorePollsUntilTheTargetIsInFront)
{
    Rig r;
    const RunningApplication target = app(300, QStringLiteral("gedit"), QStringLiteral("Text Editor"));
    r.run(r.delivery->restoreTargetFocus(target));
    EXPECT_EQ(r.workspace.activated, QList<qint64> { 300 });
    ASSERT_NE(r.line("Dictation focus restored"), nullptr);
    EXPECT_EQ(r.line("Dictation focus restored")->metadata.value("to_app"), "Text Editor");
    // The default name that app() gives to the application Rig puts in front.
    EXPECT_EQ(r.line("Dictation focus restored")->metadata.value("from_app"), "Editor");

    r.workspace.activationWorks = false;
    // The first restore worked and left application 300 in front. It has to be moved back, or the
    // target would already be there and nothing would be polled.
    r.workspace.frontmost = app(100, QStringLiteral("kate"));
    const qint64 before = r.clock.monotonicMs();
    r.run(r.delivery->restoreTargetFocus(target));
    // Activation does not work now, so the wait runs to its limit, 10 x 50 ms = 500 ms, and then
    // returns instead of waiting on.
    EXPECT_GE(r.clock.monotonicMs() - before, 500) << "ten polls of 50 ms";
    // Drops what the two restores above logged, so the check for no lines covers the last call
    // alone.
    r.lines.clear();
    r.run(r.delivery->restoreTargetFocus(app(100, QStringLiteral("kate"))));
    EXPECT_TRUE(r.lines.empty()) << "focus unchanged: nothing to restore";
}

TEST(TextDelivery, TerminalsGetTheirOwnPasteChord)
{
    Rig r;
    r.workspace.frontmost = app(100, QStringLiteral("Gnome-terminal"));
    r.accessibility.focused.reset();
    EXPECT_EQ(r.insert(QStringLiteral("ls")).outcome, InsertionOutcome::pasteDispatched);
    // The class of the front window picks the chord. This terminal gets a paste chord of its own,
    // while XTerm in the first test gets typed keys and no chord.
    EXPECT_EQ(r.keys.posted(), QList<KeyChord> { KeyChord::terminalPaste });
}

TEST(DictationErrorMessage, MapsErrorsToMessageKeys)
{
    struct Case {
        // An exception_ptr keeps the thrown type, so typed API errors and plain runtime errors can
        // go through the same call.
        std::exception_ptr error;
        const char* key;
    };
    // An APIError is told apart by its kind. A runtime_error has just its message to go by: words
    // such as "unreachable" or "timeout", or an HTTP status, where 401 asks for a sign-in and 500
    // means a server error. A message that fits nothing, like "odd", falls back to
    // "dictation.transcription_failed".
    const QList<Case> cases {
        { std::make_exception_ptr(APIError::timeout(QStringLiteral("upload"))), "dictation.request_timed_out" },
        { std::make_exception_ptr(APIError::sessionExpired()), "dictation.please_sign_in" },
        { std::make_exception_ptr(APIError::connectionLost()), "dictation.no_internet_connection" },
        { std::make_exception_ptr(APIError::serviceOverloaded()), "dictation.server_error" },
        { std::make_exception_ptr(std::runtime_error("Network is unreachable")), "dictation.no_internet_connection" },
        { std::make_exception_ptr(std::runtime_error("Request timeout")), "dictation.request_timed_out" },
        { std::make_exception_ptr(std::runtime_error("HTTP 401")), "dictation.please_sign_in" },
        { std::make_exception_ptr(std::runtime_error("HTTP 500")), "dictation.server_error" },
        { std::make_exception_ptr(std::runtime_error("odd")), "dictation.transcription_failed" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationTextDelivery::errorMessageKey(c.error), QString::fromLatin1(c.key));
    EXPECT_FALSE(DictationTextDelivery::errorMessage(cases.front().error).isEmpty());
}

// On a Wayland session a Wayland window in front is no window the workspace
// sees: the text is typed through the portal, else written into a focused
// field found over AT-SPI, else left on the clipboard for the user.
TEST(DictationTextDelivery, AWindowTheWorkspaceCannotSeeGetsPortalKeysAFocusedFieldOrTheClipboard)
{
    enum class Field { none, editable, password };
    const struct {
        const char* name;
        bool portal;
        Field field;
        InsertionResult expected;
        // Stays "Hi " when the portal types, because the fake keys record the text without putting
        // it into the fake field. It is empty and not compared where there is no field.
        QString fieldAfter;
        // Still "mine" where the text was delivered, "there" where the user has to paste it.
        QString clipboardAfter;
    } cases[] = {
        { "portal granted", true, Field::editable,
            { InsertionOutcome::pasteDispatched, QStringLiteral("portal_keys"),
                QStringLiteral("typed_through_portal") },
            QStringLiteral("Hi "), QStringLiteral("mine") },
        { "no portal, a focused field", false, Field::editable,
            { InsertionOutcome::verified, QStringLiteral("ax_selected_text"), QStringLiteral("field_and_caret_match") },
            QStringLiteral("Hi there"), QStringLiteral("mine") },
        { "no portal, no field", false, Field::none,
            { InsertionOutcome::unverified, QStringLiteral("clipboard"), QStringLiteral("ready_to_paste") }, QString(),
            QStringLiteral("there") },
        { "no portal, a password field", false, Field::password,
            { InsertionOutcome::blocked, QStringLiteral("none"), QStringLiteral("protected_or_disabled_field"), true },
            QStringLiteral("Hi "), QStringLiteral("there") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tells the delivery that the workspace does not see every window. A missing front
        // application is then no proof that there is no target, and the insertion is not refused
        // with "no_target".
        Rig rig(false);
        rig.workspace.frontmost.reset();
        rig.keys.reachesEveryWindow = c.portal;
        rig.accessibility.reportOtherProcess = true;
        rig.pasteboard.userCopies(QStringLiteral("mine"));
        if (c.field != Field::none) {
            rig.accessibility.focused = textField(QStringLiteral("Hi "), TextRange { 3, 0 });
            // The password field differs from the editable one in this attribute alone. It is
            // refused although it could be written to, and the text goes to the clipboard.
            rig.accessibility.focused->attributes.protectedContent = c.field == Field::password;
        }
        const InsertionResult r = rig.run(rig.delivery->insertText(QStringLiteral("there"), true));
        EXPECT_EQ(r, c.expected);
        // True for the refused password field as well as for "ready_to_paste", where the clipboard
        // is the chosen way of delivery and not a fallback after a refusal.
        EXPECT_EQ(r.waitsOnClipboard(), c.clipboardAfter == QStringLiteral("there"));
        EXPECT_EQ(rig.keys.typed(), c.portal ? QStringList { QStringLiteral("there") } : QStringList {});
        if (rig.accessibility.focused) {
            EXPECT_EQ(rig.accessibility.focused->attributes.value, c.fieldAfter);
        }
        EXPECT_EQ(rig.pasteboard.string(QStringLiteral("text/plain")), c.clipboardAfter);
        EXPECT_TRUE(rig.keys.posted().isEmpty()); // no paste chord into a window nobody can see
    }
}

// An X11 window in front on the same session keeps the usual paste.
TEST(DictationTextDelivery, AnX11WindowOnAWaylandSessionKeepsTheUsualPath)
{
    // Same kind of session as above, but here Rig's front application stays set, so the workspace
    // does see the window in front.
    Rig rig(false);
    // Portal keys are available and still not used: a front window that is seen takes precedence,
    // and its settable field gets the direct write.
    rig.keys.reachesEveryWindow = true;
    rig.accessibility.focused = textField(QStringLiteral("Hi "), TextRange { 3, 0 });
    const InsertionResult r = rig.run(rig.delivery->insertText(QStringLiteral("there"), true));
    EXPECT_EQ(r.method, QStringLiteral("ax_selected_text"));
    EXPECT_TRUE(rig.keys.typed().isEmpty());
}
