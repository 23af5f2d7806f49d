#pragma once

#include <QString>

#include <exception>

namespace corvane {

// The flow found no screen to select on, or the chosen area no longer fits one.
class ScreenRecordingSelectionError : public std::exception {
public:
    enum class Case { noDisplay, invalidArea };

    explicit ScreenRecordingSelectionError(Case value)
        : m_case(value)
    {
    }

    Case value() const { return m_case; }
    const char* key() const;
    const char* englishText() const;
    QString errorDescription() const;
    const char* what() const noexcept override { return englishText(); }

private:
    Case m_case;
};

} // namespace corvane
