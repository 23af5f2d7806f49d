#pragma once

#include "app/ui/note/NoteOrganisationServices.h"
#include "core/model/NoteEnums.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class QDialog;

namespace corvane {

class NoteRevision;

// The note's saved versions, newest first, with the one previewed and the
// restore with its confirmation. The dialog draws it. Main thread.
class NoteHistorySheet : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype listLimit = 20;
    static constexpr qsizetype snippetLength = 180;

    NoteHistorySheet(NoteOrganisationServices services, std::shared_ptr<Note> note, std::function<void()> onRestore,
        QObject* parent = nullptr);

    const std::shared_ptr<Note>& note() const { return m_note; }
    void loadRevisions();
    const std::vector<std::shared_ptr<NoteRevision>>& revisions() const { return m_revisions; }
    const std::optional<QUuid>& selectedRevisionId() const { return m_selectedId; }
    std::shared_ptr<NoteRevision> selectedRevision() const;
    void selectRevision(const QUuid& id);
    bool canRestore() const { return selectedRevision() != nullptr; }
    // The `previewSnippet` of a listed version, made when first asked for.
    const QString& snippet(size_t row) const;

    // "Restore Version" asks first; the answer restores or does nothing.
    bool showRestoreConfirmation() const { return m_confirming; }
    void requestRestore();
    void answerRestoreConfirmation(bool restore);
    void restoreSelectedRevision();

    bool isDismissed() const { return m_dismissed; }
    void dismiss();

    static QString subtitle();
    static QString reasonLabel(NoteRevisionReason reason);
    static QString displayTitle(const QString& title);
    static QString previewSnippet(const NoteRevision& revision);
    // The version's text as stored: Markdown when present, else plain notes.
    static QString previewText(const NoteRevision& revision);

Q_SIGNALS:
    void revisionsChanged();
    void selectionChanged();
    void confirmationChanged();
    void dismissed();

private:
    void showFailure(const std::exception& error);

    NoteOrganisationServices m_services;
    std::shared_ptr<Note> m_note;
    std::function<void()> m_onRestore;
    std::vector<std::shared_ptr<NoteRevision>> m_revisions;
    mutable std::vector<std::optional<QString>> m_snippets;
    std::optional<QUuid> m_selectedId;
    bool m_confirming = false;
    bool m_dismissed = false;
};

} // namespace corvane
