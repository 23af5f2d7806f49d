// The diagnostics: the input a recording prefers, and the report of the
// microphone and the recorder that is logged and shown.
#include "app/audio/MicrophoneRecorder.h"
#include "app/audio/MicrophoneRecorderInternals.h"

#include "core/async/Clock.h"
#include "core/util/TextValues.h"

#include <QLocale>
#include <QLoggingCategory>

namespace corvane {

// MARK: - Diagnostics

std::optional<AudioDeviceID> MicrophoneRecorder::preferredInputDeviceID()
{
    // No default input is the one case that gives no device; the paths below return either the
    // default or the built-in microphone.
    const auto input = m_audio.defaultInputDeviceID();
    if (!input)
        return std::nullopt;
    // An unknown output is different from one that is not Bluetooth, though both keep the default
    // input.
    const auto outputBluetooth = m_audio.isDefaultOutputBluetooth();
    if (!outputBluetooth)
        return input;
    // Both ends must be Bluetooth. Opening a headset's microphone usually moves it from A2DP to a
    // call profile with poorer sound, so the built-in microphone is used instead. Bluetooth
    // headphones with a USB microphone keep the USB microphone, and without a built-in one the
    // Bluetooth input stays.
    if (*outputBluetooth && m_audio.isBluetoothDevice(*input)) {
        if (const auto builtIn = m_audio.findBuiltInMicrophone()) {
            qCInfo(log(), "Bluetooth headphones detected - using built-in mic to preserve A2DP quality");
            return builtIn;
        }
    }
    return input;
}

namespace {

// One snapshot shared by the logged and the shown report, so both get their device facts in the
// same way. The initial values are what the reader sees when a lookup finds no device: a text such
// as None, and ID 0.
struct DiagnosticFacts {
    QString defaultName = QStringLiteral("None");
    AudioDeviceID defaultID = 0;
    bool defaultBluetooth = false;
    double defaultRate = 0;
    QString bestName = QStringLiteral("None");
    AudioDeviceID bestID = 0;
    QString builtInName = QStringLiteral("Not found");
    AudioDeviceID builtInID = 0;
    QString recordingName = QStringLiteral("None");
    AudioDeviceID recordingID = 0;
    // Has no initial text because gatherDiagnostics() fills it in each case.
    QString engine;
};

// Linux has no microphone permission to ask for.
const QString kPermission = QStringLiteral("✅ Authorized");

// Asks the audio system afresh on each call. The recorder is taken by non-const reference because
// preferredInputDeviceID() is not a const method.
DiagnosticFacts gatherDiagnostics(MicrophoneRecorder& recorder, AudioSystem& audio)
{
    DiagnosticFacts f;
    // Unknown stands for a device that exists but gives no name, as opposed to None for no device
    // at all.
    const auto nameOf
        = [&audio](AudioDeviceID id) { return audio.audioDeviceName(id).value_or(QStringLiteral("Unknown")); };
    if (const auto input = audio.defaultInputDeviceID()) {
        f.defaultName = nameOf(*input);
        f.defaultID = *input;
        f.defaultBluetooth = audio.isBluetoothDevice(*input);
        f.defaultRate = audio.nominalSampleRate(*input).value_or(0);
    }
    // This call applies the same choice as a recording would and can itself write a log line when
    // it picks the built-in microphone, so making a report may add that line to the log.
    if (const auto best = recorder.preferredInputDeviceID()) {
        f.bestName = nameOf(*best);
        f.bestID = *best;
    }
    if (const auto builtIn = audio.findBuiltInMicrophone()) {
        f.builtInName = nameOf(*builtIn);
        f.builtInID = *builtIn;
    }
    if (const auto recording = recorder.recordingInputDeviceID()) {
        f.recordingName = nameOf(*recording);
        f.recordingID = *recording;
    }
    // The engine's existence is tested first, because isEngineRunning() gives false both for a
    // stopped engine and for none.
    f.engine = !recorder.hasEngine() ? QStringLiteral("Not created")
        : recorder.isEngineRunning() ? QStringLiteral("Running")
                                     : QStringLiteral("Stopped");
    return f;
}

} // namespace

bool MicrophoneRecorder::isEngineRunning() const
{
    // The local copy keeps the engine alive between the null test and the query, even if the
    // recorder replaces it meanwhile.
    const auto engine = target().engine;
    return engine && engine->isRunning();
}

void MicrophoneRecorder::logMicrophoneDiagnostics()
{
    // Skips the device queries and the text building when info messages are turned off.
    if (!log().isInfoEnabled())
        return;
    const DiagnosticFacts f = gatherDiagnostics(*this, m_audio);
    // A line of fifty double box-drawing characters, used above and below the title and at the
    // end.
    const QString rule(50, QChar(0x2550));
    const auto flag = [](bool value) { return boolText(value); };
    // The empty first entry starts the block on a new line, below whatever prefix the log puts in
    // front. The recording flags are read straight from the members, not from the gathered facts.
    const QStringList lines {
        QString(),
        rule,
        QStringLiteral("🔍 MICROPHONE DIAGNOSTICS"),
        rule,
        QString(),
        QStringLiteral("📋 PERMISSION"),
        QStringLiteral("└─ Status: ") + kPermission,
        QString(),
        QStringLiteral("🎤 SYSTEM DEFAULT INPUT"),
        QStringLiteral("├─ Device: ") + f.defaultName,
        QStringLiteral("├─ ID: %1").arg(f.defaultID),
        QStringLiteral("├─ Bluetooth: ") + flag(f.defaultBluetooth),
        QStringLiteral("└─ Sample Rate: ") + QString::asprintf("%f", f.defaultRate) + QStringLiteral(" Hz"),
        QString(),
        QStringLiteral("🎯 BEST INPUT (our choice)"),
        QStringLiteral("├─ Device: ") + f.bestName,
        QStringLiteral("└─ ID: %1").arg(f.bestID),
        QString(),
        QStringLiteral("🏠 BUILT-IN MIC"),
        QStringLiteral("├─ Device: ") + f.builtInName,
        QStringLiteral("└─ ID: %1").arg(f.builtInID),
        QString(),
        QStringLiteral("📹 RECORDING STATE"),
        QStringLiteral("├─ Recording: ") + flag(m_isRecording),
        QStringLiteral("├─ Paused: ") + flag(m_isPaused),
        QStringLiteral("├─ Previewing: ") + flag(m_isPreviewing),
        QStringLiteral("├─ Transitioning: ") + flag(m_isTransitioning),
        QStringLiteral("├─ Needs Recreation: ") + flag(m_needsEngineRecreation),
        QStringLiteral("└─ Recording Device: %1 (ID: %2)").arg(f.recordingName).arg(f.recordingID),
        QString(),
        QStringLiteral("🔧 ENGINE STATE"),
        QStringLiteral("└─ ") + f.engine,
        QString(),
        rule,
    };
    // Logged as one message so that other threads' output cannot fall between its lines, and
    // passed through %s so that a percent sign in a device name is not read as a format.
    qCInfo(log(), "%s", qUtf8Printable(lines.join(u'\n')));
}

QString MicrophoneRecorder::microphoneDiagnosticsReport()
{
    const DiagnosticFacts f = gatherDiagnostics(*this, m_audio);
    // The date follows the default locale's short format in local time, as this text is meant to
    // be read by the user.
    QString r = QStringLiteral("🔍 MICROPHONE DIAGNOSTICS\nDate: ")
        + QLocale().toString(m_clock.now().toLocalTime(), QLocale::ShortFormat);
    r += QStringLiteral("\n\n📋 PERMISSION: ") + kPermission;
    r += QStringLiteral("\n\n🎤 SYSTEM DEFAULT INPUT\n• Device: ") + f.defaultName + QStringLiteral(" (ID: ")
        + QString::number(f.defaultID) + QStringLiteral(")\n• Bluetooth: ") + boolText(f.defaultBluetooth)
        + QStringLiteral("\n• Sample Rate: ") + shortestDecimal(f.defaultRate);
    r += QStringLiteral(" Hz\n\n🎯 BEST INPUT (app choice)\n• Device: ") + f.bestName + QStringLiteral(" (ID: ")
        + QString::number(f.bestID);
    r += QStringLiteral(")\n\n🏠 BUILT-IN MIC\n• Device: ") + f.builtInName + QStringLiteral(" (ID: ")
        + QString::number(f.builtInID);
    // Like the logged version, this part shows the members as they are now, so both methods belong
    // on the thread that changes them.
    r += QStringLiteral(")\n\n📹 RECORDING STATE\n• Recording: ") + boolText(m_isRecording)
        + QStringLiteral("\n• Paused: ") + boolText(m_isPaused) + QStringLiteral("\n• Previewing: ")
        + boolText(m_isPreviewing) + QStringLiteral("\n• Transitioning: ") + boolText(m_isTransitioning)
        + QStringLiteral("\n• Needs Recreation: ") + boolText(m_needsEngineRecreation);
    r += QStringLiteral("\n• Recording Device: ") + f.recordingName + QStringLiteral(" (ID: ")
        + QString::number(f.recordingID);
    // Closes the bracket opened before the recording device's ID; each section's opening text
    // finishes the line left open by the one before, so sections cannot be moved or removed on
    // their own.
    r += QStringLiteral(")\n\n🔧 ENGINE: ") + f.engine;
    return r;
}

} // namespace corvane
