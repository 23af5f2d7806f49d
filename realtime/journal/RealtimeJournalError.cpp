/*
 * Builds the text of a journal error once, at construction, so that what() can return a pointer
 * into the stored bytes without allocating.
 */
#include "realtime/journal/RealtimeJournalError.h"

namespace corvane {

RealtimeJournalError::RealtimeJournalError(Case c, qint32 errorNumber)
    : m_case(c)
    , m_errorNumber(errorNumber)
{
    switch (m_case) {
    case Case::lockUnavailable:
        // The number joins the text in this case alone: 11 reads "lockUnavailable(11)".
        m_what = "lockUnavailable(" + QByteArray::number(m_errorNumber) + ")";
        break;
    case Case::invalidRoot:
        m_what = "invalidRoot";
        break;
    case Case::oversizedDocument:
        m_what = "oversizedDocument";
        break;
    case Case::unsupportedSchema:
        m_what = "unsupportedSchema";
        break;
    case Case::recordingMismatch:
        m_what = "recordingMismatch";
        break;
    }
}

} // namespace corvane
