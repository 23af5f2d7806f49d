/*
 * Puts a dictated text into the window that has the focus and reports what is known about the
 * result. insertText hands over to deliver, which examines the focused field and chooses between
 * an accessibility write, a paste under a clipboard lease and typing key by key. Field writes and
 * pastes are then compared with a value predicted beforehand, and text whose arrival stays in
 * doubt is left on the clipboard. restoreTargetFocus and refocusStartElement belong before
 * insertText, because the refocus leaves a one-time note about a password field that the next
 * insertion consumes. m_lease ties overlapping dictations together: it remembers what the user had
 * on the clipboard until a delayed restore or a newer write ends it.
 */
#include "app/dictation/DictationTextDelivery.h"

#include "core/async/Clock.h"
#include "core/telemetry/Log.h"
#include "core/telemetry/RemoteLogger.h"
#include "core/transcription-types/APIError.h"
#include "core/util/ErrorDescription.h"
#include "core/util/LocalizedText.h"

#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

namespace corvane {

// Carries the lease id next to the text in a pasted item. leaseStillHeld reads it back to tell
// this paste's item from an earlier dictation's, even when both hold the same words.
const QString DictationTextDelivery::ownerPasteboardType
    = QStringLiteral("application/x-io.velbor.corvane.dictation-owner");

namespace {

// These words go out in telemetry and also steer the code: deliver branches on axMethod, and
// verifyInsertion picks a different outcome for clipboardMethod. Two routes must not share a word.
const QString noneMethod = QStringLiteral("none");
const QString axMethod = QStringLiteral("ax_selected_text");
const QString clipboardMethod = QStringLiteral("clipboard");
const QString portalKeysMethod = QStringLiteral("portal_keys");
const QString typedKeysMethod = QStringLiteral("typed_keys");
const QString insertionResultLine = QStringLiteral("Dictation insertion result");
const QString plainTextType = QStringLiteral("text/plain");
// How long the first look at a field that answers late is asked again.
constexpr int preflightPatienceMs = 4000;

// The reason is decoded as Latin-1, so reasons have to stay plain ASCII literals.
InsertionResult result(InsertionOutcome outcome, const QString& method, const char* reason)
{
    return { outcome, method, QString::fromLatin1(reason) };
}

QString orUnknown(const std::optional<QString>& s) { return s && !s->isEmpty() ? *s : QStringLiteral("unknown"); }

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// The reader is built from m_deps, not from the parameter, which has been moved from by then, so
// m_deps must be declared before m_reader in the class. Accessibility and workspace are
// dereferenced here without a check and must be set; clock and logEvent may be left empty and get
// defaults below.
DictationTextDelivery::DictationTextDelivery(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_reader(*m_deps.accessibility, *m_deps.workspace)
{
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
    if (!m_deps.logEvent) {
        m_deps.logEvent = [](const QString& message, const QMap<QString, QString>& metadata) {
            RemoteLogger::shared().log(message, RemoteLogger::Level::info, RemoteLogger::Category::dictation, metadata);
        };
    }
}

// Called with what had the focus when the dictation began. The secure mark counts only together
// with an element, and the pid left by an earlier refocus is dropped so that it cannot block this
// dictation's insertion.
void DictationTextDelivery::setStartFocusedElement(std::optional<AccessibilityElement> element, bool secure)
{
    m_startFocusedElement = std::move(element);
    m_startSecure = secure && m_startFocusedElement.has_value();
    m_refocusedSecurePid.reset();
}

void DictationTextDelivery::log(const QString& message, const QMap<QString, QString>& metadata)
{
    m_deps.logEvent(message, metadata);
}

namespace {

// On the machine too, whatever the remote logger does: which way the text
// went and what the read-back found. Never the text itself.
void logDeliveryOutcome(const InsertionResult& r)
{
    qCInfo(Log::transcription(), "Dictation delivery: outcome=%s method=%s reason=%s",
        qUtf8Printable(r.telemetry().value(QStringLiteral("insertion_outcome"))), qUtf8Printable(r.method),
        qUtf8Printable(r.reason));
}

} // namespace

// Logs a result and hands it back, so that an exit can be written as one co_return.
// verifyInsertion does not come through here because its line carries extra fields; using both for
// one delivery would log the result twice.
InsertionResult DictationTextDelivery::report(InsertionResult r)
{
    log(insertionResultLine, r.telemetry());
    logDeliveryOutcome(r);
    return r;
}

// --- Focus ---------------------------------------------------------------

QCoro::Task<> DictationTextDelivery::restoreTargetFocus(std::optional<RunningApplication> target)
{
    if (!target)
        co_return;
    const QString targetName = target->localizedName.isEmpty() ? QStringLiteral("?") : target->localizedName;
    const std::optional<RunningApplication> front = m_deps.workspace->frontmostApplication();
    // Processes are compared by pid, so a different window of the same application counts as
    // unchanged focus.
    if (front && front->pid == target->pid) {
        qCDebug(Log::transcription()) << "Focus unchanged, target app:" << targetName;
        co_return;
    }
    const QString fromName
        = front && !front->localizedName.isEmpty() ? front->localizedName : QStringLiteral("unknown");
    const QString toName = target->localizedName.isEmpty() ? QStringLiteral("unknown") : target->localizedName;
    qCInfo(Log::transcription()).noquote()
        << QStringLiteral("Focus changed during transcription: %1 → restoring %2").arg(fromName, toName);
    log(QStringLiteral("Dictation focus restored"),
        { { QStringLiteral("from_app"), fromName }, { QStringLiteral("to_app"), toName } });
    // A refused activation is logged but does not end the attempt: the polling below still notices
    // if the target comes to the front by other means.
    if (!m_deps.workspace->activate(*target))
        qCCritical(Log::transcription()) << "Activating the target failed:" << targetName;
    // Ten looks with 50 ms before each give the window manager up to 500 ms. The pause comes first
    // because activation is not expected to show at once.
    for (int poll = 0; poll < 10; ++poll) {
        QCoro::Task<> pausing = m_deps.clock->sleep(50);
        co_await pausing;
        const std::optional<RunningApplication> now = m_deps.workspace->frontmostApplication();
        if (now && now->pid == target->pid) {
            qCDebug(Log::transcription()) << "Focus restored to" << targetName;
            co_return;
        }
    }
    // The caller gets no failure value. deliver asks for the front application afresh and works
    // with whatever it finds there.
    qCCritical(Log::transcription()).noquote()
        << QStringLiteral("Failed to restore focus to %1 after 500ms").arg(targetName);
}

// A negative duration means that no refocus was attempted and is logged as n/a, so it cannot be
// mistaken for a measured time.
void DictationTextDelivery::logElementRefocus(const QString& word, qint64 milliseconds, const QString& targetName)
{
    log(QStringLiteral("Dictation element refocus"),
        { { QStringLiteral("refocus"), word },
            { QStringLiteral("focus_confirm_ms"),
                milliseconds < 0 ? QStringLiteral("n/a") : QString::number(milliseconds) },
            { QStringLiteral("target_app"), targetName } });
}

// Gives the focus back to the element captured at the start and returns true only when the
// accessibility layer answers with the word "element". The captured element is used up on every
// path, so a second call without a new setStartFocusedElement returns false.
QCoro::Task<bool> DictationTextDelivery::refocusStartElement(std::optional<RunningApplication> target)
{
    if (!target && m_startFocusedElement) {
        m_startFocusedElement.reset();
        logElementRefocus(QStringLiteral("skipped_pid_mismatch"), -1, QStringLiteral("unknown"));
        co_return false;
    }
    // Together with the check above this also covers a missing target: with an element captured,
    // the first check returned; without one, this one does. The code below can therefore
    // dereference target.
    if (!m_startFocusedElement || m_startFocusedElement->isNull()) {
        m_startFocusedElement.reset();
        qCDebug(Log::transcription()) << "Element refocus skipped: no element captured at start";
        co_return false;
    }
    QString targetName = target->bundleIdentifier;
    if (targetName.isEmpty())
        targetName = target->localizedName;
    if (targetName.isEmpty())
        targetName = QStringLiteral("unknown");
    // Both values are copied and the members cleared before the wait. State set by a new dictation
    // while this coroutine is suspended is then not wiped when it resumes.
    const AccessibilityElement element = *m_startFocusedElement;
    const bool secure = m_startSecure;
    m_startFocusedElement.reset();
    m_startSecure = false;
    // The accessibility layer does the focus and its confirmation on its
    // own thread; this only waits for the answer.
    auto focus = m_deps.accessibility->focusElement(element, target->pid);
    const ElementFocusResult answer = co_await focus;
    logElementRefocus(answer.word, answer.milliseconds, targetName);
    // Noted only after a confirmed refocus. deliver uses this pid to refuse a paste when the
    // password field has the focus but is too slow to identify itself.
    if (secure && answer.word == QStringLiteral("element"))
        m_refocusedSecurePid = target->pid;
    qCInfo(Log::transcription()).noquote()
        << QStringLiteral("Element refocus: %1 (%2ms)").arg(answer.word).arg(answer.milliseconds);
    co_return answer.word == QStringLiteral("element");
}

// --- Insertion -----------------------------------------------------------

DictationTextDelivery::ExpectedValue DictationTextDelivery::expectedFieldValue(const QString& text,
    const std::optional<QString>& fieldValue, std::optional<TextRange> selection, bool selectionMissing)
{
    // Without a known value and selection there is no prediction. An empty result has two effects
    // in deliver: the accessibility write is not chosen, and the read-back after a paste can at
    // best say that the paste was sent.
    if (!fieldValue || !selection || selectionMissing)
        return {};
    const qint64 location = selection->location;
    const qint64 length = selection->length;
    // The end is tested as size minus length, so a huge location and length cannot overflow in a
    // sum. With 5 units in the field, location 4 and length 2, 4 is greater than 3 and the
    // selection is refused.
    if (location < 0 || length < 0 || location > fieldValue->size() - length)
        return {};
    // A boundary inside a surrogate pair names no character position.
    const auto splitsPair = [&](qint64 at) {
        // Offsets count UTF-16 units. In the letter a followed by one emoji the size is 3: offset
        // 2 falls between the emoji's two halves and is refused, while 0, 1 and 3 pass.
        return at > 0 && at < fieldValue->size() && fieldValue->at(at).isLowSurrogate()
            && fieldValue->at(at - 1).isHighSurrogate();
    };
    if (splitsPair(location) || splitsPair(location + length))
        return {};
    QString value = *fieldValue;
    // The selected part is replaced and the caret expected right after the new text. "Hello world"
    // with location 6, length 5 and the text "there" gives "Hello there" and caret 11. A length of
    // 0 is a plain insertion at the caret.
    value.replace(location, length, text);
    return { value, location + text.size() };
}

bool DictationTextDelivery::isTelegram(const QString& bundleIdentifier)
{
    // A match sends deliver to the paste route before it asks whether the field accepts a direct
    // write. The comparison is case-sensitive.
    return bundleIdentifier == QStringLiteral("TelegramDesktop");
}

bool DictationTextDelivery::pastesNothing(const QString& bundleIdentifier)
{
    // XTerm pastes the primary selection with Shift+Insert and binds
    // nothing to the clipboard: Ctrl+Shift+V reaches its program as ^V.
    static const QStringList terminals { QStringLiteral("xterm"), QStringLiteral("uxterm") };
    // Both names are in the isTerminal list as well. deliver asks this question before pasteText,
    // so these two get typed keys and do not reach the terminal paste chord.
    return terminals.contains(bundleIdentifier, Qt::CaseInsensitive);
}

bool DictationTextDelivery::takesNoText(const InsertionField& field)
{
    // Controls whose keys act (press, tick, choose) and never insert text.
    static const QStringList controls { QStringLiteral("push button"), QStringLiteral("toggle button"),
        QStringLiteral("check box"), QStringLiteral("radio button"), QStringLiteral("menu item"),
        QStringLiteral("check menu item"), QStringLiteral("radio menu item"), QStringLiteral("page tab"),
        QStringLiteral("scroll bar"), QStringLiteral("slider") };
    // A field without a role is let through: an unknown control is not taken for one that refuses
    // text. Roles are compared exactly, so entries must be spelled as the accessibility layer
    // reports them.
    return field.role && controls.contains(*field.role);
}

bool DictationTextDelivery::isTerminal(const QString& bundleIdentifier)
{
    static const QStringList terminals { QStringLiteral("gnome-terminal-server"), QStringLiteral("gnome-terminal"),
        QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"),
        QStringLiteral("terminator"), QStringLiteral("tilix"), QStringLiteral("alacritty"), QStringLiteral("kitty"),
        QStringLiteral("urxvt"), QStringLiteral("rxvt"), QStringLiteral("st-256color"), QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"), QStringLiteral("qterminal"), QStringLiteral("terminology"),
        QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("wezterm"), QStringLiteral("foot"),
        QStringLiteral("sakura"), QStringLiteral("guake"), QStringLiteral("tilda"), QStringLiteral("cool-retro-term"),
        QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("ghostty") };
    // Used only to choose the paste chord. A terminal missing from this list gets the ordinary
    // paste chord, so a new entry has to match the identifier the workspace reports, apart from
    // case.
    return terminals.contains(bundleIdentifier, Qt::CaseInsensitive);
}

// The entry point for one insertion. deliver chooses the route and reports the outcome;
// keepUnconfirmedText then has the last word on whether the text must also wait on the clipboard.
QCoro::Task<InsertionResult> DictationTextDelivery::insertText(QString text, bool focusConfirmed, Operation operation)
{
    // Taken and cleared in one step, before the first suspension, so the note about the password
    // field applies to this insertion alone. It is passed on by value because the member may be
    // set again meanwhile.
    const std::optional<qint64> securePid = std::exchange(m_refocusedSecurePid, std::nullopt);
    auto delivering = deliver(text, focusConfirmed, std::move(operation), securePid);
    const InsertionResult r = co_await delivering;
    co_return keepUnconfirmedText(text, r);
}

// Whatever the target did not take for sure waits on the clipboard (and in
// the history): the words are the user's, never only in a log.
InsertionResult DictationTextDelivery::keepUnconfirmedText(const QString& text, InsertionResult r)
{
    if (!r.needsNotice() || r.waitsOnClipboard())
        return r;
    // Any restore of the user's clipboard still to come would take it away.
    m_lease.reset();
    // This item carries no owner type, so it cannot pass for a leased one. With m_lease already
    // empty, a restore that pasteText scheduled earlier returns without touching the clipboard.
    PasteboardItem item;
    item.insert(plainTextType, text.toUtf8());
    r.keptOnClipboard = m_deps.pasteboard->write({ item });
    if (!r.keptOnClipboard)
        qCWarning(Log::transcription()) << "The dictated text could not be put on the clipboard either";
    // This line is sent in addition to the result line logged by the delivery itself, and adds
    // whether the clipboard accepted the text.
    QMap<QString, QString> metadata = r.telemetry();
    metadata.insert(QStringLiteral("kept_on_clipboard"), flag(r.keptOnClipboard));
    log(QStringLiteral("Dictation text kept for the user"), metadata);
    return r;
}

// Decides from cheap and general to particular: claim, cancellation, target, field, method, then a
// last target check. With a visible target, nothing is written, typed or put on the clipboard
// before that check has passed, so a refusal on the way leaves the field and the clipboard as they
// were.
QCoro::Task<InsertionResult> DictationTextDelivery::deliver(
    QString text, bool focusConfirmed, Operation operation, std::optional<qint64> securePid)
{
    // The claim comes before the cancellation test, so a cancelled call has still used up the
    // operation's one insertion. An operation without a claim function is not checked for
    // duplicates.
    if (operation.claimInsertion && !operation.claimInsertion())
        co_return report(result(InsertionOutcome::duplicateSuppressed, noneMethod, "operation_already_claimed"));
    if (operation.cancellation.isCancelled())
        co_return report(result(InsertionOutcome::blocked, noneMethod, "cancelled"));

    // No front application can mean two things. If the workspace may miss windows, the focus may
    // be in one of them and the unseen-window route is tried; if it sees them all, there is
    // nowhere to insert.
    const std::optional<RunningApplication> target = m_deps.workspace->frontmostApplication();
    if (!target && !m_deps.workspaceSeesEveryWindow) {
        auto unseen = insertIntoUnseenWindow(text, operation.cancellation);
        co_return co_await unseen;
    }
    if (!target)
        co_return report(result(InsertionOutcome::blocked, noneMethod, "no_target"));

    const qint64 start = m_deps.clock->monotonicMs();
    // Whether the field is a password field must come from an answer: a
    // loaded desktop's GTK 3 took over a second, and its password field,
    // taken for no field, got the paste.
    auto read = m_reader.readInsertionFieldOrWait(0.03, preflightPatienceMs);
    // An empty result means that no field is known, which is not the same as an unprotected one.
    // The checks below therefore handle a missing field separately, by comparing the pid of the
    // refocused password field.
    const std::optional<InsertionField> field = co_await read;

    // A field counts as disabled only when it says so: an absent enabled attribute does not block
    // the insertion.
    if (field
        && (field->protectedContent || field->subrole == QStringLiteral("AXSecureTextField")
            || (field->enabled && !*field->enabled)))
        co_return report(result(InsertionOutcome::blocked, noneMethod, "protected_or_disabled_field"));
    // The password field of the start has the focus again but did not
    // answer in time: a paste would still land in it.
    if (!field && securePid == target->pid)
        co_return report(result(InsertionOutcome::blocked, noneMethod, "protected_or_disabled_field"));
    // The focus is on a control that takes no text: a paste there goes
    // nowhere, and nothing would say so.
    if (field && takesNoText(*field))
        co_return report(result(InsertionOutcome::blocked, noneMethod, "field_takes_no_text"));

    ExpectedValue expected;
    if (field) {
        // What a placeholder-only field reports is not the user's text, so the prediction starts
        // from an empty field. Dictating "Hi" then expects the value "Hi" and caret 2, whatever
        // the field reported as its value.
        if (field->placeholderOnly)
            expected = expectedFieldValue(text, QString(), TextRange { 0, 0 }, false);
        else
            expected = expectedFieldValue(text, field->value, field->selection, !field->selection.has_value());
    }

    // A reason set in this chain rules the accessibility write out, since the next step runs only
    // while reason is empty. The web-area question comes last because it needs another round trip
    // to the target.
    QString reason;
    if (isTelegram(target->bundleIdentifier)) {
        reason = QStringLiteral("telegram_single_paste");
    } else if (field && field->placeholderOnly) {
        reason = QStringLiteral("placeholder_only");
    } else if (FocusedFieldReader::isWebBacked(*target)) {
        reason = QStringLiteral("web_backed_app");
    } else if (field) {
        auto inWeb = m_reader.isInsideWebArea(field->element);
        if (co_await inWeb)
            reason = QStringLiteral("web_area");
    }

    QString method = clipboardMethod;
    // The direct write needs a prediction as well as a settable selection, because the caret
    // passed along with it comes from that prediction. No answer about settability counts as no,
    // and the method stays the clipboard.
    if (reason.isEmpty() && expected.value && field) {
        auto settable = m_deps.accessibility->isSelectedTextSettable(field->element, 30);
        const std::optional<bool> canWrite = co_await settable;
        if (canWrite && *canWrite) {
            method = axMethod;
            reason = QStringLiteral("selected_text_supported");
        }
    }
    if (reason.isEmpty())
        reason = QStringLiteral("opaque_or_unsupported_field");

    // Logged before the final checks, so the chosen path is on record even when the insertion is
    // then blocked. For value and selection it says only whether they could be read, not what they
    // hold.
    log(QStringLiteral("Dictation insertion preflight"),
        { { QStringLiteral("path"), method }, { QStringLiteral("reason"), reason },
            { QStringLiteral("role"), field ? orUnknown(field->role) : QStringLiteral("unknown") },
            { QStringLiteral("subrole"), field ? orUnknown(field->subrole) : QStringLiteral("unknown") },
            { QStringLiteral("value_readable"), flag(field && field->value) },
            { QStringLiteral("selection_readable"), flag(field && field->selection) },
            { QStringLiteral("placeholder_only"), flag(field && field->placeholderOnly) },
            { QStringLiteral("preflight_ms"), QString::number(m_deps.clock->monotonicMs() - start) } });

    // Three states: true for the same field, false for a changed one, empty for no answer. Only
    // the direct write may go on without an answer; a paste with an empty state ends below as
    // field_changed_before_write.
    std::optional<bool> targetMatches = true;
    if (field) {
        auto check = m_reader.insertionTargetCheck(*field, target->pid, true);
        targetMatches = co_await check;
        // A field too busy to answer has not changed for all we know: a
        // write addressed to it goes ahead and its read-back decides; a
        // paste, which lands wherever the focus is, does not.
        if (!targetMatches && method == axMethod) {
            log(QStringLiteral("Dictation target check unanswered"), { { QStringLiteral("path"), method } });
            targetMatches = true;
        }
    } else {
        // With no field to compare, the application's pid is the one thing left to check.
        const std::optional<RunningApplication> front = m_deps.workspace->frontmostApplication();
        targetMatches = front && front->pid == target->pid;
    }
    // The questions to the target above can take seconds, so cancellation is tested again right
    // before anything is changed.
    if (operation.cancellation.isCancelled())
        co_return report(result(InsertionOutcome::blocked, method, "cancelled"));
    if (!targetMatches.value_or(false))
        co_return report(result(InsertionOutcome::blocked, method, "field_changed_before_write"));

    if (method == axMethod) {
        // The returned status does not decide the outcome. It is logged as ax_error, and the
        // read-back judges by what the field holds, so an error status with the right text and
        // caret still counts as verified.
        auto write = m_deps.accessibility->replaceSelectedText(field->element, text, expected.caret, 200);
        const int status = co_await write;
        auto verify = verifyInsertion(
            method, status, expected.value, expected.caret, target->pid, *field, operation.cancellation);
        co_return co_await verify;
    }
    if (pastesNothing(target->bundleIdentifier)) {
        auto typing = typeIntoFocusedWindow(text);
        co_return co_await typing;
    }
    // Select-all follows placeholderOnly, not the logged reason, so a placeholder-only field gets
    // it even when an earlier branch named another reason for pasting.
    auto paste = pasteText(text, field, *target, expected.value, expected.caret, field && field->placeholderOnly,
        focusConfirmed, operation.cancellation);
    co_return co_await paste;
}

// Key by key into a terminal that has no paste chord: the program in it
// reads the keys as the user's typing.
QCoro::Task<InsertionResult> DictationTextDelivery::typeIntoFocusedWindow(QString text)
{
    qsizetype typed = 0;
    if (KeyChordPoster* keys = m_deps.keys) {
        // Typing runs on a pool thread because it would otherwise hold up the main loop. The
        // lambda holds the raw poster pointer, so the poster must outlive the job.
        QFuture<qsizetype> typing = QtConcurrent::run([keys, text] { return keys->typeText(text); });
        typed = co_await typing;
    }
    // The count is measured against text.size(), which is in UTF-16 units. For 12 units, 12 typed
    // is complete, 5 is typing_cut_short and 0 is typing_unavailable. Completion is reported as
    // dispatched, not verified, since nothing is read back.
    if (typed >= text.size())
        co_return report(result(InsertionOutcome::pasteDispatched, typedKeysMethod, "typed_into_terminal"));
    co_return report(
        result(InsertionOutcome::failed, typedKeysMethod, typed > 0 ? "typing_cut_short" : "typing_unavailable"));
}

// A window the workspace cannot see has the focus: the keys go through the
// desktop's portal; without it, into a focused field found over the
// accessibility bus; else the text waits on the clipboard for the user.
QCoro::Task<InsertionResult> DictationTextDelivery::insertIntoUnseenWindow(QString text, CancellationToken cancellation)
{
    // Only a count of zero, or a missing poster, leads on to the accessibility attempt. Once a
    // part has been typed, the function has to return here.
    if (KeyChordPoster* keys = m_deps.keys) {
        QFuture<qsizetype> typing = QtConcurrent::run([keys, text] { return keys->typeText(text); });
        const qsizetype typed = co_await typing;
        if (typed >= text.size())
            co_return report(result(InsertionOutcome::pasteDispatched, portalKeysMethod, "typed_through_portal"));
        // The start is in the window already: writing the whole text once
        // more would type it twice.
        if (typed > 0)
            co_return report(result(InsertionOutcome::failed, portalKeysMethod, "portal_typing_cut_short"));
    }
    if (cancellation.isCancelled())
        co_return report(result(InsertionOutcome::blocked, noneMethod, "cancelled"));

    auto reading = m_deps.accessibility->focusedElement(0, 60);
    const std::optional<FocusedAccessible> focused = co_await reading;
    if (focused) {
        const AccessibilityAttributes& a = focused->attributes;
        // The same refusal as in deliver, repeated because this route does not pass through those
        // checks. It applies before the clipboard fallback too, so a protected field ends the
        // attempt.
        if (a.protectedContent || a.subrole == QStringLiteral("AXSecureTextField") || (a.enabled && !*a.enabled))
            co_return report(result(InsertionOutcome::blocked, noneMethod, "protected_or_disabled_field"));
        auto settable = m_deps.accessibility->isSelectedTextSettable(focused->element, 30);
        const std::optional<bool> canWrite = co_await settable;
        if (canWrite && *canWrite && !cancellation.isCancelled()) {
            // Unlike in deliver, a missing prediction does not stop the write here; it only means
            // that the result cannot be reported as verified.
            const ExpectedValue expected = expectedFieldValue(text, a.value, a.selection, !a.selection.has_value());
            auto write = m_deps.accessibility->replaceSelectedText(focused->element, text, expected.caret, 200);
            // Any other status falls through to the clipboard. After success the function returns
            // in either case, because offering the text for pasting as well could insert it twice.
            if (co_await write == AccessibilityStatus::success) {
                auto readBack = m_deps.accessibility->attributes(focused->element, 60);
                const std::optional<AccessibilityAttributes> after = co_await readBack;
                if (expected.value && after && after->value == expected.value)
                    co_return report(result(InsertionOutcome::verified, axMethod, "field_and_caret_match"));
                co_return report(result(InsertionOutcome::unverified, axMethod, "ax_result_not_observable"));
            }
        }
    }
    if (cancellation.isCancelled())
        co_return report(result(InsertionOutcome::blocked, noneMethod, "cancelled"));

    // Left for the user: nothing is put back over it.
    PasteboardItem item;
    item.insert(plainTextType, text.toUtf8());
    // Dropping the lease before the write disarms the pending restore of an earlier dictation,
    // which would otherwise put older content over the text the user is about to paste.
    m_lease.reset();
    if (!m_deps.pasteboard->write({ item }))
        co_return report(result(InsertionOutcome::failed, clipboardMethod, "clipboard_write_failed"));
    co_return report(result(InsertionOutcome::unverified, clipboardMethod, "ready_to_paste"));
}

// --- Paste under a clipboard lease ----------------------------------------

bool DictationTextDelivery::leaseStillHeld(const QString& leaseId) const
{
    // When the owner type is present, it alone decides. The fallback below needs the current lease
    // and identical text: if the user has meanwhile copied something else, there is no owner type,
    // the text differs and the lease counts as lost.
    const std::optional<QString> owner = m_deps.pasteboard->string(ownerPasteboardType);
    if (owner)
        return *owner == leaseId;
    // A clipboard manager that took our item over may keep only its text.
    return m_lease && m_lease->id == leaseId && m_deps.pasteboard->string(plainTextType) == m_lease->text;
}

// Answers whether the next key event would still reach the intended place with our item on the
// clipboard. pasteText asks before its first chord with strict set, and again after select-all
// without it, since that chord itself alters the field's selection.
QCoro::Task<bool> DictationTextDelivery::pasteGuard(const QString& leaseId, qint64 changeCount,
    const std::optional<InsertionField>& field, qint64 pid, bool strict, const CancellationToken& cancellation)
{
    Q_UNUSED(changeCount); // a manager re-owning our item moves the count; the content decides
    // A newer paste replaces m_lease with its own id, so an older one that was still waiting stops
    // here instead of pasting the newer text.
    if (cancellation.isCancelled() || !m_lease || m_lease->id != leaseId || !leaseStillHeld(leaseId))
        co_return false;
    if (field) {
        auto check = m_reader.insertionTargetMatches(*field, pid, strict);
        co_return co_await check;
    }
    const std::optional<RunningApplication> front = m_deps.workspace->frontmostApplication();
    co_return front && front->pid == pid;
}

// Returns false both when there is no poster and when posting fails. Callers treat the two alike
// and give the clipboard back.
QCoro::Task<bool> DictationTextDelivery::postChord(KeyChord chord)
{
    KeyChordPoster* keys = m_deps.keys;
    if (!keys)
        co_return false;
    // Posting pauses between the key events; the main loop stays free to
    // answer the target's request for the clipboard.
    QFuture<bool> posted = QtConcurrent::run([keys, chord] { return keys->post(chord); });
    co_return co_await posted;
}

// Saves the clipboard, writes the leased item, checks the target, sends the chords, schedules the
// restore and reads the field back. From the moment the lease exists, an exit before the paste
// chord has gone out must call restoreClipboardIfUnchanged itself, because the timer is not yet
// set.
QCoro::Task<InsertionResult> DictationTextDelivery::pasteText(QString text, std::optional<InsertionField> field,
    RunningApplication target, std::optional<QString> expectedValue, qint64 expectedCaret, bool selectAllFirst,
    bool focusConfirmed, CancellationToken cancellation)
{
    Pasteboard& pasteboard = *m_deps.pasteboard;
    // Empty means the clipboard could not be read and must not be written back. An empty list is
    // different: the clipboard held nothing, and restoring it clears the clipboard again.
    std::optional<QList<PasteboardItem>> saved;
    // Suppose the user had "milk" copied and a second dictation starts before the first one's
    // restore. A snapshot now would save the first dictation's text; taking over the saved items
    // keeps "milk". The first timer later finds another lease id and does nothing.
    if (m_lease && leaseStillHeld(m_lease->id)) {
        saved = m_lease->savedItems; // an earlier dictation's item is still there
    } else {
        // A slow or hung clipboard owner must not hold the text up; what
        // cannot be read in time is never written back.
        QCoro::Task<std::optional<QList<PasteboardItem>>> reading = pasteboard.snapshot(clipboardSnapshotDeadlineMs);
        saved = co_await reading;
        if (!saved)
            qCWarning(Log::transcription()) << "The clipboard could not be read in time; it will not be put back";
    }

    const QString leaseId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    PasteboardItem item;
    item.insert(plainTextType, text.toUtf8());
    item.insert(ownerPasteboardType, leaseId.toUtf8());

    // An unread clipboard is not emptied first: writing ours takes it over
    // anyway, and a refused write then leaves the owner's content in place.
    if (saved)
        pasteboard.clear();
    // Noted after the clearing, so an unchanged count after a refused write means that nobody else
    // has put anything there. Only then is the saved content written back; otherwise it would
    // replace something newer.
    const qint64 noted = pasteboard.changeCount();
    if (!pasteboard.write({ item })) {
        if (pasteboard.changeCount() == noted && saved)
            writePasteboardItems(*saved);
        m_lease.reset();
        co_return report(result(InsertionOutcome::failed, clipboardMethod, "clipboard_write_failed"));
    }
    const qint64 changeCount = pasteboard.changeCount();
    // Set before the next suspension, because pasteGuard and the restore both compare against it.
    // The text is kept for the case where a clipboard manager drops the owner type.
    m_lease = ClipboardLease { leaseId, changeCount, saved, text };

    // A focus that was not confirmed gets 50 ms to settle before the guard looks at it.
    if (!focusConfirmed) {
        QCoro::Task<> pausing = m_deps.clock->sleep(50);
        co_await pausing;
    }

    auto guard = pasteGuard(leaseId, changeCount, field, target.pid, true, cancellation);
    if (!co_await guard) {
        restoreClipboardIfUnchanged(leaseId, changeCount, saved);
        co_return report(result(InsertionOutcome::blocked, clipboardMethod, "focus_or_clipboard_changed_before_paste"));
    }

    // Selecting everything makes the paste replace what a placeholder-only field holds instead of
    // adding to it.
    if (selectAllFirst) {
        auto selectAll = postChord(KeyChord::selectAll);
        if (!co_await selectAll) {
            restoreClipboardIfUnchanged(leaseId, changeCount, saved);
            co_return report(result(InsertionOutcome::failed, clipboardMethod, "select_all_event_unavailable"));
        }
        // The target needs a moment to act on select-all, and the focus may move during it, so the
        // guard is asked a second time before the paste.
        QCoro::Task<> pausing = m_deps.clock->sleep(30);
        co_await pausing;
        auto again = pasteGuard(leaseId, changeCount, field, target.pid, false, cancellation);
        if (!co_await again) {
            restoreClipboardIfUnchanged(leaseId, changeCount, saved);
            co_return report(result(InsertionOutcome::blocked, clipboardMethod, "target_changed_after_select_all"));
        }
    }

    auto paste = postChord(isTerminal(target.bundleIdentifier) ? KeyChord::terminalPaste : KeyChord::paste);
    if (!co_await paste) {
        restoreClipboardIfUnchanged(leaseId, changeCount, saved);
        co_return report(result(InsertionOutcome::failed, clipboardMethod, "paste_event_unavailable"));
    }

    // Late enough for the target to have read the clipboard.
    const qint64 restoreDelay = FocusedFieldReader::characterCount(text) <= 500 ? 500 : 1500;
    // A text of 500 characters is restored after 500 ms, one of 501 after 1500 ms. The timer runs
    // independently of the read-back below, and its lambda copies the id and the saved items
    // because this coroutine may have finished by then.
    QPointer<DictationTextDelivery> self(this);
    m_deps.clock->schedule(restoreDelay, this, [self, leaseId, changeCount, saved] {
        if (self)
            self->restoreClipboardIfUnchanged(leaseId, changeCount, saved);
    });

    // Without a field the snapshot carries just the pid. There is no prediction in that case
    // either, so while the target stays in front the read-back ends as pasteDispatched.
    InsertionField snapshot;
    if (field)
        snapshot = *field;
    else
        snapshot.pid = target.pid;
    auto verify = verifyInsertion(
        clipboardMethod, std::nullopt, expectedValue, expectedCaret, target.pid, snapshot, cancellation);
    co_return co_await verify;
}

// Ends the lease named by leaseId, from an early exit or from the timer. It can be called late or
// twice: with no lease, or with a newer one in place, it changes nothing.
void DictationTextDelivery::restoreClipboardIfUnchanged(
    const QString& leaseId, qint64 changeCount, const std::optional<QList<PasteboardItem>>& saved)
{
    Q_UNUSED(changeCount); // see pasteGuard
    if (!m_lease)
        return;
    // A clipboard that could not be read is left alone, never emptied.
    if (saved && m_lease->id == leaseId && leaseStillHeld(leaseId))
        writePasteboardItems(*saved);
    // The lease ends even if nothing was written back. If someone else now owns the clipboard,
    // their content stays and the saved items are given up.
    if (m_lease && m_lease->id == leaseId)
        m_lease.reset();
}

void DictationTextDelivery::writePasteboardItems(const QList<PasteboardItem>& items)
{
    // Only types with data go back: an empty image type is no image.
    QList<PasteboardItem> withData;
    for (PasteboardItem item : items) {
        // Works on a copy, so the caller's list stays intact. An item with text "abc" and an empty
        // image entry goes back as text alone, and an item left without entries is skipped.
        item.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
        if (!item.isEmpty())
            withData.append(item);
    }
    // Clearing comes first and happens even when nothing is left to write, so a clipboard that was
    // empty before the dictation is empty again.
    m_deps.pasteboard->clear();
    if (!withData.isEmpty() && !m_deps.pasteboard->write(withData))
        qCWarning(Log::transcription()) << "Putting the clipboard back failed";
}

// --- Read-back -----------------------------------------------------------

QCoro::Task<InsertionResult> DictationTextDelivery::verifyInsertion(QString method, std::optional<int> statusCode,
    std::optional<QString> expectedValue, qint64 expectedCaret, qint64 targetPid, InsertionField field,
    CancellationToken cancellation)
{
    // match needs the value and the caret; notObservable means there is nothing to compare;
    // mismatch means the field could be read but did not show the expected state; focusChanged
    // means that another application or element answered.
    enum class Verdict { match, notObservable, mismatch, focusChanged };
    const qint64 start = m_deps.clock->monotonicMs();
    int counter = 0;
    Verdict verdict = Verdict::mismatch;
    for (;;) {
        // The loop aims at 80 ms in total, but the first pass runs whatever the clock says, so
        // there is at least one look at the focus.
        qint64 remaining = 80 - (m_deps.clock->monotonicMs() - start);
        if (counter > 0 && remaining <= 0) {
            verdict = Verdict::mismatch;
            break;
        }
        const std::optional<RunningApplication> front = m_deps.workspace->frontmostApplication();
        if (!front || front->pid != targetPid) {
            verdict = Verdict::focusChanged;
            break;
        }
        // Half of the remaining time in seconds, at most 0.03. With 80 ms left the half would be
        // 0.04 and is capped to 0.03; with 40 ms left it is 0.02. The lower bound of 1 ms keeps
        // the timeout positive.
        const double timeout = std::min(double(std::max<qint64>(remaining, 1)) / 2000.0, 0.03);
        // A read with no answer in time is asked again, for longer: a busy
        // target's late answer is no sign that the focus moved.
        auto read = m_reader.readInsertionFieldOrWait(timeout);
        const std::optional<InsertionField> now = co_await read;
        // A null element stands for an insertion without a known field and skips this comparison.
        // Otherwise a different field, or no field at all, means that what can be read now says
        // nothing about the one written to.
        if (!field.element.isNull() && (!now || now->pid != field.pid || !(now->element == field.element))) {
            verdict = Verdict::focusChanged;
            break;
        }
        if (!now || !expectedValue || !now->value) {
            verdict = Verdict::notObservable;
            break;
        }
        // The right value with an unreadable selection cannot be confirmed and ends the loop. The
        // right value with the caret elsewhere counts as a mismatch so far and is read again, as
        // the target may still be moving the caret.
        if (*now->value == *expectedValue) {
            if (!now->selection) {
                verdict = Verdict::notObservable;
                break;
            }
            if (now->selection->location == expectedCaret && now->selection->length == 0) {
                verdict = Verdict::match;
                break;
            }
        }
        // A mismatch: the target may not have applied the text yet.
        if (m_deps.clock->monotonicMs() - start >= 80 || counter == 2 || cancellation.isCancelled()) {
            verdict = Verdict::mismatch;
            break;
        }
        // Another look after 15 ms. The counter stops the loop after three reads, even if the
        // clock has not yet used up the 80 ms.
        QCoro::Task<> pausing = m_deps.clock->sleep(15);
        co_await pausing;
        ++counter;
    }

    InsertionResult r;
    switch (verdict) {
    case Verdict::match:
        r = { InsertionOutcome::verified, method, QStringLiteral("field_and_caret_match") };
        break;
    case Verdict::notObservable:
        // The same lack of evidence is rated by route: a paste chord that was sent is reported as
        // dispatched, while a direct write that cannot be seen is unverified.
        r = method == clipboardMethod
            ? InsertionResult { InsertionOutcome::pasteDispatched, method, QStringLiteral("field_not_observable") }
            : InsertionResult { InsertionOutcome::unverified, method, QStringLiteral("ax_result_not_observable") };
        break;
    case Verdict::mismatch:
        r = { InsertionOutcome::unverified, method, QStringLiteral("field_does_not_match") };
        break;
    case Verdict::focusChanged:
        r = { InsertionOutcome::unverified, method, QStringLiteral("focus_changed_after_attempt") };
        break;
    }
    // Logged here instead of through report in order to add the read-back time and, for the
    // accessibility route, the status code. The caller must not report the result again.
    QMap<QString, QString> metadata = r.telemetry();
    metadata.insert(QStringLiteral("postflight_ms"), QString::number(m_deps.clock->monotonicMs() - start));
    if (statusCode)
        metadata.insert(QStringLiteral("ax_error"), QString::number(*statusCode));
    log(insertionResultLine, metadata);
    logDeliveryOutcome(r);
    co_return r;
}

// --- Failure message -------------------------------------------------------

QString DictationTextDelivery::errorMessageKey(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIError& e) {
        switch (e.errorCase()) {
        case APIError::Case::timeout:
            return QStringLiteral("dictation.request_timed_out");
        case APIError::Case::notAuthenticated:
        case APIError::Case::sessionExpired:
        case APIError::Case::invalidCredentials:
            return QStringLiteral("dictation.please_sign_in");
        case APIError::Case::networkUnavailable:
        case APIError::Case::connectionLost:
            return QStringLiteral("dictation.no_internet_connection");
        case APIError::Case::serverUnavailable:
        case APIError::Case::serviceOverloaded:
            return QStringLiteral("dictation.server_error");
        default:
            break;
        }
    } catch (...) {
    }
    // Lower-cased once, so the words searched for below must be lower case too.
    const QString description = error ? localizedDescription(error).toLower() : QString();
    const auto has = [&](std::initializer_list<const char*> words) {
        return std::any_of(
            words.begin(), words.end(), [&](const char* w) { return description.contains(QLatin1String(w)); });
    };
    // The order of these tests matters when a description fits several. "Network timeout" contains
    // both "network" and "timeout" and is reported as a missing connection because this test comes
    // first.
    if (has({ "network", "internet", "offline" }))
        return QStringLiteral("dictation.no_internet_connection");
    if (has({ "timeout" }))
        return QStringLiteral("dictation.request_timed_out");
    if (has({ "unauthorized", "401", "session expired" }))
        return QStringLiteral("dictation.please_sign_in");
    if (has({ "server", "500" }))
        return QStringLiteral("dictation.server_error");
    return QStringLiteral("dictation.transcription_failed");
}

// Looks up the localized text for the key, with the English sentence as its fallback. A key added
// to errorMessageKey needs an entry in this table, or the fallback becomes the general
// "Transcription failed."
QString DictationTextDelivery::errorMessage(const std::exception_ptr& error)
{
    const QString key = errorMessageKey(error);
    static const QMap<QString, const char*> english {
        { QStringLiteral("dictation.request_timed_out"), "The request timed out. Please try again." },
        { QStringLiteral("dictation.please_sign_in"), "Please sign in to use dictation." },
        { QStringLiteral("dictation.no_internet_connection"), "No internet connection." },
        { QStringLiteral("dictation.server_error"), "The server had a problem. Please try again." },
        { QStringLiteral("dictation.transcription_failed"), "Transcription failed." },
    };
    // Held in a named variable because constData points into it and has to stay valid during the
    // call.
    const QByteArray keyBytes = key.toLatin1();
    return localizedKey(keyBytes.constData(), english.value(key, "Transcription failed."));
}

} // namespace corvane
