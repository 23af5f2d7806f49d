/*
 * Supplies the journal tests with fixed identifiers, a transcript, coverage and retained file that
 * fit together, and a journal folder of their own. The sample values depend on each other: 16000
 * frames, 1000 ms of audio and a 1000 ms file decide as live, so changing one alone can turn other
 * tests to a file decision. JournalHome builds the on-disk paths, and JournalFileStamp tells
 * whether a file there was rewritten.
 */
#pragma once

#include "realtime/journal/FileRealtimeFinalizationStore.h"
#include "realtime/journal/RealtimeFinalizationRecord.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>

namespace corvane::test {

// Pads n with zeros to twelve decimal digits, so journalUuid(10) ends in 000000000010. The number
// stays readable in files and failure messages.
inline QUuid journalUuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline RealtimeRecordingIdentity journalIdentity(int recording = 2)
{
    return { journalUuid(1), journalUuid(recording) };
}
inline RealtimeAttemptKey journalKey(int attempt = 10, int recording = 2)
{
    return { journalIdentity(recording), journalUuid(attempt) };
}

// Both speakers, 0 and 1, lie below the maximum of 2, and the last segment ends at 900 ms, inside
// the 1000 ms of audio.
inline RealtimeCompletedTranscript journalTranscript()
{
    return { QStringLiteral("session-1"), QStringLiteral("hello there"),
        { { QStringLiteral("hello"), 0, 400, 0 }, { QStringLiteral("there"), 400, 900, 1 } }, 1000, 2 };
}

inline RealtimeRetainedFile journalRetainedFile(qint64 durationMilliseconds = 1000)
{
    // The space in the name makes URL encoding visible: it is written as %20 and must come back as
    // a space.
    return { QUrl::fromLocalFile(QStringLiteral("/tmp/recordings/meeting one.m4a")), 32000, durationMilliseconds,
        QStringLiteral("ab").repeated(32) };
}

// A completed termination that the decision accepts as live.
inline RealtimeTermination journalLiveTermination()
{
    return RealtimeTermination::completed(journalTranscript(), { 16000, 16000, false, false, false, true });
}

// The journal root in a private XDG_DATA_HOME, as the application lays it out.
class JournalHome {
public:
    QString root() const { return home.dataHome() + QStringLiteral("/Corvane/RealtimeFinalization"); }
    QUrl rootUrl() const { return QUrl::fromLocalFile(root()); }
    QString accountFolder() const
    {
        // QUuid prints lower case, while the folder and file names are upper case, which matters
        // on a case-sensitive file system.
        return root() + QLatin1Char('/') + journalUuid(1).toString(QUuid::WithoutBraces).toUpper();
    }
    QString recordPath(int recording = 2) const
    {
        return accountFolder() + QLatin1Char('/') + journalUuid(recording).toString(QUuid::WithoutBraces).toUpper()
            + QStringLiteral(".json");
    }
    QByteArray readRecordFile(int recording = 2) const
    {
        QFile file(recordPath(recording));
        // A file that cannot be opened reads as empty, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeRecordFile(const QByteArray& bytes, int recording = 2) const
    {
        // Opening a file does not create its folders, so the account folder has to exist first.
        QDir().mkpath(accountFolder());
        QFile file(recordPath(recording));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    TestHome home;
};

// Identity of a file on disk: a rewrite changes the inode or the time.
struct JournalFileStamp {
    // The inode catches a file replaced by another, the time catches a write in place.
    ino_t inode = 0;
    qint64 modifiedNanoseconds = 0;
    static JournalFileStamp of(const QString& path)
    {
        struct stat info { };
        // A missing file gives the zero stamp, so "absent before and after" compares as unchanged.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return {};
        return { info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
    }
    friend bool operator==(const JournalFileStamp&, const JournalFileStamp&) = default;
};

inline mode_t journalMode(const QString& path)
{
    struct stat info { };
    ::stat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits: 0100600 becomes 0600.
    return info.st_mode & 07777;
}

} // namespace corvane::test
