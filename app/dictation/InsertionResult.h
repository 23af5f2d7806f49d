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

// Outcome, method ("none", "ax_selected_text", "clipboard" or
// "portal_keys") and reason of
// one insertion.
struct InsertionResult {
    InsertionOutcome outcome = InsertionOutcome::blocked;
    QString method;
    QString reason;

    bool isVerified() const { return outcome == InsertionOutcome::verified; }
    // The text was left on the clipboard for the user to paste.
    bool waitsOnClipboard() const { return reason == QLatin1String("ready_to_paste"); }
    // "insertion_outcome", "insertion_method" and "insertion_reason".
    QMap<QString, QString> telemetry() const;
    // The word the dictation finishes with for this insertion: "success",
    // "paste_dispatched", "delivery_unverified", "delivery_blocked" or
    // "duplicate_suppressed".
    QString dictationOutcome() const;

    friend bool operator==(const InsertionResult&, const InsertionResult&) = default;
};

} // namespace corvane
