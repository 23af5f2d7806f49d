/*
 * Relays the recorder's cut-short signal as the interface's own, so listeners need to know only
 * the interface object.
 */
#include "app/dictation/DictationMicrophone.h"

namespace corvane {

MicrophoneRecorderDictation::MicrophoneRecorderDictation(MicrophoneRecorder& recorder, QObject* parent)
    : DictationMicrophone(parent)
    , m_recorder(recorder)
{
    connect(&recorder, &MicrophoneRecorder::recordingCutShort, this, &DictationMicrophone::recordingCutShort);
}

} // namespace corvane
