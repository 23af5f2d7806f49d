#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

// File-level facts about a store and its write-ahead companions, which are
// always copied, removed, measured and dated together.
class SQLiteStoreFile {
public:
    // "", "-wal", "-shm": the store itself, then its companions.
    static const QStringList& companionSuffixes();

    // The date that stands for "no date": earlier than any file's.
    static QDateTime distantPast();

    static QString path(const QString& storePath, const QString& suffix);
    // The distant past when the file cannot be read.
    static QDateTime modificationDate(const QString& storePath, const QString& suffix);
    // Latest over the store and both companions.
    static QDateTime newestModificationDate(const QString& storePath);
    // Latest over the store and its "-wal" companion.
    static QDateTime newestStoreOrWALModificationDate(const QString& storePath);
};

} // namespace corvane
