#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

// The model families of the on-device speech engine: the whisper model from
// the hub, Debian's pocketsphinx model (used while the whisper model is not
// there), voice activity and speaker separation.
enum class SpeechModelRepository { asr, vad, diarization, whisper };

// One file of a model with the size and SHA-256 it must have on disk.
struct PinnedModelFile {
    QString path; // inside the repository folder
    qint64 size = 0;
    QByteArray sha256; // lower-case hex
};

// A model the engine needs, with the files that make it up.
struct RequiredModel {
    QString name;
    QList<PinnedModelFile> files;
};

// What the engine knows of one repository: where it lives on disk and on the
// hub, and which files it needs. Speech recognition is pocketsphinx's US
// English model; voice activity (our energy detector) and speaker separation
// (MFCC clustering) need no files, only their folder.
struct SpeechModelRepositoryInfo {
    QString folderName;
    QString hubPath; // owner/name on the model hub
    std::optional<QString> variant;
    QList<RequiredModel> requiredModels;
    // Its files come from the hub itself, and only the required ones.
    bool servedByHub = false;
    // The hub commit the pinned files were taken from; its files are listed
    // and fetched at this commit, never at the moving main branch.
    QString revision {};
    // About the bytes the engine's own file made from the download takes.
    qint64 convertedSize = 0;
    // The weight format the engine's file is converted to (a
    // WhisperModelFile format: f16, or the block formats q8_0 and q5_1).
    qint32 convertedFormat = 1;

    QStringList requiredModelNames() const;
    // The pinned file at `path` (inside the repository folder), if any.
    const PinnedModelFile* pinnedFile(const QString& path) const;
};

namespace SpeechModelCatalog {

const SpeechModelRepositoryInfo& info(SpeechModelRepository repository);
QString name(SpeechModelRepository repository); // "asr", "vad", "diarization", "whisper"

// The whisper models the catalog pins, smallest first, and the one Local
// uses: the user's choice (setChosenWhisperModel), else the default for a
// new profile. Tests choose over both.
QStringList whisperModelNames(); // "whisper-tiny", "whisper-base", "whisper-base.en", "whisper-small"
QString whisperModelName();
QString defaultWhisperModelName();
// Empty (or a name the catalog lacks) goes back to the default.
void setChosenWhisperModel(const QString& name);
void setWhisperModelForTesting(const QString& name);
// The entry of the named whisper model (the test stand-in first); null for
// a name the catalog lacks.
const SpeechModelRepositoryInfo* whisperInfo(const QString& name);
// The weight format of the named model's converted file; f16 for a name the
// catalog lacks.
qint32 whisperFormat(const QString& name);
// How quick the named model is on two cores: 0 fastest to 3 slowest.
int whisperSpeedClass(const QString& name);
// Whether it recognises English only.
bool whisperIsEnglishOnly(const QString& name);
// Stands in for the whisper model's entry (files, pins, revision) until
// called with none, so tests can pin small files of their own.
void setWhisperRepositoryForTesting(std::optional<SpeechModelRepositoryInfo> repository);
// The pinned files' bytes together.
qint64 downloadSize(SpeechModelRepository repository);

// The speech-recognition files the decoder is built from, inside its folder.
QString acousticModelFolder(); // "en-us"
QString languageModelFile(); // "en-us.lm.bin"
QString dictionaryFile(); // "cmudict-en-us.dict"

// Where Debian's pocketsphinx-en-us installs the same model; tests move it.
QString installedModelFolder();
void setInstalledModelFolderForTesting(const QString& folder);

// Every file of the model is in place with its pinned size. Reads no contents.
bool modelIsInPlace(const RequiredModel& model, const QString& repositoryFolder);
// Every file of the model is in place and its SHA-256 was found to be the
// pinned one, by the record kept beside the files (see recordVerified).
// Reads no contents.
bool modelIsVerified(const RequiredModel& model, const QString& repositoryFolder);

// The record, beside a repository's files, of the files whose SHA-256 was
// checked, each with the size and modification time it had then: a file
// changed since is checked again, and nothing is read to trust the others.
QString verifiedRecordName(); // ".verified.json"
// `path` (inside the folder) has `size` bytes and `sha256` as checked.
bool isVerified(const QString& repositoryFolder, const QString& path, qint64 size, const QByteArray& sha256);
// Notes that the file at `path` as it is now has `sha256`; false when the
// record cannot be written.
bool recordVerified(const QString& repositoryFolder, const QString& path, const QByteArray& sha256);

// The speech-recognition completeness check, given the model folder: the
// required models and the dictionary the decoder reads its words from.
bool asrModelsAreComplete(const QString& modelsDirectory);

} // namespace SpeechModelCatalog

// Turns a repository file into its download address on the service's model
// host. Start-up sets the host before any download.
class SpeechModelRegistry {
public:
    static QUrl modelHost();
    static void setModelHost(const QUrl& host);
    // The host built into this build: -DCORVANE_SPEECH_MODEL_HOST=...
    static QUrl builtInModelHost();
    // <host>/<hub path>/resolve/main/<encoded path>. Throws when no usable
    // host is set.
    static QUrl resolve(const QString& hubPath, const QString& encodedPath);
};

} // namespace corvane
