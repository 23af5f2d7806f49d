/*
 * Builds the recording errors with their localized texts and decides when two recording states
 * count as equal. Each factory passes its kind and details to one private constructor, which
 * renders the text once for what(). Equality first compares the variant case and then, where the
 * case carries a note or a session, only its id.
 */
#include "app/recording/RecordingState.h"

#include "core/model/Note.h"
#include "core/util/Localized.h"

namespace corvane {

RecordingError::RecordingError(Kind kind, QString first, QString second, double duration, double minimum)
    : m_kind(kind)
    , m_first(std::move(first))
    , m_second(std::move(second))
    , m_duration(duration)
    , m_minimum(minimum)
{
    // Rendered in the body, when all the fields that localizedDescription() reads are set. Keeping
    // the bytes in the object lets what() return a pointer that lives as long as the error.
    m_what = localizedDescription().toUtf8();
}

RecordingError RecordingError::invalidStateTransition(const QString& from, const QString& to)
{
    return { Kind::invalidStateTransition, from, to };
}
RecordingError RecordingError::audioSetupFailed(const QString& underlying)
{
    return { Kind::audioSetupFailed, underlying };
}
RecordingError RecordingError::conversionFailed(const QString& underlying)
{
    return { Kind::conversionFailed, underlying };
}
RecordingError RecordingError::audioTooShort(double duration, double minimum)
{
    // The two unused text slots are filled with empty strings to reach the numeric parameters.
    return { Kind::audioTooShort, {}, {}, duration, minimum };
}
RecordingError RecordingError::fileSystemError(const QString& underlying)
{
    return { Kind::fileSystemError, underlying };
}
RecordingError RecordingError::alreadyRecording() { return { Kind::alreadyRecording }; }
RecordingError RecordingError::notRecording() { return { Kind::notRecording }; }
RecordingError RecordingError::permissionDenied() { return { Kind::permissionDenied }; }
RecordingError RecordingError::noAudioData() { return { Kind::noAudioData }; }

QString RecordingError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::invalidStateTransition:
        return localized("Invalid transition from ") + m_first + localized(" to ") + m_second;
    case Kind::audioSetupFailed:
        return localized("Audio setup failed: ") + m_first;
    case Kind::conversionFailed:
        return localized("Audio conversion failed: ") + m_first;
    case Kind::audioTooShort:
        // The duration keeps one decimal while the minimum is cut to whole seconds: 1.5 and 2.0
        // read as "1.5s" and "2" in the message.
        return localized("Recording too short (") + QString::asprintf("%.1f", m_duration) + localized("s). Minimum is ")
            + QString::number(qint64(m_minimum)) + localized(" seconds.");
    case Kind::fileSystemError:
        return localized("File system error: ") + m_first;
    case Kind::alreadyRecording:
        return localized("service.a_recording_is_already_in_progress", "A recording is already in progress");
    case Kind::notRecording:
        return localized("service.no_recording_in_progress", "No recording in progress");
    case Kind::permissionDenied:
        return localized("service.microphone_permission_denied", "Microphone permission denied");
    case Kind::noAudioData:
        return localized("service.no_audio_data_recorded", "No audio data was recorded");
    }
    // Reached only if m_kind holds a value outside the enum, since every case above returns.
    return {};
}

namespace {

// A missing note maps to the null id, so two Starting states without notes compare equal.
QUuid noteId(const std::shared_ptr<Note>& note) { return note ? note->id() : QUuid(); }

} // namespace

bool operator==(const RecordingState& a, const RecordingState& b)
{
    // Must come before the visit: with equal indexes, std::get below finds the same type in b and
    // cannot throw.
    if (a.m_value.index() != b.m_value.index())
        return false;
    // Two Processing states of one session are equal at progress 0.2 and 0.9, so a comparison does
    // not reveal progress. Complete, Failed and Idle match on the case alone.
    return std::visit(
        [&b](const auto& left) -> bool {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b.m_value);
            if constexpr (std::is_same_v<T, RecordingState::Starting>)
                return noteId(left.note) == noteId(right.note);
            else if constexpr (
                std::is_same_v<T,
                    RecordingState::
                        Recording> || std::is_same_v<T, RecordingState::Stopping> || std::is_same_v<T, RecordingState::Processing>)
                return left.session.id == right.session.id;
            else
                return true;
        },
        a.m_value);
}

} // namespace corvane
