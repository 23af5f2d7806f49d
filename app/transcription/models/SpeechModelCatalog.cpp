#include "app/transcription/models/SpeechModelCatalog.h"

#include "app/transcription/models/ModelHubDownloader.h"
#include "app/transcription/models/WhisperModelFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace corvane {

namespace {

// Debian's pocketsphinx-en-us 0.8+5prealpha+1-15, file by file. A download is
// moved into place only when it matches.
const QList<RequiredModel>& asrModels()
{
    // Built once, on the first call, and shared by reference after that. Paths are relative to the
    // repository folder and sizes are in bytes; the acoustic model is one entry of eight files, so
    // it counts as present only when all eight do.
    static const QList<RequiredModel> models {
        { QStringLiteral("en-us"),
            {
                { QStringLiteral("en-us/README"), 1617,
                    "8b88de980568509c646d0527b8414beef136964391903b40996d32f737bf752e" },
                { QStringLiteral("en-us/feat.params"), 230,
                    "9f8058c107ebbc42abef6d39c67c6aedbcf60ac371332e550994e12a0392cb02" },
                { QStringLiteral("en-us/mdef"), 2959176,
                    "2360f9a86889c1cfee8bd618a0269387911e5fb2920a594f506b18b8c79683b0" },
                { QStringLiteral("en-us/means"), 838732,
                    "832019e32cac12eb318964f96f469034acb12d0348eeddc3831831a100cb4dd4" },
                { QStringLiteral("en-us/noisedict"), 56,
                    "7295b07df2c204c4f87c6782b6be1a3859d7006d4e3864181c955d6dab105a33" },
                { QStringLiteral("en-us/sendump"), 1969024,
                    "8c9564c0d5bef69ca9d9bf1014abe162f071644cf02cf1fa8a483c3dc165a7a8" },
                { QStringLiteral("en-us/transition_matrices"), 2080,
                    "c1f7f28ea43177be734be1f88bd7f1b9a853d0e660f8599c67c6eaeca8bb539a" },
                { QStringLiteral("en-us/variances"), 838732,
                    "b00d696f85e96834fc10f8e5f06428d8c4db6bffdbe5845b6f69bf6efbc48fa5" },
            } },
        { QStringLiteral("en-us.lm.bin"),
            { { QStringLiteral("en-us.lm.bin"), 27114385,
                "db21d0642286677699e6dbc859d2e5395570222361999387ce60f6e1d01995d6" } } },
        { QStringLiteral("cmudict-en-us.dict"),
            { { QStringLiteral("cmudict-en-us.dict"), 3272051,
                "9de99dd2a24b63c653c1c30ab39388d05185cae36d0875f15c319b4ad6dc43af" } } },
    };
    return models;
}

// The files of openai/whisper-* on the hub that the engine's model is made
// from; the hub lists only the weights' SHA-256, so all are pinned here.
RequiredModel pinnedHubFile(const char* path, qint64 size, const char* sha256)
{
    // The entry and its single file share the name, so a whisper repository's required model names
    // are simply its file names, such as config.json.
    const QString name = QString::fromLatin1(path);
    return { name, { { name, size, QByteArray(sha256) } } };
}

// The engine's half-precision file made from each, rounded up (the block
// formats' are smaller: the room asked for is enough for either).
constexpr qint64 kTinyConvertedSize = 78 * 1000 * 1000;
// Used for base and base.en alike, whose weights differ by about 2 KB.
constexpr qint64 kBaseConvertedSize = 148 * 1000 * 1000;
constexpr qint64 kSmallConvertedSize = 488 * 1000 * 1000;

// The weight format each is converted to, by the dictation benchmark's
// measure (the five LibriVox clips through the whole pipeline). 8-bit
// blocks heard the clips as half precision did for tiny, base and base.en
// (2.8, 2.8 and 5.6 % of words); q5_1 misheard tiny (7.0 %). Base takes
// them for half the memory (82 MB against 148 MB); tiny keeps half
// precision, whose timing on two cores was the one measured unloaded, as
// the blocks' was not; small was not measured in blocks.
constexpr qint32 kTinyFormat = WhisperModelFile::kFormatF16;
constexpr qint32 kBaseFormat = WhisperModelFile::kFormatQ8_0;
constexpr qint32 kSmallFormat = WhisperModelFile::kFormatF16;

// The folder name is the key the lookups below compare. Order matters too: it is the order names
// are listed in, and the first entry is what info falls back to when the current name matches
// none.
const QList<SpeechModelRepositoryInfo>& whisperModels()
{
    static const QList<SpeechModelRepositoryInfo> models {
        { QStringLiteral("whisper-tiny"), QStringLiteral("openai/whisper-tiny"), std::nullopt,
            {
                pinnedHubFile("config.json", 1983, "ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"),
                pinnedHubFile("vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"),
                pinnedHubFile("preprocessor_config.json", 184990,
                    "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"),
                pinnedHubFile(
                    "model.safetensors", 151061672, "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395"),
            },
            true, QStringLiteral("169d4a4341b33bc18d8881c4b69c2e104e1cc0af"), kTinyConvertedSize, kTinyFormat },
        { QStringLiteral("whisper-base"), QStringLiteral("openai/whisper-base"), std::nullopt,
            {
                pinnedHubFile("config.json", 1983, "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1"),
                pinnedHubFile("vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"),
                pinnedHubFile("preprocessor_config.json", 184990,
                    "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"),
                pinnedHubFile(
                    "model.safetensors", 290403936, "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"),
            },
            true, QStringLiteral("e37978b90ca9030d5170a5c07aadb050351a65bb"), kBaseConvertedSize, kBaseFormat },
        { QStringLiteral("whisper-base.en"), QStringLiteral("openai/whisper-base.en"), std::nullopt,
            {
                pinnedHubFile("config.json", 1937, "160c1df40a60d4ef5a6014d536fd845c33aabfd1f318458ac7f87cfe91ebbe76"),
                pinnedHubFile("vocab.json", 798156, "3ba3c3109ff33976c4bd966589c11ee14fcaa1f4c9e5e154c2ed7f99d80709e7"),
                pinnedHubFile("preprocessor_config.json", 184990,
                    "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"),
                pinnedHubFile(
                    "model.safetensors", 290401888, "d4dd5542fd6a1d35639e21384238f3bfe6c557c849d392b5905d33ee29e71db5"),
            },
            true, QStringLiteral("911407f4214e0e1d82085af863093ec0b66f9cd6"), kBaseConvertedSize, kBaseFormat },
        { QStringLiteral("whisper-small"), QStringLiteral("openai/whisper-small"), std::nullopt,
            {
                pinnedHubFile("config.json", 1967, "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4"),
                pinnedHubFile("vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"),
                pinnedHubFile("preprocessor_config.json", 184990,
                    "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"),
                pinnedHubFile(
                    "model.safetensors", 966995080, "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"),
            },
            true, QStringLiteral("973afd24965f72e36ca33b3055d56a652f456b4d"), kSmallConvertedSize, kSmallFormat },
    };
    return models;
}

// Holds the name set by a test, which wins over the user's choice. Empty means none is set. Like
// the other values here it lives inside a function, so it is built on first use whatever order the
// program's globals start in.
QString& whisperModelOverride()
{
    static QString name;
    return name;
}

// Either empty, meaning the default, or a catalog name: setChosenWhisperModel is the one place
// that writes it and it filters the names.
QString& chosenWhisperModel()
{
    static QString name;
    return name;
}

// Callers hand out references and pointers into this value, so replacing it ends the life of what
// they were given.
std::optional<SpeechModelRepositoryInfo>& whisperRepositoryOverride()
{
    static std::optional<SpeechModelRepositoryInfo> repository;
    return repository;
}

QString& installedFolderOverride()
{
    static QString folder;
    return folder;
}

// Starts as the built-in host on the first call; setModelHost then overwrites it in place, and
// later calls see the new value.
QUrl& modelHostValue()
{
    static QUrl host = SpeechModelRegistry::builtInModelHost();
    return host;
}

} // namespace

QStringList SpeechModelRepositoryInfo::requiredModelNames() const
{
    QStringList names;
    for (const RequiredModel& model : requiredModels)
        names.append(model.name);
    return names;
}

// Compares the whole relative path, case included: en-us/mdef is found in the pocketsphinx list,
// mdef alone is not. The pointer leads into this object's own list, so it must not outlive the
// object; null means the path is not pinned.
const PinnedModelFile* SpeechModelRepositoryInfo::pinnedFile(const QString& path) const
{
    for (const RequiredModel& model : requiredModels) {
        for (const PinnedModelFile& file : model.files) {
            if (file.path == path)
                return &file;
        }
    }
    return nullptr;
}

namespace SpeechModelCatalog {

// For whisper the answer follows the current name, so two calls can differ once the choice
// changes. The other three are fixed. The energy detector and the diarizer list no files, so there
// is nothing to download or check for them.
const SpeechModelRepositoryInfo& info(SpeechModelRepository repository)
{
    static const SpeechModelRepositoryInfo asr { QStringLiteral("pocketsphinx-en-us"),
        QStringLiteral("corvane/pocketsphinx-en-us"), std::nullopt, asrModels() };
    static const SpeechModelRepositoryInfo vad { QStringLiteral("energy-vad"), QStringLiteral("corvane/energy-vad"),
        std::nullopt, {} };
    static const SpeechModelRepositoryInfo diarization { QStringLiteral("speaker-clusters"),
        QStringLiteral("corvane/speaker-clusters"), std::nullopt, {} };
    switch (repository) {
    case SpeechModelRepository::asr:
        return asr;
    case SpeechModelRepository::vad:
        return vad;
    case SpeechModelRepository::diarization:
        return diarization;
    case SpeechModelRepository::whisper:
        // A stand-in of its own name serves whatever is chosen; one named as
        // a catalog model stands for that one only.
        if (const std::optional<SpeechModelRepositoryInfo>& stand = whisperRepositoryOverride();
            stand && (stand->folderName == whisperModelName() || !whisperModelNames().contains(stand->folderName)))
            return *stand;
        for (const SpeechModelRepositoryInfo& model : whisperModels()) {
            if (model.folderName == whisperModelName())
                return model;
        }
        // Reached when the current name is not in the catalog, which a name set by a test or the
        // build's default can be, as neither is checked against it.
        return whisperModels().first();
    }
    // The switch covers the named values; this serves a number cast to the enumeration that is
    // none of them.
    return asr;
}

QString name(SpeechModelRepository repository)
{
    switch (repository) {
    case SpeechModelRepository::asr:
        return QStringLiteral("asr");
    case SpeechModelRepository::vad:
        return QStringLiteral("vad");
    case SpeechModelRepository::diarization:
        return QStringLiteral("diarization");
    case SpeechModelRepository::whisper:
        return QStringLiteral("whisper");
    }
    return {};
}

QStringList whisperModelNames()
{
    QStringList names;
    for (const SpeechModelRepositoryInfo& model : whisperModels())
        names.append(model.folderName);
    return names;
}

QString defaultWhisperModelName() { return QStringLiteral(CORVANE_DEFAULT_WHISPER_MODEL); }

// The order of precedence is the test's name, then the user's choice, then the default set at
// build time.
QString whisperModelName()
{
    if (const QString& forTest = whisperModelOverride(); !forTest.isEmpty())
        return forTest;
    const QString& chosen = chosenWhisperModel();
    return chosen.isEmpty() ? defaultWhisperModelName() : chosen;
}

void setChosenWhisperModel(const QString& name)
{
    // An unknown name is dropped rather than kept: whisper-huge, say, stores an empty string, and
    // whisperModelName then answers with the default.
    chosenWhisperModel() = whisperModelNames().contains(name) ? name : QString();
}

const SpeechModelRepositoryInfo* whisperInfo(const QString& name)
{
    if (const std::optional<SpeechModelRepositoryInfo>& stand = whisperRepositoryOverride();
        stand && stand->folderName == name)
        return &*stand;
    for (const SpeechModelRepositoryInfo& model : whisperModels()) {
        if (model.folderName == name)
            return &model;
    }
    return nullptr;
}

qint32 whisperFormat(const QString& name)
{
    const SpeechModelRepositoryInfo* model = whisperInfo(name);
    return model ? model->convertedFormat : 1;
}

// Larger means slower. Tiny gives 0, base and base.en 1, small 3, and a name outside the catalog
// is taken to be like base. Class 2 is not given to any model.
int whisperSpeedClass(const QString& name)
{
    const QStringList names = whisperModelNames();
    // base and base.en are one size.
    if (name == u"whisper-tiny")
        return 0;
    if (name.startsWith(u"whisper-base"))
        return 1;
    return names.contains(name) ? 3 : 1;
}

// Judged by the ending alone, so it answers for names outside the catalog too.
bool whisperIsEnglishOnly(const QString& name) { return name.endsWith(u".en"); }

void setWhisperModelForTesting(const QString& name) { whisperModelOverride() = name; }

void setWhisperRepositoryForTesting(std::optional<SpeechModelRepositoryInfo> repository)
{
    whisperRepositoryOverride() = std::move(repository);
}

// Sums the pinned bytes, whatever is already on disk: 36,996,083 for pocketsphinx, 152,084,195
// with whisper-tiny as the catalog lists it, and 0 for the repositories without files. The
// converted whisper file is not included.
qint64 downloadSize(SpeechModelRepository repository)
{
    qint64 total = 0;
    for (const RequiredModel& model : info(repository).requiredModels) {
        for (const PinnedModelFile& file : model.files)
            total += file.size;
    }
    return total;
}

// These three names must stay equal to the entry names in asrModels, since the files are placed
// under those paths and looked up by these.
QString acousticModelFolder() { return QStringLiteral("en-us"); }
QString languageModelFile() { return QStringLiteral("en-us.lm.bin"); }
QString dictionaryFile() { return QStringLiteral("cmudict-en-us.dict"); }

// An empty override means the system path, so setting an empty folder undoes an earlier one.
QString installedModelFolder()
{
    const QString& override = installedFolderOverride();
    return override.isEmpty() ? QStringLiteral("/usr/share/pocketsphinx/model/en-us") : override;
}

void setInstalledModelFolderForTesting(const QString& folder) { installedFolderOverride() = folder; }

// A quick test by size alone, without reading contents; modelIsVerified also asks for a recorded
// sum. An entry that lists no files counts as in place.
bool modelIsInPlace(const RequiredModel& model, const QString& repositoryFolder)
{
    for (const PinnedModelFile& file : model.files) {
        const QFileInfo info(repositoryFolder + u'/' + file.path);
        if (!info.isFile() || info.size() != file.size)
            return false;
    }
    return true;
}

// Reads no model contents either: it relies on the record that recordVerified left, so files never
// recorded fail even when they are intact.
bool modelIsVerified(const RequiredModel& model, const QString& repositoryFolder)
{
    for (const PinnedModelFile& file : model.files) {
        if (!isVerified(repositoryFolder, file.path, file.size, file.sha256))
            return false;
    }
    return true;
}

// Kept in the repository folder beside the files it speaks of, with paths relative to that folder
// as keys.
QString verifiedRecordName() { return QStringLiteral(".verified.json"); }

namespace {

// Gives an empty object when the record is missing or damaged. At most 1 MiB is read, and a longer
// record is cut off there, fails to parse and counts as empty.
QJsonObject readVerifiedRecord(const QString& repositoryFolder)
{
    QFile file(QDir(repositoryFolder).filePath(verifiedRecordName()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A record that cannot be read trusts nothing: the files are checked again.
    return QJsonDocument::fromJson(file.read(1024 * 1024)).object().value(QStringLiteral("files")).toObject();
}

qint64 modifiedMs(const QFileInfo& info) { return info.lastModified().toMSecsSinceEpoch(); }

} // namespace

// True when the recorded sum is the expected one and the file still has the size and modification
// time it had when recorded. Touching or rewriting the file changes the time and so calls for a
// new check, which spares hashing hundreds of megabytes on each start.
bool isVerified(const QString& repositoryFolder, const QString& path, qint64 size, const QByteArray& sha256)
{
    const QFileInfo info(QDir(repositoryFolder).filePath(path));
    // The cheap tests come first, before the record is read and parsed. An empty sum is refused
    // because a missing entry reads as an empty sum too.
    if (!info.isFile() || info.size() != size || sha256.isEmpty())
        return false;
    const QJsonObject entry = readVerifiedRecord(repositoryFolder).value(path).toObject();
    // JSON numbers are doubles, exact for whole numbers up to 2^53, so sizes and millisecond times
    // compare without loss. A missing number becomes -1, which no file size equals.
    return entry.value(QStringLiteral("sha256")).toString().toLatin1() == sha256
        && qint64(entry.value(QStringLiteral("size")).toDouble(-1)) == size
        && qint64(entry.value(QStringLiteral("modified")).toDouble(-1)) == modifiedMs(info);
}

// Does no hashing: the caller must have checked the contents against this sum already, and the
// file must not be written afterwards, or its new time makes the entry void.
bool recordVerified(const QString& repositoryFolder, const QString& path, const QByteArray& sha256)
{
    const QFileInfo info(QDir(repositoryFolder).filePath(path));
    if (!info.isFile())
        return false;
    // The other files' entries are read and written back with the new one, so calls for one folder
    // must follow one another to keep each other's entries. An existing entry for the path is
    // replaced.
    QJsonObject files = readVerifiedRecord(repositoryFolder);
    files.insert(path,
        QJsonObject { { QStringLiteral("sha256"), QString::fromLatin1(sha256) },
            { QStringLiteral("size"), double(info.size()) },
            { QStringLiteral("modified"), double(modifiedMs(info)) } });
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader sees the
    // old record or the new one, not half of one. A failed write makes commit return false, which
    // is why write itself is not tested.
    QSaveFile out(QDir(repositoryFolder).filePath(verifiedRecordName()));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(QJsonObject { { QStringLiteral("files"), files } }).toJson());
    return out.commit();
}

bool asrModelsAreComplete(const QString& modelsDirectory)
{
    const SpeechModelRepositoryInfo& asr = info(SpeechModelRepository::asr);
    // The folder looked in is a sibling of the one passed: for /data/models/current it is
    // /data/models/pocketsphinx-en-us. A trailing slash would make it a child instead, as
    // QFileInfo then takes the whole path as the directory.
    const QString folder = QFileInfo(modelsDirectory).dir().filePath(asr.folderName);
    for (const RequiredModel& model : asr.requiredModels) {
        if (!modelIsInPlace(model, folder))
            return false;
    }
    // The decoder reads its words from the dictionary; an empty one is no model.
    return QFileInfo(folder + u'/' + dictionaryFile()).size() > 0;
}

} // namespace SpeechModelCatalog

QUrl SpeechModelRegistry::builtInModelHost() { return QUrl(QStringLiteral(CORVANE_SPEECH_MODEL_HOST)); }

QUrl SpeechModelRegistry::modelHost() { return modelHostValue(); }

void SpeechModelRegistry::setModelHost(const QUrl& host) { modelHostValue() = host; }

// Joins host, repository and file: openai/whisper-tiny and config.json end in
// /openai/whisper-tiny/resolve/main/config.json. The file path must come percent-encoded, because
// strict parsing refuses stray characters instead of mending them.
QUrl SpeechModelRegistry::resolve(const QString& hubPath, const QString& encodedPath)
{
    const QUrl host = modelHost();
    // A URL can be valid and still name no host, as a bare path does, so both are tested before
    // anything is built on it.
    if (!host.isValid() || host.host().isEmpty())
        throw ModelDownloadError::invalidResponse();
    // Without its trailing slash the base can be joined with one, so a host set either way gives
    // the same URL.
    QString base = host.toString(QUrl::StripTrailingSlash);
    const QUrl url(base + u'/' + hubPath + QStringLiteral("/resolve/main/") + encodedPath, QUrl::StrictMode);
    if (!url.isValid())
        throw ModelDownloadError::invalidResponse();
    return url;
}

} // namespace corvane
