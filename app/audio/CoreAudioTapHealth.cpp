// The recording's health every 30 s (CPU, memory, IO rate, writers, disk
// space), the output-volume guard and the check of a finished file's length.
#include "app/audio/CoreAudioTapManager.h"
#include "app/diagnostics/AppLogs.h"
#include "core/util/TextValues.h"

#include <QFileInfo>

#include <cmath>

namespace corvane {

namespace {

// QString::asprintf formats in the C locale, so the decimal sign stays a point whatever language
// the user runs: 12.34 becomes "12.3".
QString oneDecimal(double value) { return QString::asprintf("%.1f", value); }
QString threeDecimals(double value) { return QString::asprintf("%.3f", value); }

// Condenses one writer's counters into a phrase for the local log lines. A health record without a
// timing snapshot reads "busy", one whose window saw no calls reads "idle".
QString writerSummary(const CaptureRecordingManager::WriterHealth& writer)
{
    if (!writer.timing)
        return QStringLiteral("busy");
    const auto& t = *writer.timing;
    // Returning here also keeps the frames-per-call division below away from zero. With 48000
    // frames in 100 calls that figure is 480.
    if (t.calls == 0)
        return QStringLiteral("idle");
    QString text = QString::asprintf("%.0fs %lld calls, %.0f fr/call, avg %.3fms, max %.3fms, slow %lld, err %lld",
        t.windowSeconds, static_cast<long long>(t.calls), double(t.frames) / double(t.calls), t.averageWriteMs,
        t.maxWriteMs, static_cast<long long>(t.slowWrites), static_cast<long long>(t.errors));
    // The last error is named only if this window counted errors, so a code left over without a
    // count does not show up.
    if (t.errors > 0 && t.lastError)
        text += QStringLiteral(", last ") + CoreAudioTapManager::osStatusDescription(*t.lastError);
    return text;
}

} // namespace

// Starts the health ticks afresh. A timer still pending is cancelled first, otherwise two chains
// would run side by side and both would move the callback baseline. A handle of 0 means that no
// tick is scheduled.
void CoreAudioTapManager::startCPUMonitor()
{
    if (m_cpuMonitorTimer)
        m_clock.cancel(std::exchange(m_cpuMonitorTimer, 0));
    // The baseline is taken now, so the first tick counts just the callbacks that arrive after
    // this point.
    m_cpuMonitorLastCallbackCount = m_callbackCount.load();
    scheduleHealthTick();
}

void CoreAudioTapManager::scheduleHealthTick()
{
    // The next tick is in place before this one runs, so a tick that ends
    // the recording also ends the monitor.
    m_cpuMonitorTimer = m_clock.schedule(30000, this, [this] {
        // This timer has fired, so its handle is dropped before scheduleHealthTick() stores the
        // new one. If the tick leads to stopMonitoringTimers(), that call finds the new handle and
        // cancels it.
        m_cpuMonitorTimer = 0;
        scheduleHealthTick();
        recordingHealthTick();
    });
}

// Takes one sample of the recording's state, logs it, and reports the free disk space last,
// because the status handler may act on the recording. Probes that the environment leaves unset
// are skipped or replaced by a default.
void CoreAudioTapManager::recordingHealthTick()
{
    // The chain of ticks keeps going while nothing is recorded; such a tick does no sampling and
    // leaves the callback baseline as it was.
    if (!m_isRecording)
        return;
    const ProcessCPUDiagnostics::ThreadCPUDiagnostics cpu
        = m_env.sampleCPU ? m_env.sampleCPU() : ProcessCPUDiagnostics::ThreadCPUDiagnostics {};
    // A memory figure of -1 means that it could not be measured; it is logged as it is.
    const qint64 memoryMB = m_env.residentMemoryMB ? m_env.residentMemoryMB() : -1;
    const qint64 callbacks = m_callbackCount.load();
    // The divisor is the scheduled interval, not the measured time, so it has to change together
    // with the 30000 ms in scheduleHealthTick(). With 2820 callbacks since the last tick the rate
    // is 94.0 per second.
    const double ioPerSecond = double(callbacks - m_cpuMonitorLastCallbackCount) / 30.0;
    m_cpuMonitorLastCallbackCount = callbacks;
    // A buffer size of 0 in the logs tells that no system stream was present at this tick.
    const unsigned bufferFrames = m_systemStream ? unsigned(m_bufferFrameSize) : 0u;
    CaptureRecordingManager::WriterHealth systemWriter;
    CaptureRecordingManager::WriterHealth micWriter;
    if (m_recordingManager) {
        systemWriter = m_recordingManager->systemWriterHealth();
        micWriter = m_recordingManager->micWriterHealth();
    }
    const QString systemSummary = writerSummary(systemWriter);
    const QString micSummary = writerSummary(micWriter);
    // Whole seconds since the recording began, or 0 while no start time is set, which also keeps
    // the five-minute report below from firing.
    const qint64 duration = m_recordingStartTime ? m_recordingStartTime->secsTo(m_clock.now()) : 0;

    // The limit is exclusive: exactly 80 still goes to the debug line. Above it the same figures
    // go both to the local log and to the remote log.
    if (cpu.totalCPU > 80) {
        RemoteLogger::Metadata metadata {
            { QStringLiteral("event_type"), QStringLiteral("high_cpu_during_recording") },
            { QStringLiteral("cpu_total_percent"), oneDecimal(cpu.totalCPU) },
            { QStringLiteral("cpu_top_thread_percent"), oneDecimal(cpu.topThreadCPU) },
            { QStringLiteral("cpu_top_is_main"), boolText(cpu.topThreadIsMain) },
            { QStringLiteral("cpu_top3"), cpu.top3Description },
            { QStringLiteral("cpu_top3_names"), cpu.top3WithNames },
            { QStringLiteral("thread_count"), QString::number(cpu.threadCount) },
            { QStringLiteral("memory_mb"), QString::number(memoryMB) },
            { QStringLiteral("io_callbacks_per_sec"), oneDecimal(ioPerSecond) },
            { QStringLiteral("buffer_frame_size"), QString::number(bufferFrames) },
            { QStringLiteral("recording_duration_s"), QString::number(duration) },
            { QStringLiteral("include_microphone"), boolText(m_includeMicrophone) },
            { QStringLiteral("codec_system"), systemWriter.exists ? systemWriter.codecType : QStringLiteral("nil") },
            { QStringLiteral("codec_mic"), micWriter.exists ? micWriter.codecType : QStringLiteral("nil") },
        };
        // The prefix keeps the two writers' keys apart, as in writer_system_calls and
        // writer_mic_calls.
        addWriterTimingMetadata(metadata, QStringLiteral("writer_system"), systemWriter.timing);
        addWriterTimingMetadata(metadata, QStringLiteral("writer_mic"), micWriter.timing);
        qCCritical(AppLogs::audio(),
            "HIGH CPU during recording: %s%% total, top thread: %s%% (main: %d), top3: %s, threads: %ld, memory: "
            "%ldMB, IO callbacks/s: %s, buffer: %u, duration: %lds, include_mic: %d, sys_writer: %s, mic_writer: %s",
            qUtf8Printable(oneDecimal(cpu.totalCPU)), qUtf8Printable(oneDecimal(cpu.topThreadCPU)),
            int(cpu.topThreadIsMain), qUtf8Printable(cpu.top3WithNames), long(cpu.threadCount), long(memoryMB),
            qUtf8Printable(oneDecimal(ioPerSecond)), bufferFrames, long(duration), int(m_includeMicrophone),
            qUtf8Printable(systemSummary), qUtf8Printable(micSummary));
        m_env.remote.write(
            QStringLiteral("High CPU during recording: ") + oneDecimal(cpu.totalCPU) + QStringLiteral("%"),
            RemoteLogger::Level::warning, RemoteLogger::Category::audio, metadata);
    } else {
        qCDebug(AppLogs::audio(),
            "CPU during recording: %s%%, top: %s%%, IO: %s/s, mem: %ldMB, sys_writer: %s, mic_writer: %s",
            qUtf8Printable(oneDecimal(cpu.totalCPU)), qUtf8Printable(oneDecimal(cpu.topThreadCPU)),
            qUtf8Printable(oneDecimal(ioPerSecond)), long(memoryMB), qUtf8Printable(systemSummary),
            qUtf8Printable(micSummary));
    }

    // The first tick of every five minutes.
    if (callbacks >= 1 && duration >= 1 && duration % 300 < 30) {
        // Since ticks come 30 s apart, a remainder below 30 picks about one in ten: a duration of
        // 300 gives 0 and is reported, 330 gives 30 and is not.
        m_env.remote.write(QStringLiteral("Recording memory"), RemoteLogger::Level::info, RemoteLogger::Category::audio,
            { { QStringLiteral("memory_mb"), QString::number(memoryMB) },
                { QStringLiteral("recording_duration_s"), QString::number(duration) },
                { QStringLiteral("cpu_total_percent"), oneDecimal(cpu.totalCPU) },
                { QStringLiteral("thread_count"), QString::number(cpu.threadCount) } });
    }

    const std::optional<qint64> freeBytes
        = m_env.availableRecordingSpace ? m_env.availableRecordingSpace() : std::nullopt;
    // An unknown amount of free space is not treated as a full disk; the check is skipped until
    // the next tick.
    if (!freeBytes)
        return;
    // The monitor decides whether this reading is worth a report; without a returned status
    // nothing is logged and no handler runs.
    if (const std::optional<DiskSpaceStatus> status = m_diskSpaceMonitor.evaluate(*freeBytes))
        reportDiskSpace(*status, duration);
}

// The direct route for a write that has already failed for lack of space. It does not wait for the
// next health tick and does not ask the monitor's evaluate(), but goes straight to a critical
// report.
void CoreAudioTapManager::handleWriterOutOfSpace()
{
    // A notice that arrives after the recording has ended is dropped, so it cannot raise a
    // critical status for a recording that is over.
    if (!m_isRecording)
        return;
    // Brings the monitor's remembered severity in line with the critical status reported below,
    // since evaluate() was not involved.
    m_diskSpaceMonitor.lastSeverity = 2;
    // If the free space cannot be read, 0 is reported, which fits a disk that has just refused a
    // write.
    const qint64 free = m_env.availableRecordingSpace ? m_env.availableRecordingSpace().value_or(0) : 0;
    qCCritical(AppLogs::audio(), "A recording writer found the disk full — stopping the recording");
    reportDiskSpace(
        DiskSpaceStatus::critical(free), m_recordingStartTime ? m_recordingStartTime->secsTo(m_clock.now()) : 0);
}

// Shared end of both disk-space routes: the remote log first, then the handler. Acting on the
// status is left to onDiskSpaceStatusChanged.
void CoreAudioTapManager::reportDiskSpace(const DiskSpaceStatus& status, qint64 duration)
{
    // A status of ok is not logged but still reaches the handler below, so it can learn that space
    // is back. Of the rest, whatever is not critical is logged as low. The free space is given in
    // decimal megabytes: 1,500,000,000 bytes become 1500.
    if (status.kind != DiskSpaceStatus::Kind::ok) {
        const bool critical = status.kind == DiskSpaceStatus::Kind::critical;
        m_env.remote.write(critical ? QStringLiteral("Recording disk space critical — auto-stopping")
                                    : QStringLiteral("Recording disk space low"),
            RemoteLogger::Level::warning, RemoteLogger::Category::audio,
            { { QStringLiteral("event_type"), QStringLiteral("recording_disk_space") },
                { QStringLiteral("severity"), critical ? QStringLiteral("critical") : QStringLiteral("low") },
                { QStringLiteral("free_mb"), QString::number(status.freeBytes / 1'000'000) },
                { QStringLiteral("recording_duration_s"), QString::number(duration) } });
    }
    if (onDiskSpaceStatusChanged)
        onDiskSpaceStatusChanged(status);
}

void CoreAudioTapManager::addWriterTimingMetadata(RemoteLogger::Metadata& metadata, const QString& prefix,
    const std::optional<CompressedAudioWriter::WriteTimingSnapshot>& snapshot)
{
    // Without a snapshot the state key is the sole one written, so a reader must not expect the
    // counters to be there. An idle writer, by contrast, gets the full set.
    if (!snapshot) {
        metadata.insert(prefix + QStringLiteral("_state"), QStringLiteral("busy"));
        return;
    }
    const auto& t = *snapshot;
    metadata.insert(
        prefix + QStringLiteral("_state"), t.calls == 0 ? QStringLiteral("idle") : QStringLiteral("active"));
    metadata.insert(prefix + QStringLiteral("_window_s"), oneDecimal(t.windowSeconds));
    metadata.insert(prefix + QStringLiteral("_calls"), QString::number(t.calls));
    metadata.insert(prefix + QStringLiteral("_frames"), QString::number(t.frames));
    metadata.insert(prefix + QStringLiteral("_avg_ms"), threeDecimals(t.averageWriteMs));
    metadata.insert(prefix + QStringLiteral("_max_ms"), threeDecimals(t.maxWriteMs));
    metadata.insert(prefix + QStringLiteral("_slow_writes"), QString::number(t.slowWrites));
    metadata.insert(prefix + QStringLiteral("_errors"), QString::number(t.errors));
    // Frames handed to the writer less frames in the file: 48000 submitted and 47104 in the file
    // give 896.
    metadata.insert(prefix + QStringLiteral("_buffer_delta"), QString::number(t.submittedFrames - t.fileFrames));
    if (t.errors > 0 && t.lastError)
        metadata.insert(prefix + QStringLiteral("_last_error"), QString::number(*t.lastError));
}

// ---- Output volume ---------------------------------------------------------------

void CoreAudioTapManager::saveSystemVolume()
{
    // An unreadable volume overwrites an earlier saved one with nothing, so restoreSystemVolume()
    // then leaves the output alone instead of applying an old value.
    m_savedVolume = m_audio.currentOutputVolume();
    if (m_savedVolume)
        qCInfo(AppLogs::audio(), "Saved system volume: %ld%%", long(*m_savedVolume * 100));
}

void CoreAudioTapManager::restoreSystemVolume()
{
    if (!m_savedVolume)
        return;
    const std::optional<float> current = m_audio.currentOutputVolume();
    // Differences up to 0.01 count as unchanged, which spares a needless write to the sound
    // server. With 0.50 saved, a current 0.505 is left alone and 0.60 is set back.
    if (!current || std::fabs(*current - *m_savedVolume) <= 0.01f)
        return;
    m_audio.setOutputVolume(*m_savedVolume);
    qCInfo(AppLogs::audio(), "Restored volume: %ld%% → %ld%%", long(*current * 100), long(*m_savedVolume * 100));
}

// ---- Finished files ---------------------------------------------------------------

double CoreAudioTapManager::verifyFinalDuration(const QString& path, const QString& label, double expected)
{
    const QString file = QFileInfo(path).fileName();
    const std::optional<double> actual = m_env.fileDuration ? m_env.fileDuration(path) : std::nullopt;
    // An unreadable file does not fail the recording: the problem is logged and the caller goes on
    // with the expected length.
    if (!actual) {
        qCCritical(AppLogs::audio(), "%s: final duration unreadable for %s; keeping expected %ss",
            qUtf8Printable(label), qUtf8Printable(file), qUtf8Printable(threeDecimals(expected)));
        m_env.remote.write(QStringLiteral("Final recording duration unreadable"), RemoteLogger::Level::warning,
            RemoteLogger::Category::audio,
            { { QStringLiteral("stage"), label }, { QStringLiteral("file"), file },
                { QStringLiteral("expected_duration"), threeDecimals(expected) } });
        return expected;
    }
    const double delta = *actual - expected;
    qCInfo(AppLogs::audio(), "%s: final duration expected=%ss actual=%ss delta=%ss file=%s", qUtf8Printable(label),
        qUtf8Printable(threeDecimals(expected)), qUtf8Printable(threeDecimals(*actual)),
        qUtf8Printable(threeDecimals(delta)), qUtf8Printable(file));
    // Up to one second either way the expected value is kept; beyond that the file's own length
    // wins. For an expected 60.0 s, a file of 60.8 s returns 60.0, while one of 58.5 s is reported
    // with a delta of -1.5 and returns 58.5.
    if (std::fabs(delta) <= 1.0)
        return expected;
    m_env.remote.write(QStringLiteral("Final recording duration mismatch"), RemoteLogger::Level::warning,
        RemoteLogger::Category::audio,
        { { QStringLiteral("stage"), label }, { QStringLiteral("file"), file },
            { QStringLiteral("expected_duration"), threeDecimals(expected) },
            { QStringLiteral("actual_duration"), threeDecimals(*actual) },
            { QStringLiteral("delta"), threeDecimals(delta) } });
    return *actual;
}

QString CoreAudioTapManager::osStatusDescription(int status)
{
    // Packs four characters into an int, first character highest, at compile time so that the
    // results can serve as case labels: "stop" becomes 0x73746F70. Going through quint8 keeps a
    // negative char from spreading its sign into the higher bytes.
    constexpr auto fourCC = [](const char(&code)[5]) {
        return int((quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
            | quint32(quint8(code[3])));
    };
    switch (status) {
    case 0:
        return QStringLiteral("No error");
    case fourCC("stop"):
        return QStringLiteral("Hardware not running");
    case fourCC("!siz"):
        return QStringLiteral("Bad property size");
    case fourCC("who?"):
        return QStringLiteral("Unknown property");
    case fourCC("!dat"):
        return QStringLiteral("Unsupported format");
    case fourCC("nope"):
        return QStringLiteral("Illegal operation");
    case fourCC("what"):
        return QStringLiteral("Unspecified error");
    case fourCC("!hog"):
        return QStringLiteral("Permissions error - check System Audio Recording permission");
    default:
        break;
    }
    // The sound server's own codes are small positive numbers.
    if (const std::optional<QString> server = soundServerErrorText(status))
        return QStringLiteral("Error %1 (%2)").arg(status).arg(*server);
    // Any other code is shown both as a number and as its four bytes read as characters, highest
    // first, the reverse of fourCC. The unsigned copy keeps the shifts free of sign bits.
    const quint32 bytes = quint32(status);
    QString chars;
    for (int shift = 24; shift >= 0; shift -= 8)
        chars += QChar(ushort((bytes >> shift) & 0xFF));
    return QStringLiteral("Error %1 ('%2')").arg(status).arg(chars);
}

} // namespace corvane
