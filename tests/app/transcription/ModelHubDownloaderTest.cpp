#include "app/transcription/models/ModelHubDownloader.h"
#include "tests/app/transcription/FakeModelHub.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include "core/async/CancellationError.h"
#include "platform/network/UrlError.h"
#include "platform/paths/StandardPaths.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The voice-activity repository requires no models and pins no files, so any
// files a test serves under it are taken and checked by their listed hash.
const SpeechModelRepository kOpenRepository = SpeechModelRepository::vad;

QString openHubPath() { return SpeechModelCatalog::info(kOpenRepository).hubPath; }
QString openFolder() { return SpeechModelCatalog::info(kOpenRepository).folderName; }

class ModelHubDownloaderTest : public ::testing::Test {
protected:
    ModelHubDownloaderTest()
    {
        env.unset("HF_TOKEN");
        env.unset("HUGGING_FACE_HUB_TOKEN");
        env.unset("HUGGINGFACEHUB_API_TOKEN");
        downloader.setHubHost(fake.hub.baseUrl());
        SpeechModelRegistry::setModelHost(fake.host.baseUrl());
    }
    ~ModelHubDownloaderTest() override { SpeechModelRegistry::setModelHost(SpeechModelRegistry::builtInModelHost()); }

    void download(SpeechModelRepository repository = kOpenRepository)
    {
        runTask(downloader.download(repository, destination.path(),
                    [this](const QString& folder, qint64 done, qint64 total) {
                        progress.append({ folder, done, total });
                    }),
            20000);
    }
    QString inPlace(const QString& path) const { return QDir(destination.path()).filePath(openFolder() + u'/' + path); }
    // Files left in the downloads' temporary folder.
    int leftoverTemporaryFiles() const
    {
        QDirIterator it(StandardPaths::temporaryFolder(), QDir::Files);
        int count = 0;
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    struct Report {
        QString folder;
        qint64 done;
        qint64 total;
        friend bool operator==(const Report&, const Report&) = default;
    };

    TestHome home;
    EnvironmentGuard env;
    FakeModelHub fake;
    ModelHubDownloader downloader;
    QTemporaryDir destination;
    QList<Report> progress;
};

TEST(ModelHubListingFilter, TakesWhatTheEngineNeeds)
{
    const std::optional<QString> none;
    const std::optional<QString> variant = QStringLiteral("v3");
    struct Row {
        const char* path;
        std::optional<QString> filter;
        QStringList prefixes;
        QStringList required;
        bool taken;
    };
    const QList<Row> files {
        { "Encoder.mlmodelc/weights.bin", none, { "Encoder.mlmodelc/" }, {}, true },
        { "Other.mlmodelc/weights.bin", none, { "Encoder.mlmodelc/" }, {}, false },
        { "vocab.json", none, { "Encoder.mlmodelc/" }, {}, true },
        { "notes.txt", none, { "Encoder.mlmodelc/" }, {}, true },
        { "anything.bin", none, {}, {}, true },
        { "en-us.lm.bin", none, { "en-us/", "en-us.lm.bin/" }, { "en-us", "en-us.lm.bin" }, true },
        { "v3/tokenizer.model", variant, { "v3/Encoder.mlmodelc/" }, {}, true },
        { "v3/config.json", variant, { "v3/Encoder.mlmodelc/" }, {}, true },
        { "v3/Encoder.mlmodelc/a.bin", variant, { "v3/Encoder.mlmodelc/" }, {}, true },
        { "v3/Other/a.bin", variant, { "v3/Encoder.mlmodelc/" }, {}, false },
        { "v2/config.json", variant, { "v3/Encoder.mlmodelc/" }, {}, false },
        { "v3/any.bin", variant, {}, {}, true },
    };
    for (const Row& row : files) {
        EXPECT_EQ(
            ModelHubDownloader::fileQualifies(QString::fromUtf8(row.path), row.filter, row.prefixes, row.required),
            row.taken)
            << row.path;
    }
    const QList<Row> directories {
        { "Encoder.mlmodelc", none, { "Encoder.mlmodelc/" }, {}, true },
        { "Encoder.mlmodelc/sub", none, { "Encoder.mlmodelc/" }, {}, true },
        { "Other", none, { "Encoder.mlmodelc/" }, {}, false },
        { "Other", none, {}, {}, true },
        { "v3", variant, { "v3/Encoder.mlmodelc/" }, {}, true },
        { "v3/Encoder.mlmodelc", variant, { "v3/Encoder.mlmodelc/" }, {}, true },
        { "v2", variant, { "v3/Encoder.mlmodelc/" }, {}, false },
    };
    for (const Row& row : directories) {
        EXPECT_EQ(
            ModelHubDownloader::directoryQualifies(QString::fromUtf8(row.path), row.filter, row.prefixes), row.taken)
            << row.path;
    }
}

TEST(ModelHubListingFilter, SafePaths)
{
    for (const char* bad : { "", "/etc/passwd", "../escape", "a/../../b", "a/./b", "a//b", "a/", "a\\b", "." })
        EXPECT_FALSE(ModelHubDownloader::isSafeRelativePath(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(ModelHubDownloader::isSafeRelativePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    for (const char* good : { "a", "en-us/mdef", "v3/Encoder.mlmodelc/weights.bin", "..hidden" })
        EXPECT_TRUE(ModelHubDownloader::isSafeRelativePath(QString::fromUtf8(good))) << good;
}

TEST_F(ModelHubDownloaderTest, DownloadsCheckedFilesIntoPlaceWithProgress)
{
    fake.serve(openHubPath(),
        { { "config.json", "{\"a\":1}", true }, { "weights/w.bin", QByteArray(300000, 'w'), true },
            { "empty.txt", {}, false } });
    download();
    EXPECT_EQ(QFileInfo(inPlace("weights/w.bin")).size(), 300000);
    EXPECT_TRUE(QFileInfo::exists(inPlace("empty.txt")));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (Report { openFolder(), 300007, 300007 }));
    for (const FakeHttpServer::Request& request : fake.host.requests())
        EXPECT_NE(request.path, FakeModelHub::filePath(openHubPath(), "empty.txt")) << "an empty file needs no request";
    EXPECT_EQ(leftoverTemporaryFiles(), 0);
}

TEST_F(ModelHubDownloaderTest, WhenEverythingIsInPlaceOnlyTheListingIsRead)
{
    fake.serve(openHubPath(), { { "a.bin", "abc", true } });
    download();
    progress.clear();
    const size_t hostRequests = fake.host.requestCount();
    download();
    EXPECT_EQ(fake.host.requestCount(), hostRequests);
    EXPECT_EQ(progress, (QList<Report> { { openFolder(), 0, 1 } }));
}

TEST_F(ModelHubDownloaderTest, TheHubTokenGoesToTheHubOnly)
{
    struct Case {
        const char* variable;
        QByteArray value;
        std::string expected; // as the server reads it: trailing blanks trimmed
    };
    fake.serve(openHubPath(), { { "x/a.bin", "abc", true } });
    for (const Case& c :
        { Case { "HF_TOKEN", "", "Bearer" }, Case { "HUGGINGFACEHUB_API_TOKEN", "hf_abc", "Bearer hf_abc" } }) {
        SCOPED_TRACE(c.variable);
        EnvironmentGuard local;
        local.set(c.variable, c.value);
        ASSERT_EQ(ModelHubDownloader::accessToken(), std::optional(c.value));
        QDir(destination.path()).removeRecursively();
        QDir().mkpath(destination.path());
        const size_t hubBefore = fake.hub.requestCount();
        const size_t hostBefore = fake.host.requestCount();
        download();
        const std::vector<FakeHttpServer::Request> hub = fake.hub.requests();
        ASSERT_EQ(hub.size(), hubBefore + 2);
        for (size_t i = hubBefore; i < hub.size(); ++i)
            EXPECT_EQ(hub[i].header("Authorization"), c.expected);
        const std::vector<FakeHttpServer::Request> host = fake.host.requests();
        ASSERT_EQ(host.size(), hostBefore + 1);
        EXPECT_EQ(host.back().header("Authorization"), "");
    }
}

TEST_F(ModelHubDownloaderTest, UnsafeListedPathsFailBeforeAnythingIsWritten)
{
    for (const char* bad : { "../outside.bin", "/abs.bin", "a/./b.bin", "a\\b.bin" }) {
        SCOPED_TRACE(bad);
        const QJsonArray listing { QJsonObject { { "path", "good.bin" }, { "type", "file" }, { "size", 3 } },
            QJsonObject { { "path", QString::fromUtf8(bad) }, { "type", "file" }, { "size", 3 } } };
        fake.hub.on("GET", FakeModelHub::listingPath(openHubPath(), {}), [&](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json(200, QJsonDocument(listing).toJson());
        });
        try {
            download();
            ADD_FAILURE() << "no error";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), ModelDownloadError::Case::unsafePath);
        }
        EXPECT_EQ(fake.host.requestCount(), 0u);
        EXPECT_FALSE(QFileInfo::exists(inPlace("good.bin")));
        EXPECT_FALSE(QFileInfo::exists(QDir(destination.path()).filePath("outside.bin")));
    }
}

TEST_F(ModelHubDownloaderTest, BadBytesAreDiscarded)
{
    struct Case {
        const char* name;
        HubFile listed;
        FakeHttpServer::Response answer;
        ModelDownloadError::Case expected;
    };
    const QByteArray body(200000, 'm');
    HubFile hashed { "m.bin", body, true };
    HubFile unhashed { "m.bin", body, false };
    const QList<Case> cases {
        { "corrupted", hashed, fileAnswer(QByteArray(200000, 'x')), ModelDownloadError::Case::verificationFailed },
        { "short", hashed, fileAnswer(body.left(199999)), ModelDownloadError::Case::verificationFailed },
        { "unverifiable", unhashed, fileAnswer(body), ModelDownloadError::Case::verificationFailed },
        { "not found", hashed, FakeHttpServer::Response::text(404, "missing"),
            ModelDownloadError::Case::downloadFailed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.serve(openHubPath(), { c.listed }, [&](const HubFile&) { return c.answer; });
        try {
            download();
            ADD_FAILURE() << "no error";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), c.expected);
        }
        EXPECT_FALSE(QFileInfo::exists(inPlace("m.bin")));
        EXPECT_EQ(leftoverTemporaryFiles(), 0);
    }
}

TEST_F(ModelHubDownloaderTest, ADroppedTransferLeavesNothingInPlace)
{
    fake.serve(openHubPath(), { { "m.bin", QByteArray(100000, 'm'), true } }, [](const HubFile& file) {
        FakeHttpServer::Response response = fileAnswer({});
        response.chunks = { file.body.left(40000) };
        response.dropAfterChunks = true;
        return response;
    });
    // Seen as a broken connection, or as a short file that fails its check.
    EXPECT_ANY_THROW(download());
    EXPECT_FALSE(QFileInfo::exists(inPlace("m.bin")));
    EXPECT_EQ(leftoverTemporaryFiles(), 0);
}

TEST_F(ModelHubDownloaderTest, ListingFailures)
{
    fake.hub.on("GET", FakeModelHub::listingPath(openHubPath(), {}),
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(429, "{}"); });
    try {
        download();
        ADD_FAILURE();
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Case::rateLimited);
        EXPECT_EQ(error.statusCode(), 429);
    }
    // A 404 whose body is a JSON object lists nothing.
    fake.hub.on("GET", FakeModelHub::listingPath(openHubPath(), {}),
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(404, "{\"error\":\"x\"}"); });
    progress.clear();
    download();
    EXPECT_EQ(progress, (QList<Report> { { openFolder(), 0, 1 } }));
    fake.hub.on("GET", FakeModelHub::listingPath(openHubPath(), {}),
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text(404, "Not Found"); });
    EXPECT_THROW(download(), ModelDownloadError);
}

TEST_F(ModelHubDownloaderTest, CancelBetweenFilesStopsBeforeTheNextRequest)
{
    fake.serve(openHubPath(), { { "a.bin", QByteArray(1000, 'a'), true }, { "b.bin", QByteArray(1000, 'b'), true } });
    bool cancelled = false;
    EXPECT_THROW(runTask(downloader.download(kOpenRepository, destination.path(),
                     [&](const QString&, qint64, qint64) {
                         if (QFileInfo::exists(inPlace("a.bin")) && !cancelled) {
                             cancelled = true;
                             downloader.cancelAll();
                         }
                     })),
        CancellationError);
    EXPECT_EQ(fake.host.requestCount(), 1u);
}

TEST_F(ModelHubDownloaderTest, CancelDuringATransferFailsWithTheTransfersCancellation)
{
    fake.serve(openHubPath(), { { "slow.bin", QByteArray(40000, 's'), true } }, [](const HubFile& file) {
        FakeHttpServer::Response response = fileAnswer({});
        for (int i = 0; i < 40; ++i)
            response.chunks.push_back(file.body.mid(i * 1000, 1000));
        response.chunkDelayMs = 20;
        return response;
    });
    try {
        runTask(downloader.download(kOpenRepository, destination.path(), [&](const QString&, qint64 done, qint64) {
            if (done > 0)
                downloader.cancelAll();
        }));
        ADD_FAILURE();
    } catch (const UrlError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_FALSE(QFileInfo::exists(inPlace("slow.bin")));
    EXPECT_EQ(downloader.activeTaskCount(), 0);
}

TEST_F(ModelHubDownloaderTest, TheSpeechModelArrivesWholeAndChecked)
{
    fake.serve(SpeechModelCatalog::info(SpeechModelRepository::asr).hubPath, FakeModelHub::installedSpeechModel());
    download(SpeechModelRepository::asr);
    const QString folder
        = QDir(destination.path()).filePath(SpeechModelCatalog::info(SpeechModelRepository::asr).folderName);
    for (const RequiredModel& model : SpeechModelCatalog::info(SpeechModelRepository::asr).requiredModels)
        EXPECT_TRUE(SpeechModelCatalog::modelIsInPlace(model, folder)) << qPrintable(model.name);
}

} // namespace
} // namespace corvane::test
