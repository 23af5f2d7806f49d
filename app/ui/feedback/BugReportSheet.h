#pragma once

#include "app/ui/feedback/BugReportSheetModel.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class PlainDisclosureStyle;

// The bug report sheet: a window-modal dialog over the window it opens from,
// with the form (screenshot, description, technical details, the last
// error) and, after a send, the confirmation with the reference ID. Drawn
// from its view model; closes itself when the model asks.
class BugReportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;
    static constexpr int sheetHeight = 620; // the details scroll past it
    static constexpr int cornerRadius = 12;
    static constexpr int screenshotHeight = 200;
    static constexpr int placeholderHeight = 80;
    static constexpr int descriptionMinimumHeight = 120;
    static constexpr int descriptionMaximumHeight = 200;
    static constexpr int detailLabelWidth = 120;

    // Takes the model.
    BugReportSheet(std::unique_ptr<BugReportSheetModel> model, QWidget* parent = nullptr);
    ~BugReportSheet() override;

    // A new sheet over `parent`'s window, shown at once and deleted when it
    // closes: with the screenshot taken before (the sidebar), or none (the
    // About pane).
    static BugReportSheet* open(
        QWidget* parent, BugReportSheetModel::Dependencies dependencies, std::optional<QByteArray> screenshot);

    BugReportSheetModel& model() const { return *m_model; }
    // "form" or "confirmation".
    QString pageName() const;
    QPlainTextEdit* descriptionEditor() const { return m_description; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* doneButton() const { return m_done; }
    QToolButton* closeButton() const { return m_close; }
    PlainDisclosureStyle* detailsGroup() const { return m_details; }
    // The preview's image, or the placeholder when it shows instead.
    QWidget* screenshotPreview() const;
    QWidget* screenshotPlaceholder() const { return m_placeholder; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorLabel() const { return m_errorText; }
    QLabel* referenceLabel() const { return m_reference; }
    // The technical details as shown: label and value per row; "—" stands
    // for the divider.
    QList<BugReportSheetModel::DetailRow> shownDetails() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ScreenshotView;
    class SpinnerIcon;

    QWidget* makeForm();
    QWidget* makeConfirmation();
    QWidget* makeDetailsTable();
    void fillDetails();
    void fitDescription();
    void refresh();

    std::unique_ptr<BugReportSheetModel> m_model;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_confirmation = nullptr;
    QToolButton* m_close = nullptr;
    ScreenshotView* m_preview = nullptr;
    QWidget* m_placeholder = nullptr;
    QPlainTextEdit* m_description = nullptr;
    PlainDisclosureStyle* m_details = nullptr;
    QWidget* m_detailsTable = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_send = nullptr;
    SpinnerIcon* m_spinner = nullptr;
    QLabel* m_reference = nullptr;
    QWidget* m_referenceBlock = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace corvane
