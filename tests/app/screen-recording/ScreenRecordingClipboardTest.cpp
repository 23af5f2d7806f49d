/*
 * Checks what copying a recording puts on the clipboard, which files are refused, and that a
 * failed write leaves the earlier contents in place. Two tests run the copy against an in-memory
 * clipboard and turn a thrown error into a value to compare. The paste test needs two processes:
 * this test binary starts itself again to own the clipboard on a private X server, waits for the
 * child to report its copy, reads the clipboard from outside, and then closes the child's input to
 * end it.
 */
#include "app/dictation/QtPasteboard.h"
#include "app/screen-recording/ScreenRecordingClipboard.h"
#include "platform/x11/X11ClipboardReader.h"

#include "tests/support/RunTask.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace corvane::test {
namespace {

using CopyCase = ScreenRecordingClipboard::CopyError::Case;

// A clipboard that holds items as given and can refuse writes.
class FakePasteboard : public Pasteboard {
public:
    QList<PasteboardItem> held;
    bool refuses = false;
    // Counts refused attempts too, so zero proves that no write was even tried. It also serves as
    // the change count.
    int writes = 0;

    qint64 changeCount() const override { return writes; }
    QList<PasteboardItem> items() const override { return held; }
    std::optional<QString> string(const QString& type) const override
    {
        if (held.isEmpty() || !held[0].contains(type))
            return std::nullopt;
        return QString::fromUtf8(held[0].value(type));
    }
    void clear() override { held.clear(); }
    bool write(const QList<PasteboardItem>& items) override
    {
        ++writes;
        // Refuses just the single item that carries a file list. The earlier contents have no such
        // entry, so writing them back succeeds even while refuses is set, which is what lets the
        // restore be tested.
        if (refuses && items.size() == 1 && items[0].contains(QStringLiteral("text/uri-list")))
            return false;
        held = items;
        return true;
    }
};

QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size, char fill = 'G')
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, fill));
    return path;
}

// Runs the copy to its end and gives the error case, or nullopt on success. Other exception types
// pass through and fail the test.
std::optional<CopyCase> copyInto(FakePasteboard& pasteboard, const QUrl& url)
{
    try {
        runTask(ScreenRecordingClipboard::copy(url, pasteboard));
        return std::nullopt;
    } catch (const ScreenRecordingClipboard::CopyError& error) {
        return error.value();
    }
}

const PasteboardItem previousContents {
    {QStringLiteral("text/plain"), "notes"}, {QStringLiteral("text/html"), "<b>notes</b>"}};

TEST(ScreenRecordingClipboard, WhatIsCopiedAndWhatIsRefused)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder.mp4"));
    // 20 * 1024 * 1024 is 20971520 bytes, above the limit for picture data, while the next file
    // sits exactly on it. Together they show that the limit itself is still allowed.
    const QString big = makeFile(dir, QStringLiteral("big.gif"), 20 * 1024 * 1024);
    const QString limit = makeFile(dir, QStringLiteral("limit.gif"), ScreenRecordingClipboard::maximumGIFDataBytes);
    struct Case {
        const char* name;
        QUrl url;
        std::optional<CopyCase> error;
        bool hasGIF;
    };
    // hasGIF tells whether the bytes go along as a picture. The oversized GIF is no error: it is
    // still copied as a file, just without image/gif.
    const std::vector<Case> cases {
        {"upper-case MP4", QUrl::fromLocalFile(makeFile(dir, QStringLiteral("REC.MP4"), 100)), std::nullopt, false},
        {"upper-case GIF", QUrl::fromLocalFile(makeFile(dir, QStringLiteral("x.GIF"), 100)), std::nullopt, true},
        {"exactly 16 MiB", QUrl::fromLocalFile(limit), std::nullopt, true},
        {"20 MiB", QUrl::fromLocalFile(big), std::nullopt, false},
        {".mov", QUrl::fromLocalFile(makeFile(dir, QStringLiteral("a.mov"), 100)), CopyCase::recordingUnavailable, false},
        {"a folder named .mp4", QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder.mp4"))),
            CopyCase::recordingUnavailable, false},
        {"missing", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4"))), CopyCase::recordingUnavailable,
            false},
        {"empty", QUrl::fromLocalFile(makeFile(dir, QStringLiteral("empty.gif"), 0)), CopyCase::recordingUnavailable,
            false},
        {"web", QUrl(QStringLiteral("https://example.com/a.gif")), CopyCase::recordingUnavailable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePasteboard pasteboard;
        pasteboard.held = {previousContents};
        EXPECT_EQ(copyInto(pasteboard, c.url), c.error);
        if (c.error) {
            // A refused file must be found out before the clipboard is touched. Checking the
            // contents alone would miss a write followed by a restore.
            EXPECT_EQ(pasteboard.writes, 0);
            EXPECT_EQ(pasteboard.held, QList<PasteboardItem> {previousContents});
            continue;
        }
        ASSERT_EQ(pasteboard.held.size(), 1);
        const PasteboardItem& item = pasteboard.held[0];
        // The two file formats differ: the URI list ends its line with CR LF, while the GNOME form
        // starts with the word copy on its own line and has no line end after the URL.
        EXPECT_EQ(item.value(QStringLiteral("text/uri-list")), c.url.toEncoded() + "\r\n");
        EXPECT_EQ(item.value(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + c.url.toEncoded());
        EXPECT_EQ(item.contains(QStringLiteral("image/gif")), c.hasGIF);
        if (c.hasGIF) {
            QFile file(c.url.toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(item.value(QStringLiteral("image/gif")), file.readAll());
        }
        // Two file formats, plus the picture for a GIF within the limit. An exact count also
        // catches a leftover text/plain or text/html from the earlier contents.
        EXPECT_EQ(item.size(), c.hasGIF ? 3 : 2);
    }
}

TEST(ScreenRecordingClipboard, ARefusedWritePutsThePreviousContentsBack)
{
    QTemporaryDir dir;
    FakePasteboard pasteboard;
    pasteboard.held = {previousContents};
    pasteboard.refuses = true;
    // The GIF itself is valid at 10 bytes, so the error can only come from the refused write.
    EXPECT_EQ(copyInto(pasteboard, QUrl::fromLocalFile(makeFile(dir, QStringLiteral("a.gif"), 10))),
        CopyCase::clipboardUnavailable);
    EXPECT_EQ(pasteboard.held, QList<PasteboardItem> {previousContents});
    EXPECT_STREQ(ScreenRecordingClipboard::CopyError(CopyCase::clipboardUnavailable).key(),
        "screen_recording.clipboard_failed");
    EXPECT_STREQ(ScreenRecordingClipboard::CopyError(CopyCase::recordingUnavailable).key(),
        "screen_recording.file_unavailable");
}

// The owner's side, on a private X server: copies through the real
// clipboard and keeps serving it until told to stop.
TEST(ScreenRecordingClipboardChild, Run)
{
    // In a normal run of the whole suite the variable is unset and this test skips itself. The
    // paste test sets it to the file to copy.
    const QString path = qEnvironmentVariable("CORVANE_CLIPBOARD_CHILD_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs as a child process only";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QtPasteboard pasteboard;
    runTask(ScreenRecordingClipboard::copy(QUrl::fromLocalFile(path), pasteboard));
    // The parent waits for this exact line. Standard output to a pipe is buffered, so without the
    // flush the text could stay here while the parent waits.
    std::printf("copied\n");
    std::fflush(stdout);
    // An X11 selection is served by the program that owns it, so the event loop must keep running
    // while the parent reads. The timer ends it after 15 seconds if the parent never does.
    QEventLoop loop;
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    // Descriptor 0 is standard input. When the parent closes its end, the end of file makes it
    // readable, the notifier fires and the loop quits.
    auto* notifier = new QSocketNotifier(0, QSocketNotifier::Read, &loop);
    QObject::connect(notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ScreenRecordingClipboard, AnotherProgramPastesTheFileAndThePicture)
{
    XvfbDisplay x;
    if (!x.skipReason().isEmpty())
        GTEST_SKIP() << x.skipReason().toStdString();
    QTemporaryDir dir;
    const QString gif = makeFile(dir, QStringLiteral("Corvane-clip.gif"), 4096, 'g');

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.name()));
    env.insert(QStringLiteral("CORVANE_CLIPBOARD_CHILD_FILE"), gif);
    child.setProcessEnvironment(env);
    // The filter runs just the child test, and the platform argument makes Qt use X11 whatever the
    // surrounding desktop session is.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ScreenRecordingClipboardChild.Run"), QStringLiteral("-platform"),
            QStringLiteral("xcb")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    // Output can arrive in pieces, so it is gathered until the line is complete. The 20 seconds
    // apply to each wait, not to the whole loop.
    while (!output.contains("copied\n") && child.state() == QProcess::Running && child.waitForReadyRead(20000))
        output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("copied\n")) << output.toStdString() << child.readAllStandardError().toStdString();

    // Has to come before the write channel is closed, since the child stops serving the clipboard
    // then. The result is asserted after the child has been told to stop, so a failed read does
    // not skip that step.
    const auto formats = X11ClipboardReader::read(5000, x.name());
    child.closeWriteChannel();
    child.waitForFinished(10000);
    ASSERT_TRUE(formats.has_value());
    const QByteArray url = QUrl::fromLocalFile(gif).toEncoded();
    EXPECT_EQ(formats->value(QStringLiteral("text/uri-list")), url + "\r\n");
    EXPECT_EQ(formats->value(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + url);
    EXPECT_EQ(formats->value(QStringLiteral("image/gif")), QByteArray(4096, 'g'));
}

} // namespace
} // namespace corvane::test
