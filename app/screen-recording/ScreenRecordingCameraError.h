#pragma once

#include <QString>

#include <exception>

namespace corvane {

// Why the camera bubble could not start or stopped; the coordinator shows
// `errorDescription()`.
class ScreenRecordingCameraError : public std::exception {
public:
    enum class Case { permissionDenied, unavailable, interrupted, failed, invalidRegion };

    explicit ScreenRecordingCameraError(Case value) : m_case(value) {}

    Case value() const { return m_case; }
    const char* key() const;
    const char* englishText() const;
    QString errorDescription() const;
    const char* what() const noexcept override { return englishText(); }

    bool operator==(const ScreenRecordingCameraError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

} // namespace corvane
