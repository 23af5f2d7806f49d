#pragma once

#include "app/dictation/FocusedFieldReader.h"
#include "app/dictation/InsertionResult.h"
#include "app/dictation/Pasteboard.h"
#include "core/async/CancellationToken.h"
#include "platform/desktop/KeyChords.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class Clock;

// The last stage of a dictation: brings the target application and field
// back, types the text by an accessibility write or a guarded paste, and
// reads the field back. Nothing here throws; every refusal or failure is an
// InsertionResult. Main thread; the waits suspend without blocking it, so
// the application can serve the clipboard to the target during a paste.
class DictationTextDelivery : public QObject {
    Q_OBJECT
public:
    // The clipboard type that marks our own item, holding the lease id.
    static const QString ownerPasteboardType;
    // How long the user's clipboard may take to be read before a paste.
    static constexpr int clipboardSnapshotDeadlineMs = 200;

    struct Dependencies {
        Accessibility* accessibility = nullptr;
        ApplicationWorkspace* workspace = nullptr;
        Pasteboard* pasteboard = nullptr;
        KeyChordPoster* keys = nullptr;
        Clock* clock = nullptr;
        // False on a Wayland session, where the workspace sees X11 windows
        // alone: with none in front, a Wayland window has the focus.
        bool workspaceSeesEveryWindow = true;
        // A dictation log line (the coordinator adds the operation's id and
        // route); by default a remote info line in the dictation category.
        std::function<void(const QString& message, const QMap<QString, QString>& metadata)> logEvent;
    };

    // The running dictation as the insertion sees it.
    struct Operation {
        // False when the operation is finished or its insertion was already
        // taken; absent without a current operation.
        std::function<bool()> claimInsertion;
        CancellationToken cancellation;
    };

    // While dictation owns the clipboard: our item's id, the change count
    // after we wrote it, and the user's items to put back (nothing when the
    // user's clipboard could not be read: then it is never written back).
    struct ClipboardLease {
        QString id;
        qint64 changeCount = 0;
        std::optional<QList<PasteboardItem>> savedItems;
        // Our text, to recognise our item when a clipboard manager has taken
        // it over without the owner type.
        QString text;
    };

    struct ExpectedValue {
        std::optional<QString> value;
        qint64 caret = 0;
        friend bool operator==(const ExpectedValue&, const ExpectedValue&) = default;
    };

    explicit DictationTextDelivery(Dependencies dependencies, QObject* parent = nullptr);

    FocusedFieldReader& fieldReader() { return m_reader; }

    // The element focused when the dictation started, `secure` when a
    // password field; the next refocus uses it once.
    void setStartFocusedElement(std::optional<AccessibilityElement> element, bool secure = false);
    const std::optional<AccessibilityElement>& startFocusedElement() const { return m_startFocusedElement; }

    // Brings `target` to the front; returns when it is there or after ten
    // 50 ms polls.
    QCoro::Task<> restoreTargetFocus(std::optional<RunningApplication> target);
    // Focuses the start element again; true when that was confirmed.
    QCoro::Task<bool> refocusStartElement(std::optional<RunningApplication> target);
    // Types `text` into the focused field; what the field did not take for
    // sure (refused, changed, failed, unconfirmed) is left on the clipboard
    // for the user, `keptOnClipboard` in the answer.
    QCoro::Task<InsertionResult> insertText(QString text, bool focusConfirmed, Operation operation = {});

    // The field's value after `text` replaces the selection, with the caret
    // after it, in UTF-16 code units; no value when the value or a valid
    // selection is unknown or the selection would split a character.
    static ExpectedValue expectedFieldValue(const QString& text, const std::optional<QString>& fieldValue,
        std::optional<TextRange> selection, bool selectionMissing);

    QCoro::Task<InsertionResult> pasteText(QString text, std::optional<InsertionField> field, RunningApplication target,
        std::optional<QString> expectedValue, qint64 expectedCaret, bool selectAllFirst, bool focusConfirmed,
        CancellationToken cancellation = {});
    QCoro::Task<InsertionResult> verifyInsertion(QString method, std::optional<int> statusCode,
        std::optional<QString> expectedValue, qint64 expectedCaret, qint64 targetPid, InsertionField field,
        CancellationToken cancellation = {});

    void restoreClipboardIfUnchanged(
        const QString& leaseId, qint64 changeCount, const std::optional<QList<PasteboardItem>>& saved);
    void writePasteboardItems(const QList<PasteboardItem>& items);
    const std::optional<ClipboardLease>& clipboardLease() const { return m_lease; }

    // The localisation key of a failed dictation's message, and its text.
    static QString errorMessageKey(const std::exception_ptr& error);
    static QString errorMessage(const std::exception_ptr& error);

    // Terminals, whose paste chord is Ctrl+Shift+V.
    static bool isTerminal(const QString& bundleIdentifier);
    // Terminals with no chord that pastes the clipboard: the text is typed.
    static bool pastesNothing(const QString& bundleIdentifier);
    // A focused control that takes no typed text (a button, a check box).
    static bool takesNoText(const InsertionField& field);
    static bool isTelegram(const QString& bundleIdentifier);

private:
    void log(const QString& message, const QMap<QString, QString>& metadata);
    InsertionResult report(InsertionResult result);
    void logElementRefocus(const QString& word, qint64 milliseconds, const QString& targetName);
    bool leaseStillHeld(const QString& leaseId) const;
    QCoro::Task<bool> pasteGuard(const QString& leaseId, qint64 changeCount, const std::optional<InsertionField>& field,
        qint64 pid, bool strict, const CancellationToken& cancellation);
    QCoro::Task<bool> postChord(KeyChord chord);
    QCoro::Task<InsertionResult> insertIntoUnseenWindow(QString text, CancellationToken cancellation);
    QCoro::Task<InsertionResult> typeIntoFocusedWindow(QString text);
    QCoro::Task<InsertionResult> deliver(
        QString text, bool focusConfirmed, Operation operation, std::optional<qint64> securePid);
    InsertionResult keepUnconfirmedText(const QString& text, InsertionResult r);

    Dependencies m_deps;
    FocusedFieldReader m_reader;
    std::optional<AccessibilityElement> m_startFocusedElement;
    bool m_startSecure = false;
    // The application whose password field the refocus gave the focus back
    // to, for the next insertion.
    std::optional<qint64> m_refocusedSecurePid;
    std::optional<ClipboardLease> m_lease;
};

} // namespace corvane
