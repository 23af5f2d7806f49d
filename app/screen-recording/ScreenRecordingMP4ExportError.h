/*
 * An exception that carries only its case: the texts are looked up when asked for, and two errors
 * with the same case compare equal.
 */
#pragma once

#include <QString>

#include <exception>

namespace corvane {

// Why an MP4 export failed; the coordinator shows `errorDescription()`.
class ScreenRecordingMP4ExportError : public std::exception {
public:
    enum class Case { invalidInput, invalidEdit, outputExists, passthroughUnavailable, exportFailed };

    explicit ScreenRecordingMP4ExportError(Case value) : m_case(value) {}

    Case value() const { return m_case; }
    const char* key() const;
    const char* englishText() const;
    QString errorDescription() const;
    // English rather than localized: a pointer to a literal needs no `QString` or allocation,
    // which suits `noexcept`.
    const char* what() const noexcept override { return englishText(); }

    bool operator==(const ScreenRecordingMP4ExportError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace corvane
