/*
 * Checks a recording file, builds its clipboard formats and writes them, putting the earlier
 * contents back if the write is refused. The file is checked and read before the clipboard is
 * touched, so a missing recording leaves the clipboard as it was. The snapshot has to be awaited
 * before the first clear, which would otherwise discard what is to be restored.
 */
#include "app/screen-recording/ScreenRecordingClipboard.h"

#include "core/util/LocalizedText.h"

#include <QFile>
#include <QFileInfo>

namespace corvane {

namespace {

using Case = ScreenRecordingClipboard::CopyError::Case;

struct CopyText {
    const char* key;
    const char* english;
};

CopyText textOf(Case value)
{
    if (value == Case::recordingUnavailable)
        return {"screen_recording.file_unavailable", "The recording file is no longer available."};
    return {"screen_recording.clipboard_failed", "The recording could not be copied to the clipboard."};
}

} // namespace

const char* ScreenRecordingClipboard::CopyError::key() const { return textOf(m_case).key; }

QString ScreenRecordingClipboard::CopyError::errorDescription() const
{
    const CopyText text = textOf(m_case);
    return localizedKey(text.key, text.english);
}

const char* ScreenRecordingClipboard::CopyError::what() const noexcept { return textOf(m_case).english; }

PasteboardItem ScreenRecordingClipboard::itemFor(const QUrl& url, const QByteArray& gifData)
{
    const QByteArray reference = url.toEncoded();
    PasteboardItem item;
    item.insert(QStringLiteral("text/uri-list"), reference + "\r\n");
    // What GNOME's and most other file managers paste as a copied file.
    item.insert(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + reference);
    if (!gifData.isEmpty())
        item.insert(QStringLiteral("image/gif"), gifData);
    return item;
}

// The pasteboard is held by reference across the await, so it must outlive the returned task.
QCoro::Task<void> ScreenRecordingClipboard::copy(QUrl url, Pasteboard& pasteboard)
{
    const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
    const QString extension = info.suffix().toLower();
    if (!url.isLocalFile() || (extension != QLatin1String("mp4") && extension != QLatin1String("gif"))
        || !info.isFile() || info.size() <= 0)
        throw CopyError(Case::recordingUnavailable);

    QByteArray gifData;
    // The limit is inclusive: a GIF of exactly 16777216 bytes is read, one byte more gives the
    // reference alone.
    if (extension == QLatin1String("gif") && info.size() <= maximumGIFDataBytes) {
        // Read, not mapped: a file cut short under a mapping kills the reader.
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            gifData = file.readAll();
        if (gifData.size() != info.size())
            gifData.clear(); // unreadable: the reference alone
    }
    const PasteboardItem item = itemFor(url, gifData);

    // Nothing when the owner did not answer in time: then nothing can go back.
    const std::optional<QList<PasteboardItem>> previous = co_await pasteboard.snapshot(previousContentsDeadlineMs);

    pasteboard.clear();
    if (pasteboard.write({item}))
        co_return;
    // Clears again so that nothing of the refused write is left beside the restored items. The
    // error is thrown whether or not there was something to restore.
    pasteboard.clear();
    if (previous && !previous->isEmpty())
        pasteboard.write(*previous);
    throw CopyError(Case::clipboardUnavailable);
}

} // namespace corvane
