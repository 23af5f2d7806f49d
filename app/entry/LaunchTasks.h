#pragma once

#include "app/diagnostics/RemoteLogSink.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class AnalyticsService;
class Bundle;
class Clock;
class LaunchServices;
class ModelContext;
class SettingsModel;
class UserDefaults;

// What a launch learned of the run before it.
struct LaunchRecord {
    QString appVersion;
    QString osVersion;
    bool isFirstLaunch = false;
    // The previous run launched and never quit in order.
    bool suspectedCrashReload = false;
    // Since the previous launch; -1 when there was none.
    double secondsSinceLastLaunch = -1;
};

// The launch bookkeeping in the defaults ("has_launched_before",
// "clean_shutdown", "last_launch_timestamp"). It is read and written once per
// process: signing out and in again must not read the "clean_shutdown" false
// this very process wrote and take it for a crash.
class LaunchBookkeeping {
public:
    static const QString hasLaunchedBeforeKey; // "has_launched_before"
    static const QString& cleanShutdownKey; // "clean_shutdown"
    static const QString lastLaunchTimestampKey; // "last_launch_timestamp"

    LaunchBookkeeping(UserDefaults& defaults, const Bundle& bundle, Clock& clock);
    // Over the standard defaults, the main bundle and the system clock.
    static LaunchBookkeeping& shared();

    // The first call reads the keys, writes this launch into them and gives
    // the record; later calls give the same record and touch nothing.
    const LaunchRecord& record();
    bool hasRecorded() const { return m_record.has_value(); }

    // A difference in seconds as a whole number, clamped to the 64-bit range
    // (a corrupt timestamp must not overflow); NaN gives -1.
    static qint64 wholeSeconds(double seconds);

private:
    UserDefaults& m_defaults;
    const Bundle& m_bundle;
    Clock& m_clock;
    std::optional<LaunchRecord> m_record;
};

// The work that runs once the main view is on screen: launch bookkeeping and
// telemetry, recovery of what an interrupted run left behind, and the wiring
// that brings meeting detection and the hotkeys to life. Main thread.
class LaunchTasks {
public:
    struct Options {
        UserDefaults* defaults = nullptr; // standard when null
        LaunchBookkeeping* bookkeeping = nullptr; // shared when null
        AnalyticsService* analytics = nullptr; // shared when null
        SettingsModel* settings = nullptr; // shared when null
        LaunchServices* services = nullptr; // required
        RemoteLogSink log; // the shared remote logger when empty
        bool screenshotMode = false;
    };

    explicit LaunchTasks(Options options);

    // The whole sequence; returns when it has finished and never throws.
    QCoro::Task<> run(ModelContext* context, QString languageCode);

private:
    std::optional<LaunchRecord> recordAppLaunch();
    QCoro::Task<> logAppLaunch(LaunchRecord record);
    void identify(const LaunchRecord& record);
    QCoro::Task<> recoverOrphanedSessions(ModelContext* context, QString languageCode);

    Options m_options;
    UserDefaults& m_defaults;
    LaunchBookkeeping& m_bookkeeping;
    AnalyticsService& m_analytics;
    SettingsModel& m_settings;
    LaunchServices& m_services;
};

} // namespace corvane
