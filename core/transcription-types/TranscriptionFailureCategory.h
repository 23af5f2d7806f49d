#pragma once

#include <QString>

#include <optional>

namespace corvane {

// What kind of trouble a failed transcription's message describes, with a
// short title and advice for the user. Made from the stored message alone.
class TranscriptionFailureCategory {
public:
    enum class Case { networkError, audioIssue, serverError, failed, noSpeechDetected, cancelled };

    // The first rule that matches the lower-cased message decides; anything
    // unmatched is `failed`.
    explicit TranscriptionFailureCategory(const QString& message);

    Case kind() const { return m_kind; }
    // The message it was made from; none for `noSpeechDetected` and `cancelled`.
    const std::optional<QString>& message() const { return m_message; }
    QString title() const;
    QString explanation() const;
    // The symbol every view of a failed transcription shows for this kind.
    QString iconName() const;

    friend bool operator==(const TranscriptionFailureCategory&, const TranscriptionFailureCategory&) = default;

private:
    Case m_kind;
    std::optional<QString> m_message;
};

} // namespace corvane
