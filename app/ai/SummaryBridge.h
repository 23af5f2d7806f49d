#pragma once

#include "app/ai/AIPageBridge.h"

#include <QPointer>
#include <QString>

namespace corvane {

// Takes the summary page's readiness message on the bridge's behalf without
// keeping the bridge alive. The one method the page can call.
class SummaryMessageRelay final : public QObject {
    Q_OBJECT
public:
    explicit SummaryMessageRelay(AIPageBridge* delegate);
    Q_INVOKABLE void summaryReady();

private:
    QPointer<AIPageBridge> m_delegate;
};

// The summary page's bridge: the page "summary.html", its readiness message
// "summaryReady", and the five calls the Summary tab makes of it. A call
// text is the function's name, "(", its one encoded argument if any, ")".
class SummaryBridge final : public AIPageBridge {
    Q_OBJECT
public:
    explicit SummaryBridge(QObject* parent = nullptr);
    // Another page of the resources, for a missing or stand-in page.
    SummaryBridge(QString pageName, QObject* parent);

    static QString callText(const QString& function);
    static QString callText(const QString& function, const QString& text);

    // Replaces the shown summary.
    void setContent(const QString& text);
    void clear();
    void startStreaming();
    void appendChunk(const QString& text);
    // Ends streaming and shows `text` as the summary.
    void finishStreaming(const QString& text);

protected:
    QObject* makeMessageRelay() override;
};

} // namespace corvane
