/*
 * Declares the data of a recording's life cycle: a session, its result, an error with a
 * displayable text, and a state that is one of seven variant cases. The session travels inside the
 * Recording, Stopping and Processing states, while Complete carries a result and Failed an error.
 * The QObject classes nest by value, the service holding a coordinator that holds a state machine
 * with the current state. They declare fields but no behaviour of their own.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class Note;

// The older, smaller recording stack. Nothing creates these objects or calls
// them: recordings go through the audio recording coordinator. Only their
// shapes, the equality of states and the error texts are kept.

struct RecordingSession {
    // Identifies the session when states are compared; the other fields take no part in that.
    QUuid id;
    std::shared_ptr<Note> note;
    QDateTime startTime;
    QString language;
};

struct RecordingResult {
    // Repeats the id of the session, as the result does not hold the session itself.
    QUuid sessionId;
    QString fileURL;
    double duration = 0;
    std::shared_ptr<Note> note;
    QString language;
};

// Made only through the static factories, which fill just the details that their kind uses in its
// text.
class RecordingError : public std::exception {
public:
    enum class Kind {
        invalidStateTransition,
        audioSetupFailed,
        conversionFailed,
        audioTooShort,
        fileSystemError,
        alreadyRecording,
        notRecording,
        permissionDenied,
        noAudioData
    };

    static RecordingError invalidStateTransition(const QString& from, const QString& to);
    // `underlying` is the description of the error that caused it.
    static RecordingError audioSetupFailed(const QString& underlying);
    static RecordingError conversionFailed(const QString& underlying);
    static RecordingError audioTooShort(double duration, double minimum);
    static RecordingError fileSystemError(const QString& underlying);
    static RecordingError alreadyRecording();
    static RecordingError notRecording();
    static RecordingError permissionDenied();
    static RecordingError noAudioData();

    Kind kind() const { return m_kind; }
    QString localizedDescription() const;
    // The pointer stays valid as long as this error object. The text is fixed at construction,
    // whereas localizedDescription() builds it anew at each call.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    // Private, so that a kind cannot be combined with details that do not belong to it.
    RecordingError(Kind kind, QString first = {}, QString second = {}, double duration = 0, double minimum = 0);

    Kind m_kind;
    // For an invalid transition this is the state left and m_second the state aimed at; for the
    // failures with an underlying error it holds that error's description.
    QString m_first;
    QString m_second;
    double m_duration;
    double m_minimum;
    QByteArray m_what;
};

// Wraps the variant so that equality can go by identity instead of by every field.
class RecordingState {
public:
    // Carries a note rather than a session, so it is compared by the note's id.
    struct Starting {
        std::shared_ptr<Note> note;
    };
    struct Recording {
        RecordingSession session;
    };
    struct Stopping {
        RecordingSession session;
    };
    struct Processing {
        RecordingSession session;
        double progress = 0;
    };
    struct Complete {
        RecordingResult result;
    };
    // The error is shared, so copies of the state point to the same object.
    struct Failed {
        std::shared_ptr<RecordingError> error;
    };
    struct Idle { };
    using Value = std::variant<Starting, Recording, Stopping, Processing, Complete, Failed, Idle>;

    // Not explicit, so a Value converts to a state implicitly. The default has to name Idle,
    // because a default-constructed variant would take its first case, Starting.
    RecordingState(Value value = Idle {})
        : m_value(std::move(value))
    {
    }
    const Value& value() const { return m_value; }

    // Same case, and the same note or session; the results, errors and
    // progress are not compared.
    friend bool operator==(const RecordingState& a, const RecordingState& b);

private:
    Value m_value;
};

// The declared objects of the older stack; bare.
class RecordingStateMachine : public QObject {
    Q_OBJECT
public:
    RecordingState state;
};

class CoreAudioCapture : public QObject {
    Q_OBJECT
};

class RecordingCoordinator : public QObject {
    Q_OBJECT
public:
    // Held by value, so it is created and destroyed together with the coordinator.
    RecordingStateMachine stateMachine;
    QList<double> audioLevels;
    double recordingDuration = 0;
};

class RecordingService : public QObject {
    Q_OBJECT
public:
    bool isRecording = false;
    bool isProcessing = false;
    double recordingDuration = 0;
    QList<double> audioLevels;
    RecordingCoordinator coordinator;
};

// A declared detector of voice pauses in the two capture tracks; nothing
// creates or configures it.
class VoiceActivityDetector : public QObject {
    Q_OBJECT
public:
    // Every value starts at 0, so a Config holds no usable tuning until it is filled in.
    struct Config {
        double pauseDuration = 0;
        double minSegmentDuration = 0;
        float noiseFloorMultiplier = 0;
        float minimumThreshold = 0;
        float maximumThreshold = 0;
        double calibrationWindow = 0;
        double progressiveThreshold1 = 0;
        double progressiveThreshold2 = 0;
        double pauseDurationLevel2 = 0;
        double pauseDurationLevel3 = 0;
        double maxSegmentDuration = 0;
    };

    std::function<void(double)> onPauseDetected;
    Config config;
    QDateTime segmentStartTime;
    QDateTime lastVoiceActivityTime;
    int consecutiveSilentChecks = 0;
    bool isInPause = false;
    bool hasFiredPause = false;
    QMutex lock;
    // Level, buffer time, history, history index and noise floor exist once per track; the
    // threshold, the calibration flag and the pause state are shared by both.
    float lastSystemRMS = 0;
    float lastMicRMS = 0;
    QDateTime lastSystemBufferTime;
    QDateTime lastMicBufferTime;
    QList<float> systemRMSHistory;
    QList<float> micRMSHistory;
    int systemHistoryIndex = 0;
    int micHistoryIndex = 0;
    static constexpr int maxHistorySize = 50;
    static constexpr int sampleSize = 10;
    int sampleUpdateCounter = 0;
    static constexpr int sampleUpdateInterval = 10;
    float systemNoiseFloor = 0;
    float micNoiseFloor = 0;
    float adaptiveThreshold = 0;
    bool isCalibrated = false;
    static constexpr int minCalibrationSamples = 20;
    int vadProcessCounter = 0;
    static constexpr int vadProcessInterval = 5;
    QDateTime lastDebugLogTime;
    static constexpr double debugLogInterval = 5.0;
};

} // namespace corvane
