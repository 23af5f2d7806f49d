#pragma once

#include "app/diagnostics/MainThreadSampler.h"
#include "app/diagnostics/ProcessCPUDiagnostics.h"
#include "app/diagnostics/RemoteLogSink.h"
#include "platform/power/ProcessPowerState.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Clock;
class WorkerHost;

// One reading of the process's counters.
struct EnergyStats {
    // Voluntary context switches of the live threads: the times a thread
    // went to sleep and had to be woken.
    quint64 platformIdleWakeups = 0;
    // Involuntary ones: the thread was preempted.
    quint64 interruptWakeups = 0;
    quint64 userCPUTime = 0; // clock ticks
    quint64 systemCPUTime = 0; // clock ticks
    quint64 residentMemoryBytes = 0; // 0 when unreadable
    QDateTime timestamp;

    // From `procSelf` ("/proc/self"); nothing when the process's CPU times
    // cannot be read.
    static std::optional<EnergyStats> read(
        const QDateTime& now, const QString& procSelf = QStringLiteral("/proc/self"));
};

// Which encoder the latest opened recording writer uses, as the writers
// report it to the energy monitor.
struct ActiveRecordingCodec {
    std::optional<QString> codec;
    double sampleRate = 0;
    int channels = 0;

    static ActiveRecordingCodec current();
    static void set(const ActiveRecordingCodec& value);
};

// Records what the application costs the machine and what it does at that
// moment as structured remote-log entries: at launch, around meeting
// recordings and every 600 s. A periodic snapshot above the CPU limit of the
// current activity logs a warning and asks for a hot main-thread stack
// report, at most once every 30 minutes. Main thread; the counters may be fed
// from any thread.
class EnergyMonitor : public QObject {
    Q_OBJECT
public:
    enum class Mode { idle, dictation, meetingRecording, meetingFinalizing };

    struct PoolCounts {
        int live = 0;
        int leased = 0;
        int warming = 0;
    };

    // One window as the summary describes it.
    struct WindowInfo {
        QString className;
        int level = 0; // 3 when kept on top
        bool visible = false;
        bool exposed = false;
        bool key = false;
    };

    struct Services {
        Clock* clock = nullptr; // system when null
        RemoteLogSink log; // the shared remote logger when empty
        std::function<std::optional<EnergyStats>()> readStats;
        // Thread CPU use since the previous snapshot.
        std::function<ProcessCPUDiagnostics::ThreadCPUDiagnostics()> cpu;
        std::function<bool()> isAppActive;
        std::function<bool()> isMicrophoneRecording;
        std::function<PoolCounts()> editorPool;
        std::function<QList<WindowInfo>()> windows;
        std::function<ProcessPowerState()> powerState;
        std::function<int()> takeMaxStreak;
        std::function<bool()> samplerRegistered;
        // One sampling run of the hot-stack report.
        std::function<MainThreadSampler::SampleRun()> sampleMainThread;
        // The report samples on its own thread "cv.diag.sampler"; false runs it inline.
        bool samplerThread = true;
    };

    // The readings of other parts' shared instances that a monitor without its
    // own services takes, asked at each snapshot. The application sets them at
    // start-up; unset: the microphone is not recording and there is no pool.
    struct SharedReadings {
        std::function<bool()> isMicrophoneRecording;
        std::function<PoolCounts()> editorPool;
    };
    static void setSharedReadings(SharedReadings readings);

    EnergyMonitor();
    explicit EnergyMonitor(Services services, QObject* parent = nullptr);
    ~EnergyMonitor() override;
    static EnergyMonitor& shared();

    void mark(const QString& event, const RemoteLogger::Metadata& extra = {});
    void startPeriodicSampling(int intervalSeconds, int leewaySeconds);

    // Starts a hot main-thread stack report unless one started in the last 30 minutes.
    void requestHotStackReport(Mode mode, double cpuTotal);
    // Samples the main thread and logs the report; on the sampler thread.
    void reportHotStack(const QString& mode, const QString& cpu);

    bool isMeetingRecording() const { return m_isMeetingRecording; }

    static QString modeText(Mode mode);
    static double cpuLimit(Mode mode, bool appActive);
    // "<all>w:" and the first 10 visible windows, cut to 400 characters.
    static QString windowSummary(const QList<WindowInfo>& windows);
    // The application's top-level windows.
    static QList<WindowInfo> applicationWindows();
    static QString phaseMix(const QMap<MainThreadSampler::SamplePhase, int>& counts);

    static void finalizationStarted();
    static void finalizationEnded();
    static int finalizationCount();
    static void setRecordingFormat(const QString& codec, double sampleRate, int channels);
    static void clearRecordingFormat();
    static void sharePickerOpened();
    static int sharePickerCount();

private:
    void schedulePeriodic(qint64 intervalMs);

    Services m_services;
    Clock& m_clock;
    ProcessCPUDiagnostics m_cpu;
    std::optional<EnergyStats> m_lastSnapshot;
    bool m_isMeetingRecording = false;
    bool m_periodic = false;
    std::optional<qint64> m_lastHotStackReportMs;
    QObject* m_samplerWorker = nullptr; // owned by the host
    std::unique_ptr<WorkerHost> m_samplerHost;
};

} // namespace corvane
