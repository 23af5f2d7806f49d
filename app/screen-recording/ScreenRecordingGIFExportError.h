/*
 * Defines the exception a GIF export throws: it carries one Case, and its texts are derived from
 * that when asked.
 */
#pragma once

#include <QString>

#include <exception>

namespace corvane {

// Why a GIF export failed; the coordinator shows `errorDescription()`.
class ScreenRecordingGIFExportError : public std::exception {
public:
    enum class Case { invalidInput, invalidEdit, invalidFrameRate, outputExists, decodingFailed, encodingFailed };

    explicit ScreenRecordingGIFExportError(Case value) : m_case(value) {}

    Case value() const { return m_case; }
    const char* key() const;
    const char* englishText() const;
    QString errorDescription() const;
    // Can be noexcept because englishText picks a string literal and allocates nothing.
    const char* what() const noexcept override { return englishText(); }

    bool operator==(const ScreenRecordingGIFExportError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace corvane
