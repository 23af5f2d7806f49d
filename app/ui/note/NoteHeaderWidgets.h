#pragma once

#include "app/ui/note/MeetingAttendeesCard.h"
#include "app/ui/note/NoteFolderControl.h"
#include "app/ui/note/NoteHeaderView.h"
#include "app/ui/note/NotePanel.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

class QLabel;
#include <QMessageBox>
class QVBoxLayout;

namespace corvane {

class GlassButton;
class WorkspaceCapsuleButton;

// The folder chip: icon and name, a menu of every folder on click, and the
// recurring-meeting question as a window-modal box.
class NoteFolderChip : public QToolButton {
    Q_OBJECT
public:
    NoteFolderChip(NoteFolderControl& control, QWidget* parent = nullptr);
    // The menu as it would open now (built anew on each opening).
    QMenu* buildMenu();
    QMessageBox* seriesPrompt() const { return m_prompt; }

private:
    void refresh();
    void askSeriesQuestion();

    NoteFolderControl& m_control;
    QPointer<QMessageBox> m_prompt;
};

// The participants card: header row with the expand button and Join, and the
// list of participants while expanded.
class MeetingAttendeesCardWidget : public NotePanel {
    Q_OBJECT
public:
    MeetingAttendeesCardWidget(MeetingAttendeesCard& card, QWidget* parent = nullptr);
    QAbstractButton* expandButton() const;
    QAbstractButton* joinButton() const;
    int attendeeRowCount() const;

private:
    void refresh();

    MeetingAttendeesCard& m_card;
    QAbstractButton* m_expand = nullptr;
    QLabel* m_expandIcon = nullptr;
    QLabel* m_expandText = nullptr;
    QLabel* m_chevron = nullptr;
    WorkspaceCapsuleButton* m_join = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_divider = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

// The title field: reports focus and Return to the header's model.
class NoteTitleField : public QLineEdit {
    Q_OBJECT
public:
    NoteTitleField(NoteHeaderView& header, QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    NoteHeaderView& m_header;
};

// The block at the top of the note screen over its view model: title and
// favourite, the metadata row (date, folder chip, recordings, sync state)
// beside or above the tag chips, and the attendees card.
class NoteHeaderWidget : public QWidget {
    Q_OBJECT
public:
    NoteHeaderWidget(NoteHeaderView& header, QWidget* parent = nullptr);

    NoteHeaderView& header() const { return m_header; }
    NoteFolderControl& folderControl() const { return *m_folder; }
    MeetingAttendeesCard& attendeesCard() const { return *m_attendees; }
    NoteTitleField* titleField() const { return m_title; }
    GlassButton* favoriteButton() const { return m_favorite; }
    MeetingAttendeesCardWidget* attendeesWidget() const { return m_attendeesWidget; }
    // "wide" or "narrow": where the tag chips are now.
    QString metadataArrangement() const;
    NoteFolderChip* folderChip() const;

private:
    QWidget* makeMetadataRow(bool wide);
    void refresh();

    NoteHeaderView& m_header;
    NoteFolderControl* m_folder = nullptr;
    MeetingAttendeesCard* m_attendees = nullptr;
    NoteTitleField* m_title = nullptr;
    GlassButton* m_favorite = nullptr;
    FirstFitContainer* m_metadata = nullptr;
    MeetingAttendeesCardWidget* m_attendeesWidget = nullptr;
    QList<std::function<void()>> m_refreshers;
};

} // namespace corvane
