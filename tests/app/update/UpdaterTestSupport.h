#pragma once

#include "app/update/RecordingFlag.h"
#include "app/update/UpdaterDriver.h"
#include "core/net/NetworkMonitor.h"
#include "tests/app/entry/StartupFixture.h"

namespace corvane::test {

// The records sent with exactly this message.
inline QList<SentRecord> recordsNamed(const RecordingLog& log, const QString& message)
{
    QList<SentRecord> out;
    for (const SentRecord& r : log.records) {
        if (r.message == message)
            out << r;
    }
    return out;
}

// A path monitor the test reports through.
class FakePathMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    void start() override { ++starts; }
    void report(bool satisfied) { Q_EMIT pathChanged(satisfied); }
    int starts = 0;
};

class FakeRecordingFlag final : public RecordingFlag {
    Q_OBJECT
public:
    bool isRecording() const override { return value; }
    void set(bool recording)
    {
        value = recording;
        Q_EMIT isRecordingChanged(recording);
    }
    bool value = false;
};

// A driver whose cycles the test scripts callback by callback, the way the
// update framework would call them.
class ScriptedDriver final : public UpdaterDriver {
    Q_OBJECT
public:
    void startUpdater() override { ++starts; }
    void checkForUpdates() override { ++userChecks; }
    void checkForUpdatesInBackground() override
    {
        ++backgroundChecks;
        if (onBackgroundCheck)
            onBackgroundCheck();
    }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    bool automaticallyDownloadsUpdates() const override { return false; }
    bool canCheckForUpdates() const override { return canCheck && !busy; }
    bool sessionInProgress() const override { return busy; }

    void setAutomaticChecks(bool value)
    {
        automaticChecks = value;
        Q_EMIT automaticallyChecksForUpdatesChanged(value);
    }
    void setCanCheck(bool value)
    {
        canCheck = value;
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
    }

    // Asks the may-check query and, when refused, ends the cycle as refused.
    bool begin(UpdateCheckKind kind = UpdateCheckKind::updatesInBackground)
    {
        setBusy(true);
        if (!delegate()->mayPerformUpdateCheck()) {
            finish(kind, UpdateError::update(UpdateError::checkRefused, QStringLiteral("refused")));
            return false;
        }
        feedRequests << delegate()->feedURLString();
        return true;
    }
    void fail(const UpdateError& error, UpdateCheckKind kind = UpdateCheckKind::updatesInBackground)
    {
        delegate()->didAbort(error);
        finish(kind, error);
    }
    void finish(UpdateCheckKind kind = UpdateCheckKind::updatesInBackground,
        const std::optional<UpdateError>& error = std::nullopt)
    {
        setBusy(false);
        delegate()->didFinishUpdateCycle(kind, error);
    }

    int starts = 0;
    int userChecks = 0;
    int backgroundChecks = 0;
    bool automaticChecks = true;
    bool canCheck = true;
    bool busy = false;
    QStringList feedRequests;
    std::function<void()> onBackgroundCheck;

private:
    void setBusy(bool value)
    {
        busy = value;
        Q_EMIT sessionInProgressChanged(value);
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
    }
};

} // namespace corvane::test
