#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace corvane {

// Revisions travel through the page as JSON numbers, so they stay within the
// integers a double holds exactly.
constexpr quint64 maxEditorRevision = 9007199254740991ULL; // 2^53 - 1

// A session identifier as the page receives it: upper-case canonical text.
QString editorSessionText(const QUuid& sessionID);
// Whether an identifier received as text names `sessionID`, ignoring case.
bool editorSessionMatches(const QUuid& sessionID, const QString& received);

// The page's whole document at one user revision of one session. Revision 0
// is content that did not come from a user edit.
struct EditorSnapshot {
    QUuid sessionID;
    quint64 revision = 0;
    QString markdown;

    friend bool operator==(const EditorSnapshot&, const EditorSnapshot&) = default;
};

// The counters of one editor session.
struct EditorSessionState {
    QUuid sessionID;
    quint64 contentRevision = 0; // last content sent to the page
    quint64 latestUserRevision = 0; // highest user revision taken from the page
    quint64 latestAppliedRevision = 0; // highest content revision the page applied

    // Takes the page's acknowledgement of exactly the latest application,
    // once; stale, repeated or foreign ones change nothing.
    bool acceptContentApplied(const QString& sessionText, quint64 revision);

    friend bool operator==(const EditorSessionState&, const EditorSessionState&) = default;
};

// Which side's content is current.
struct EditorDocumentAuthority {
    QUuid sessionID;
    QString lastObservedParentMarkdown; // the native body as last seen
    std::optional<EditorSnapshot> latestSnapshot;

    friend bool operator==(const EditorDocumentAuthority&, const EditorDocumentAuthority&) = default;
};

// An event from the page, session identifiers kept as received.
struct EditorBridgeEvent {
    struct ContentApplied {
        QString sessionID;
        quint64 revision = 0;
        friend bool operator==(const ContentApplied&, const ContentApplied&) = default;
    };
    struct UserChanged {
        QString sessionID;
        quint64 revision = 0;
        QString markdown;
        friend bool operator==(const UserChanged&, const UserChanged&) = default;
    };
    struct Ready {
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct EditorFocused {
        friend bool operator==(const EditorFocused&, const EditorFocused&) = default;
    };
    struct EditorBlurred {
        friend bool operator==(const EditorBlurred&, const EditorBlurred&) = default;
    };
    // The user asked to open a link of the note (the page's gesture); the
    // address is the note's, so the host decides whether it opens.
    struct OpenLink {
        QString url;
        friend bool operator==(const OpenLink&, const OpenLink&) = default;
    };

    std::variant<ContentApplied, UserChanged, Ready, EditorFocused, EditorBlurred, OpenLink> value;

    friend bool operator==(const EditorBridgeEvent&, const EditorBridgeEvent&) = default;
};

// Content the host sends to the page.
struct EditorContentApplication {
    QUuid sessionID;
    quint64 revision = 0;
    QString markdown;
    bool isEditable = true;

    // The keys the page's session configuration uses for these fields.
    QJsonObject toJson() const;

    friend bool operator==(const EditorContentApplication&, const EditorContentApplication&) = default;
};

// One editor session's state and authority, with the rules that decide whose
// content counts. Created once per host; the identifier never changes.
class EditorSession {
public:
    explicit EditorSession(const QString& parentMarkdown, QUuid sessionID = QUuid::createUuid());

    const QUuid& sessionID() const { return m_state.sessionID; }
    const EditorSessionState& state() const { return m_state; }
    const EditorDocumentAuthority& authority() const { return m_authority; }

    // The content to show for the parent's present body: the parent's when it
    // changed since last seen (native code wrote it), else the newest known
    // document.
    QString chooseContent(const QString& parentMarkdown);
    // Applies `markdown`: a new content revision, which also becomes the
    // newest known document at the user revision the page last reported.
    EditorContentApplication applyContent(const QString& markdown, bool isEditable);

    bool acceptContentApplied(const QString& sessionText, quint64 revision)
    {
        return m_state.acceptContentApplied(sessionText, revision);
    }
    // A user change with a higher revision becomes the newest document.
    std::optional<EditorSnapshot> acceptUserChange(
        const QString& sessionText, quint64 revision, const QString& markdown);
    // A body native code just wrote, at the current user revision, so a later
    // user change supersedes it.
    EditorSnapshot recordParentSnapshot(const QString& markdown);
    // What to write to the parent when the page loses focus.
    std::optional<QString> markdownForBlur() const;

    // Whether an application is still on its way to the page.
    bool isPending() const { return m_state.latestAppliedRevision < m_state.contentRevision; }

private:
    EditorSessionState m_state;
    EditorDocumentAuthority m_authority;
};

} // namespace corvane
