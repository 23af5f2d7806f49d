#pragma once

#include "core/util/RawEnum.h"

#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Where recordings live, as the user chose it under "storageLocation".
enum class StorageLocation { local, iCloud };

template <> struct RawEnumTraits<StorageLocation> {
    static constexpr std::array values { RawCase<StorageLocation> { StorageLocation::local, "local" },
        RawCase<StorageLocation> { StorageLocation::iCloud, "iCloud" } };
};

// Whether a recording file can be played here.
enum class RecordingFileAvailability { available, notDownloaded, missing, downloading };

class StorageError : public std::exception {
public:
    explicit StorageError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    {
    }
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The one place that knows where audio files live: the private temporary
// recordings folder, the Documents folder, the cloud drive folder and the
// recordings folder of whichever is in use. The type-level operations keep no
// state and may run on any thread. An instance measures and cleans up the
// space the application's audio takes, for the storage pane.
class StorageManager : public QObject {
    Q_OBJECT
public:
    struct StorageInfo {
        qint64 recordingsSize = 0;
        int recordingsCount = 0;
        qint64 tempFilesSize = 0;
        int tempFilesCount = 0;
        qint64 dictationRecoverySize = 0;
        int dictationRecoveryCount = 0;
        friend bool operator==(const StorageInfo&, const StorageInfo&) = default;
    };

    static inline const QString storageLocationKey = QStringLiteral("storageLocation");
    // The extensions of recording files, compared in lower case.
    static const QSet<QString>& audioExtensions();

    // The root of the user's cloud drive when someone is signed in to one.
    // No cloud drive exists on this platform, so the application leaves it
    // empty and the cloud location falls back to Documents; tests set one.
    static inline std::function<std::optional<QString>()> cloudDriveRootProvider;
    // The folder where dictation keeps the audio of failed dictations, which
    // the figures count and `cleanDictationRecovery` empties; the application
    // sets it at start-up. Empty: there is no such folder.
    static inline std::function<QString()> dictationRecoveryDirectoryProvider;

    static QString tempRecordingsDirectory();
    static std::optional<QString> documentsDirectory();
    static std::optional<QString> iCloudContainerDirectory();
    static std::optional<QString> iCloudRecordingsDirectory();
    static std::optional<QString> recordingsDirectory();
    static std::optional<QString> storageBaseDirectory();
    static bool isICloudStorageSelected();
    static RecordingFileAvailability fileAvailability(const QString& path);
    static bool isRecordingFilePresent(const QString& path);
    // Throws StorageError: there is no cloud drive to download from.
    static void startDownloading(const QString& path);

    // Gives the notes model its storage base, presence check and fallback
    // resolver.
    static void installRecordingHooks();

    // The bytes and the number of the top-level entries of `folder`, counting
    // only entries with one of `extensions` when given; a sub-folder adds 0
    // bytes. An unlistable folder gives 0 and 0.
    static std::pair<qint64, int> directorySize(
        const QString& folder, const std::optional<QSet<QString>>& extensions = std::nullopt);

    // The top-level entries of `folder` (hidden ones and sub-folders too), in
    // listing order; nothing when it cannot be listed.
    static std::optional<std::vector<QFileInfo>> listEntries(const QString& folder);

    explicit StorageManager(QObject* parent = nullptr);

    StorageInfo info() const { return m_info; }
    bool isCalculating() const { return m_isCalculating; }
    bool isCleaning() const { return m_isCleaning; }

    QCoro::Task<> refreshStorageInfo();
    // Removes the temporary entries that no running recording needs.
    QCoro::Task<> cleanTempFiles();
    // Removes every entry of the dictation recovery folder.
    QCoro::Task<> cleanDictationRecovery();

Q_SIGNALS:
    void infoChanged();
    void isCalculatingChanged();
    void isCleaningChanged();

private:
    void setCalculating(bool value);
    void setCleaning(bool value);
    QCoro::Task<> clean(
        const QString& folder, bool spareRunningSessions, const char* logFormat, const QString& remoteMessage);

    StorageInfo m_info;
    bool m_isCalculating = false;
    bool m_isCleaning = false;
};

} // namespace corvane
