#pragma once

#include "app/diagnostics/RemoteLogSink.h"
#include "app/ui/settings/integrations/MCPConfiguration.h"

#include <QMap>
#include <QObject>

#include <functional>
#include <optional>

namespace corvane {

class Clock;

// The state and sequences of the Integrations pane: which assistants start
// corvane-mcp, turning that on and off in their files, copying the snippet
// for the others, the result alert and the usage records of each step.
class IntegrationsViewModel : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where the assistants' files and the executable are; the user's own
        // places when left empty.
        std::optional<MCPPlaces> places;
        // The shared clock when none is given.
        Clock* clock = nullptr;
        // The shared remote logger when empty.
        RemoteLogSink remoteLog;
        // Usage records are made only outside tests and screenshot mode.
        bool underTests = true;
        bool screenshotMode = false;
        // Puts the text on the clipboard; true when it reads back. The
        // system clipboard when empty.
        std::function<bool(const QString& text)> copyText;

        // The running process's own answers.
        static Options standard();
    };

    explicit IntegrationsViewModel(Options options, QObject* parent = nullptr);

    const QList<MCPClient>& clients() const { return m_clients; }
    const QList<ManualMCPClient>& manualClients() const;
    const MCPPlaces& places() const { return m_places; }

    const QMap<QString, bool>& connectionStates() const { return m_connectionStates; }
    // A client never detected counts as not connected.
    bool isConnected(const QString& clientId) const { return m_connectionStates.value(clientId, false); }
    bool isChecking() const { return m_isChecking; }
    bool showAlert() const { return m_showAlert; }
    const QString& alertTitle() const { return m_alertTitle; }
    const QString& alertMessage() const { return m_alertMessage; }
    const std::optional<QString>& copiedClientId() const { return m_copiedClientId; }
    const QString& usageRunID() const { return m_usageRunID; }

    // Run on each showing of the pane: a new run id, then every one-click
    // client looked up.
    void detectConfigurations();
    // A switch turned on.
    void configure(const MCPClient& client);
    // A switch turned off.
    void removeConfiguration(const MCPClient& client);
    // The copy button of a manual row.
    void copyConfiguration(const ManualMCPClient& client);
    // The alert's OK.
    void dismissAlert();

    // How long the copied mark stays.
    static constexpr qint64 copiedMarkMs = 2000;

Q_SIGNALS:
    // Any of the state above changed; a refused switch emits it too, so the
    // switch can return to the state held.
    void changed();

private:
    void presentAlert(const QString& title, const QString& message);
    void record(const QString& event, std::optional<QString> result = std::nullopt, QMap<QString, QString> fields = {},
        const QString* clientId = nullptr);
    void recordForClient(const QString& event, const QString& clientId, std::optional<QString> result = std::nullopt,
        QMap<QString, QString> fields = {});
    bool copyToClipboard(const QString& text) const;

    Options m_options;
    MCPPlaces m_places;
    QList<MCPClient> m_clients;
    Clock* m_clock;
    QMap<QString, bool> m_connectionStates;
    bool m_isChecking = true;
    bool m_showAlert = false;
    QString m_alertTitle;
    QString m_alertMessage;
    std::optional<QString> m_copiedClientId;
    QString m_usageRunID;
};

} // namespace corvane
