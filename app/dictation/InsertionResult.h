#pragma once

#include "core/util/RawEnum.h"

#include <QMap>
#include <QString>

namespace corvane {

// How one insertion of dictated text ended.
enum class InsertionOutcome { verified, pasteDispatched, unverified, blocked, failed, duplicateSuppressed };

template <> struct RawEnumTraits<InsertionOutcome> {
    using O = InsertionOutcome;
    static constexpr std::array values { RawCase<O> { O::verified, "verified" },
        RawCase<O> { O::pasteDispatched, "paste_dispatched" }, RawCase<O> { O::unverified, "unverified" },
        RawCase<O> { O::blocked, "blocked" }, RawCase<O> { O::failed, "failed" },
        RawCase<O> { O::duplicateSuppressed, "duplicate_suppressed" } };
};

// Outcome, method ("none", "ax_selected_text", "clipboard", "portal_keys"
// or "typed_keys") and reason of one insertion.
struct InsertionResult {
    InsertionOutcome outcome = InsertionOutcome::blocked;
    QString method;
    QString reason;

    // Not confirmed in the target, the text was put on the clipboard for
    // the user to paste (it is in the dictation history either way).
    bool keptOnClipboard = false;

    bool isVerified() const { return outcome == InsertionOutcome::verified; }
    // The text was left on the clipboard for the user to paste.
    bool waitsOnClipboard() const { return keptOnClipboard || reason == QLatin1String("ready_to_paste"); }
    // The text did not reach the target for sure: the user is told why and
    // where it is. False for a delivery, a duplicate and a cancellation.
    bool needsNotice() const;
    // What the user is told when `needsNotice`: why the text is not in the
    // window and where it is.
    QString notice() const;
    // "insertion_outcome", "insertion_method" and "insertion_reason".
    QMap<QString, QString> telemetry() const;
    // The word the dictation finishes with for this insertion: "success",
    // "paste_dispatched", "delivery_unverified", "delivery_blocked" or
    // "duplicate_suppressed".
    QString dictationOutcome() const;

    friend bool operator==(const InsertionResult&, const InsertionResult&) = default;
};

} // namespace corvane
