/*
 * Replaces the accessibility bus, the window list, the clipboard and the keyboard with objects
 * held in memory, whose public fields tests set and read directly. The fakes do not know each
 * other: a posted chord changes a field only if the test's `onChord` does so, for instance by
 * passing the clipboard's text to FakeAccessibility::typeText. Their coroutines finish without
 * suspending. Only FakeKeys takes a lock; the others must be used from one thread at a time.
 */
#pragma once

#include "app/dictation/Pasteboard.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/desktop/ApplicationWorkspace.h"
#include "platform/desktop/KeyChords.h"

#include <QCoreApplication>
#include <QMap>

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>

namespace corvane::test {

inline AccessibilityElement fakeElement(const QString& path)
{
    // The bus name is fixed, so fake elements differ only by path.
    return AccessibilityElement(std::make_shared<AccessibilityElement::Handle>(QStringLiteral(":1.9"), path));
}

// Fields held in memory: one focused element per process, answers at once.
class FakeAccessibility final : public Accessibility {
public:
    struct Field {
        AccessibilityElement element;
        qint64 pid = 0;
        AccessibilityAttributes attributes;
        bool settable = true;
        bool insideWebArea = false;
    };

    bool isAvailable() const override { return true; }

    QCoro::Task<std::optional<FocusedAccessible>> focusedElement(qint64 pid, int timeoutMs) override
    {
        timeouts << timeoutMs;
        ++reads;
        // Runs before `focused` is looked at, with reads numbered from 1. A callback that acts on
        // read 2 can therefore move the focus or change the text between a first look and the
        // check that follows it.
        if (beforeRead)
            beforeRead(reads);
        // With the focus in process 5, a question about process 7 gets no answer. If
        // `reportOtherProcess` is set it gets the field of process 5, marked with that pid.
        if (!focused || (focused->pid != pid && !reportOtherProcess))
            co_return std::nullopt;
        co_return FocusedAccessible { focused->element, focused->pid, focused->attributes };
    }
    QCoro::Task<std::optional<AccessibilityAttributes>> attributes(AccessibilityElement element, int) override
    {
        // An element that no longer has the focus is unreadable here, like one that has gone away.
        if (!focused || !(focused->element == element))
            co_return std::nullopt;
        // A copy: co_return of a member would move out of it.
        co_return std::optional<AccessibilityAttributes>(focused->attributes);
    }
    QCoro::Task<std::optional<bool>> isSelectedTextSettable(AccessibilityElement, int) override
    {
        // Answers for whichever field is focused; the element passed in is not compared.
        co_return focused ? std::optional<bool>(focused->settable) : std::nullopt;
    }
    QCoro::Task<int> replaceSelectedText(AccessibilityElement, QString text, std::optional<qint64> caret, int) override
    {
        // Noted before the checks, so `writes` also lists attempts that were refused.
        writes << text;
        if (!focused || !focused->settable)
            co_return AccessibilityStatus::attributeUnsupported;
        // With `applyWrites` off the call still reports success while the text stays as it was,
        // which only a read-back can reveal.
        if (applyWrites)
            typeText(text, caret);
        co_return AccessibilityStatus::success;
    }
    QCoro::Task<ElementFocusResult> focusElement(AccessibilityElement element, qint64 pid) override
    {
        // The request is recorded even when the pid does not match. A match returns `focusAnswer`
        // but leaves `focused` alone.
        focusRequests << element.path();
        if (!focused || focused->pid != pid)
            co_return ElementFocusResult { QStringLiteral("skipped_pid_mismatch"), -1 };
        co_return ElementFocusResult(focusAnswer);
    }
    QCoro::Task<bool> isInsideWebArea(AccessibilityElement, int) override
    {
        co_return focused && focused->insideWebArea;
    }

    // Replaces the selection with `text` as the application would.
    void typeText(const QString& text, std::optional<qint64> caret = std::nullopt)
    {
        // A field must be focused, as the optional is not checked here.
        AccessibilityAttributes& a = focused->attributes;
        QString value = a.value.value_or(QString());
        // Without a known selection the text goes at the end. With "Hi " and the caret at 3,
        // typing "there" gives "Hi there" and puts the caret at 3 + 5 = 8, unless the caller names
        // another position.
        const TextRange sel = a.selection.value_or(TextRange { value.size(), 0 });
        value.replace(sel.location, sel.length, text);
        a.value = value;
        a.selection = TextRange { caret.value_or(sel.location + text.size()), 0 };
    }

    std::optional<Field> focused;
    bool reportOtherProcess = false;
    bool applyWrites = true;
    ElementFocusResult focusAnswer { QStringLiteral("element"), 12 };
    std::function<void(int read)> beforeRead;
    int reads = 0;
    QList<int> timeouts;
    QStringList writes;
    QStringList focusRequests;
};

class FakeWorkspace final : public ApplicationWorkspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    QList<RunningApplication> runningApplications() override { return running; }
    bool isTerminated(const RunningApplication& application) override { return terminated.contains(application.pid); }
    bool activate(const RunningApplication& application) override
    {
        activated << application.pid;
        // The result is true either way. With `activationWorks` off only `frontmost` shows that
        // the window did not come forward.
        if (activationWorks)
            frontmost = application;
        return true;
    }

    std::optional<RunningApplication> frontmost;
    QList<RunningApplication> running;
    QList<qint64> terminated;
    QList<qint64> activated;
    bool activationWorks = true;
};

class FakePasteboard final : public Pasteboard {
public:
    // Goes up with each clear, each accepted write and each copy by the user, so an unchanged
    // count means unchanged content. A refused write leaves both as they were.
    qint64 changeCount() const override { return count; }
    QList<PasteboardItem> items() const override { return content; }
    QCoro::Task<std::optional<QList<PasteboardItem>>> snapshot(int deadlineMs) override
    {
        lastSnapshotDeadlineMs = deadlineMs;
        if (unreadable)
            co_return std::nullopt;
        co_return content;
    }
    std::optional<QString> string(const QString& type) const override
    {
        // The first item that offers the type wins.
        for (const PasteboardItem& item : content) {
            if (item.contains(type))
                return QString::fromUtf8(item.value(type));
        }
        return std::nullopt;
    }
    void clear() override
    {
        content.clear();
        ++count;
        ++clears;
    }
    bool write(const QList<PasteboardItem>& items) override
    {
        // Counts attempts, refused ones included: with `refuseWrites` at 2, the third write is the
        // first to succeed and `writes` is then 3.
        ++writes;
        if (refuseWrites > 0) {
            --refuseWrites;
            return false;
        }
        content = items;
        ++count;
        return true;
    }
    // Another application puts `text` on the clipboard.
    void userCopies(const QString& text)
    {
        content = { PasteboardItem { { QStringLiteral("text/plain"), text.toUtf8() } } };
        ++count;
    }

    QList<PasteboardItem> content;
    qint64 count = 0;
    int writes = 0;
    int refuseWrites = 0; // how many coming writes fail
    int clears = 0;
    bool unreadable = false; // its owner does not answer in time
    int lastSnapshotDeadlineMs = 0;
};

// Records chords; a paste types the clipboard's text into the fake field on
// the main thread, as the application would after reading the clipboard.
class FakeKeys final : public KeyChordPoster {
public:
    bool post(KeyChord chord) override
    {
        std::lock_guard lock(mutex);
        chords << chord;
        // Queued, so the callback runs from the main event loop and not inside this call, where
        // the mutex is held and a call to `posted` would deadlock. It runs even when `failing`
        // makes the post report failure. The callback is copied, so replacing `onChord` later does
        // not affect chords already queued.
        if (onChord)
            QMetaObject::invokeMethod(
                qApp, [fn = onChord, chord] { fn(chord); }, Qt::QueuedConnection);
        return !failing;
    }
    // Types only where `reachesEveryWindow`, as the desktop portal once granted.
    qsizetype typeText(const QString& text) override
    {
        std::lock_guard lock(mutex);
        if (!reachesEveryWindow)
            return 0;
        // With `typesAtMost` at 2, "there" is recorded as "th" and 2 is returned, so the caller
        // can tell how much is missing.
        const qsizetype typed = std::min(text.size(), typesAtMost);
        texts << text.left(typed);
        return typed;
    }
    QList<KeyChord> posted()
    {
        // Returns a copy made under the lock, so a test can look through it while another thread
        // goes on posting.
        std::lock_guard lock(mutex);
        return chords;
    }
    QStringList typed()
    {
        std::lock_guard lock(mutex);
        return texts;
    }

    std::mutex mutex;
    QList<KeyChord> chords;
    QStringList texts;
    bool reachesEveryWindow = false;
    // Sending stops after this many code units, as a portal call that fails partway.
    qsizetype typesAtMost = std::numeric_limits<qsizetype>::max();
    std::function<void(KeyChord)> onChord;
    bool failing = false;
};

} // namespace corvane::test
