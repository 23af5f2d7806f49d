#pragma once

#include "app/dictation/Pasteboard.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>

namespace corvane {

// Puts a finished recording on the clipboard for pasting elsewhere: its file
// reference for file managers and, for a GIF of at most 16 MiB, the picture.
class ScreenRecordingClipboard {
public:
    class CopyError : public std::exception {
    public:
        enum class Case { recordingUnavailable, clipboardUnavailable };
        explicit CopyError(Case value) : m_case(value) {}
        Case value() const { return m_case; }
        const char* key() const;
        QString errorDescription() const;
        const char* what() const noexcept override;
        bool operator==(const CopyError& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    static constexpr qint64 maximumGIFDataBytes = 16 * 1024 * 1024;
    // How long the clipboard's present owner may take to hand over what it
    // holds, so it can be put back if ours is refused.
    static constexpr int previousContentsDeadlineMs = 1000;

    // Throws CopyError. On a refusal the previous contents go back.
    static QCoro::Task<void> copy(QUrl url, Pasteboard& pasteboard);

    // The formats standing in for the file-URL and the path-list types.
    static PasteboardItem itemFor(const QUrl& url, const QByteArray& gifData);
};

} // namespace corvane
