#pragma once

#include <QString>

#include <optional>

namespace corvane {

// What kind of trouble a failed transcription's message describes, with a
// short title and advice for the user. Made from the stored message alone.
class TranscriptionFailureCategory {
public:
    enum class Kind { network, audio, server, other, noSpeech, cancelled };

    // The first rule that matches the lower-cased message decides; anything
    // unmatched is `other`.
    explicit TranscriptionFailureCategory(const QString& message);

    Kind kind() const { return m_kind; }
    // The message it was made from; empty for `noSpeech` and `cancelled`.
    const QString& message() const { return m_message; }
    QString title() const;
    QString explanation() const;

    friend bool operator==(const TranscriptionFailureCategory&, const TranscriptionFailureCategory&) = default;

private:
    Kind m_kind;
    QString m_message;
};

} // namespace corvane
