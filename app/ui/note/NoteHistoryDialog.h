#pragma once

#include "app/ui/note/NoteHistorySheet.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QListWidget;
#include <QMessageBox>
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace corvane {

// The version history as a sheet over the note screen: the list of versions,
// the preview of the selected one, Close (Escape) and Restore Version
// (Return), and the restore confirmation.
class NoteHistoryDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetMinimumWidth = 620;
    static constexpr int sheetMinimumHeight = 460;

    NoteHistoryDialog(NoteHistorySheet& sheet, QWidget* parent = nullptr);

    NoteHistorySheet& sheet() const { return m_sheet; }
    QListWidget* list() const { return m_list; }
    QPlainTextEdit* preview() const { return m_preview; }
    QPushButton* restoreButton() const { return m_restore; }
    QMessageBox* confirmation() const { return m_confirmation; }
    // "empty" or "versions".
    QString contentName() const;

    // A row's snippet as drawn at a width: its own line breaks kept, wrapped
    // at words, at most two lines, the last cut with an ellipsis when text
    // follows.
    static constexpr int snippetLineLimit = 2;
    static QStringList snippetLines(const QString& snippet, qreal width);
    static QFont snippetFont();

    // The preview shows at most this many characters until it was first
    // painted; then the whole text.
    static constexpr qsizetype previewHeadLength = 8192;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RowDelegate;

    void refreshList();
    void refreshPreview();
    void refreshConfirmation();
    void completePreview();

    NoteHistorySheet& m_sheet;
    QStackedWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QListWidget* m_list = nullptr;
    RowDelegate* m_rows = nullptr;
    QStackedWidget* m_previewStack = nullptr;
    QLabel* m_previewTitle = nullptr;
    QLabel* m_previewDate = nullptr;
    QPlainTextEdit* m_preview = nullptr;
    QString m_previewRest; // the whole text while the preview shows its head
    bool m_previewCompletionPosted = false;
    QPushButton* m_restore = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace corvane
