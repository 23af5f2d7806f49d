#pragma once

#include "app/diagnostics/BugReportService.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The bug report sheet's state and rules: the user's description, the
// screenshot it was opened with, the technical details shown once on
// appearing, and the send through the bug report service. A new one for
// every opening. Main thread.
class BugReportSheetModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        BugReportService* service = nullptr; // the shared one when null
        // The application's state; idle when null.
        std::shared_ptr<const BugReportStateSource> state;
        // BugReportData::SystemInfo::current when empty.
        std::function<BugReportData::SystemInfo()> systemInfo;
        // BugReportService::currentUserIdentity when empty.
        std::function<BugReportData::UserInfo()> userIdentity;
    };

    // One line of the technical details: a label (already looked up) and
    // its value.
    struct DetailRow {
        QString label;
        QString value;
        friend bool operator==(const DetailRow&, const DetailRow&) = default;
    };

    // `screenshot`: the JPEG taken before the sheet opened, sent as it is;
    // none from places that take no screenshot.
    BugReportSheetModel(Dependencies dependencies, std::optional<QByteArray> screenshot, QObject* parent = nullptr);
    ~BugReportSheetModel() override;

    const QString& description() const { return m_description; }
    void setDescription(const QString& description);
    // Not while sending, and only with a description that holds more than
    // white space and line breaks.
    bool canSend() const;

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& reportId() const { return m_reportId; }
    bool showConfirmation() const { return m_showConfirmation; }
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    const std::optional<QByteArray>& preCapturedScreenshot() const { return m_preCaptured; }
    // The preview of the screenshot; null without one, or when its bytes do
    // not decode (they are sent all the same).
    const QImage& screenshot() const { return m_screenshot; }
    const std::optional<BugReportData::SystemInfo>& systemInfo() const { return m_systemInfo; }
    const std::optional<BugReportData::AppState>& appState() const { return m_appState; }

    // Each time the sheet comes on screen: the machine's and the
    // application's details, and the preview. Not refreshed while shown.
    void loadTechnicalDetails();
    // The machine's rows; empty before the details were loaded.
    QList<DetailRow> systemRows() const;
    // The application's rows: the note's title only when there is one, the
    // last error only when there is one. Its id is sent, not shown.
    QList<DetailRow> stateRows() const;
    // Bytes as gigabytes of 2^30 bytes, one decimal: "16.0 GB".
    static QString memoryText(quint64 bytes);

    // Sends the report: the description as typed, this sheet's screenshot
    // (nothing is captured now), fresh details, the recent logs and the
    // signed-in identity. Does nothing for a blank description. Closing the
    // sheet does not stop a send; its outcome then goes nowhere.
    QCoro::Task<> submitReport();
    // The close button, Cancel and Done.
    void close();

Q_SIGNALS:
    void changed();
    // After the details and the preview were (re)loaded; `changed` follows.
    void detailsLoaded();
    void closeRequested();

private:
    BugReportData::SystemInfo currentSystemInfo() const;

    Dependencies m_deps;
    std::optional<QByteArray> m_preCaptured;
    QString m_description;
    QImage m_screenshot;
    bool m_isLoading = false;
    std::optional<QString> m_reportId;
    bool m_showConfirmation = false;
    bool m_isExpanded = false;
    std::optional<QString> m_errorMessage;
    std::optional<BugReportData::SystemInfo> m_systemInfo;
    std::optional<BugReportData::AppState> m_appState;
};

} // namespace corvane
