#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvane {

// The journal store's own checks: its lock, its root, and the documents it
// reads and writes.
class RealtimeJournalError : public std::exception {
public:
    enum class Case { lockUnavailable, invalidRoot, oversizedDocument, unsupportedSchema, recordingMismatch };

    static RealtimeJournalError lockUnavailable(qint32 errorNumber) { return { Case::lockUnavailable, errorNumber }; }
    static RealtimeJournalError invalidRoot() { return { Case::invalidRoot, 0 }; }
    static RealtimeJournalError oversizedDocument() { return { Case::oversizedDocument, 0 }; }
    static RealtimeJournalError unsupportedSchema() { return { Case::unsupportedSchema, 0 }; }
    static RealtimeJournalError recordingMismatch() { return { Case::recordingMismatch, 0 }; }

    Case kind() const { return m_case; }
    // The failing system call's errno, for `lockUnavailable`; 0 otherwise.
    qint32 errorNumber() const { return m_errorNumber; }
    const char* what() const noexcept override { return m_what.constData(); }
    friend bool operator==(const RealtimeJournalError& a, const RealtimeJournalError& b)
    {
        return a.m_case == b.m_case && a.m_errorNumber == b.m_errorNumber;
    }

private:
    RealtimeJournalError(Case c, qint32 errorNumber);

    Case m_case;
    qint32 m_errorNumber;
    QByteArray m_what;
};

} // namespace corvane
