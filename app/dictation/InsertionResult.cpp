/*
 * Turns one finished insertion into the forms the rest of the program reads: telemetry pairs, the
 * word the dictation ends with, whether the user must be told, and the sentence to tell them.
 * Nothing here changes the result; each answer is computed from outcome, method, reason and the
 * clipboard flag. The notice text assumes that needsNotice was asked first, because it has a
 * sentence even for a verified insertion.
 */
#include "app/dictation/InsertionResult.h"

#include "core/util/Localized.h"

namespace corvane {

QMap<QString, QString> InsertionResult::telemetry() const
{
    return { { QStringLiteral("insertion_outcome"), toRaw(outcome) }, { QStringLiteral("insertion_method"), method },
        { QStringLiteral("insertion_reason"), reason } };
}

QString InsertionResult::dictationOutcome() const
{
    switch (outcome) {
    case InsertionOutcome::verified:
        return QStringLiteral("success");
    case InsertionOutcome::pasteDispatched:
        return QStringLiteral("paste_dispatched");
    case InsertionOutcome::unverified:
        return QStringLiteral("delivery_unverified");
    case InsertionOutcome::blocked:
    case InsertionOutcome::failed:
        return QStringLiteral("delivery_blocked");
    case InsertionOutcome::duplicateSuppressed:
        return QStringLiteral("duplicate_suppressed");
    }
    // Reached only if outcome holds a value outside the enumerators. Keeping this after the switch
    // instead of in a default case lets compilers warn when a new outcome is not handled.
    return QStringLiteral("delivery_blocked");
}

bool InsertionResult::needsNotice() const
{
    switch (outcome) {
    case InsertionOutcome::verified:
    case InsertionOutcome::pasteDispatched:
    case InsertionOutcome::duplicateSuppressed:
        return false;
    case InsertionOutcome::blocked:
    case InsertionOutcome::failed:
    case InsertionOutcome::unverified:
        break;
    }
    // Blocked with reason "no_target" gives true, while blocked with "cancelled" gives false.
    return reason != QLatin1String("cancelled");
}

QString InsertionResult::notice() const
{
    // Must come first: the sentences below all tell the user that the text is on the clipboard,
    // which holds only past this check.
    if (!waitsOnClipboard())
        return localized("dictation.notice_in_history",
            "Your text could not be typed or put on the clipboard; it is in the dictation history.");
    // An unverified result with "ready_to_paste" skips this sentence and usually ends at the last
    // one, since nothing was left to confirm.
    if (outcome == InsertionOutcome::unverified && reason != QLatin1String("ready_to_paste"))
        return localized("dictation.notice_unconfirmed",
            "Corvane could not confirm that the text arrived; it is also on the clipboard — press Ctrl+V if it is "
            "missing.");
    if (reason == QLatin1String("protected_or_disabled_field") || reason == QLatin1String("field_takes_no_text"))
        return localized("dictation.notice_refused",
            "This window does not accept typed text; your text is on the clipboard — press Ctrl+V.");
    if (reason == QLatin1String("field_changed_before_write")
        || reason == QLatin1String("focus_or_clipboard_changed_before_paste")
        || reason == QLatin1String("target_changed_after_select_all"))
        return localized("dictation.notice_field_changed",
            "The text field changed before the text could be typed; your text is on the clipboard — press Ctrl+V.");
    if (reason == QLatin1String("no_target"))
        return localized("dictation.notice_no_target",
            "No window was ready for the text; your text is on the clipboard — press Ctrl+V.");
    if (reason == QLatin1String("portal_typing_cut_short") || reason == QLatin1String("typing_cut_short"))
        return localized("dictation.notice_typing_cut_short",
            "Typing stopped partway; your whole text is on the clipboard — press Ctrl+V.");
    // Tested after the reasons so that the more exact cause wins: "portal_keys" with
    // "portal_typing_cut_short" reports typing that stopped partway, not a refusal by the desktop.
    if (method == QLatin1String("portal_keys"))
        return localized("dictation.notice_portal_failed",
            "The desktop did not let Corvane type the text; your text is on the clipboard — press Ctrl+V.");
    return localized("dictation.notice_not_typed",
        "The text could not be typed into this window; your text is on the clipboard — press Ctrl+V.");
}

} // namespace corvane
