/*
 * Runs a model downloader against local fake servers and checks what lands on disk, what was
 * requested, which progress was reported and which error came out. The fixture points the
 * downloader at the fakes; a test then scripts the listing and the file answers, runs a download
 * to its end and inspects the destination folder, the temporary folder and the request counts. Two
 * tests without a fixture check the path rules alone, as tables of inputs. A derived fixture swaps
 * in a small pinned whisper entry to test what happens when its revision is gone. The model host
 * and the whisper entry are set through static functions, so the fixtures put them back when they
 * are destroyed.
 */
#include "app/transcription/models/ModelHubDownloader.h"
#include "tests/app/transcription/FakeModelHub.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestHome.h"

#include "core/async/CancellationError.h"
#include "platform/network/UrlError.h"
#include "platform/paths/StandardPaths.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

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
    // The body runs after all members are built, so the fake servers already have their base URLs.
    // The token variables are cleared first, so that a token in the environment of whoever runs
    // the tests cannot change the requests.
    ModelHubDownloaderTest()
    {
        env.unset("HF_TOKEN");
        env.unset("HUGGING_FACE_HUB_TOKEN");
        env.unset("HUGGINGFACEHUB_API_TOKEN");
        downloader.setHubHost(fake.hub.baseUrl());
        SpeechModelRegistry::setModelHost(fake.host.baseUrl());
    }
    // The model host was set through a static function, not on the downloader, so it would outlast
    // this fixture and leave later tests pointing at a server that is gone.
    ~ModelHubDownloaderTest() override { SpeechModelRegistry::setModelHost(SpeechModelRegistry::builtInModelHost()); }

    // Blocks until the task has ended. A failed task surfaces here as an exception, which the
    // failure tests catch. Reports are appended to progress and not cleared first, so a test that
    // downloads twice and looks at the reports of one run has to clear the list itself.
    void download(SpeechModelRepository repository = kOpenRepository)
    {
        runTask(downloader.download(repository, destination.path(),
                    [this](const QString& folder, qint64 done, qint64 total) {
                        progress.append({ folder, done, total });
                    }),
            20000);
    }
    // Valid for the open repository alone, since its folder name is built in; the whisper and
    // speech model tests form their own paths.
    QString inPlace(const QString& path) const { return QDir(destination.path()).filePath(openFolder() + u'/' + path); }
    // Files left in the downloads' temporary folder.
    int leftoverTemporaryFiles() const
    {
        // Without the Subdirectories flag the iterator stays at the top level, so files in nested
        // folders are not counted. A folder that does not exist gives 0 too.
        QDirIterator it(StandardPaths::temporaryFolder(), QDir::Files);
        int count = 0;
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // The defaulted comparison lets a test compare a whole report, or a whole list of them, in one
    // expectation, which then also checks how many reports came.
    struct Report {
        QString folder;
        qint64 done;
        qint64 total;
        friend bool operator==(const Report&, const Report&) = default;
    };

    // The order matters: members are destroyed in reverse, so the downloader goes before the fake
    // servers it talks to, and the home and environment guards, built first, go last.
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
    // One table row for both loops. The directory rule takes no required names, so the directory
    // rows leave that list empty.
    struct Row {
        const char* path;
        std::optional<QString> filter;
        QStringList prefixes;
        QStringList required;
        bool taken;
    };
    // With prefixes given, small side files such as vocab.json are still taken, while
    // Other.mlmodelc is not. The name en-us.lm.bin starts with neither of its prefixes, as both
    // end in a slash, and is expected through its exact name in the required list. With a variant,
    // v2/config.json is refused though v3/config.json is taken; an empty prefix list takes any
    // file inside the variant.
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
    // Directory paths come without the closing slash that the prefixes have, so Encoder.mlmodelc
    // has to match Encoder.mlmodelc/. A parent counts as well: v3 holds nothing wanted directly,
    // but if it were refused, a walk of the folders would never reach v3/Encoder.mlmodelc.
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
    // Each entry breaks one rule on the shape of a path: empty, absolute, a dot or double dot
    // component, an empty component, a closing slash or a backslash. The path a/../../b begins
    // inside the folder and still climbs out of it.
    for (const char* bad : { "", "/etc/passwd", "../escape", "a/../../b", "a/./b", "a//b", "a/", "a\\b", "." })
        EXPECT_FALSE(ModelHubDownloader::isSafeRelativePath(QString::fromUtf8(bad))) << bad;
    // Joined from pieces because a C string ends at its first NUL: passed through the loop above,
    // this text would arrive as plain a, which is a valid path.
    EXPECT_FALSE(ModelHubDownloader::isSafeRelativePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // In ..hidden the dots are part of a longer name, not a component of their own, so a check
    // that merely searched for two dots would wrongly refuse it.
    for (const char* good : { "a", "en-us/mdef", "v3/Encoder.mlmodelc/weights.bin", "..hidden" })
        EXPECT_TRUE(ModelHubDownloader::isSafeRelativePath(QString::fromUtf8(good))) << good;
}

TEST_F(ModelHubDownloaderTest, DownloadsCheckedFilesIntoPlaceWithProgress)
{
    // The empty file is listed without a hash and must still be accepted, unlike a file with
    // content and no hash, which BadBytesAreDiscarded expects to fail.
    fake.serve(openHubPath(),
        { { "config.json", "{\"a\":1}", true }, { "weights/w.bin", QByteArray(300000, 'w'), true },
            { "empty.txt", {}, false } });
    download();
    EXPECT_EQ(QFileInfo(inPlace("weights/w.bin")).size(), 300000);
    EXPECT_TRUE(QFileInfo::exists(inPlace("empty.txt")));
    ASSERT_FALSE(progress.isEmpty());
    // The total is 7 bytes of config.json plus 300000 of w.bin plus none of empty.txt, so 300007,
    // and the last report has to reach it exactly.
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
    // Taken after the first download, so that the comparison below covers the second one alone.
    const size_t hostRequests = fake.host.requestCount();
    download();
    EXPECT_EQ(fake.host.requestCount(), hostRequests);
    // The second run gives exactly one report, 0 of 1. That is not a count of bytes, as a.bin has
    // 3, so code showing progress must not read this total as a size.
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
        // Without this the file from the first round would still be in place and the host would
        // see no request in the second. The call removes the folder itself too, so the next line
        // has to create it again.
        QDir(destination.path()).removeRecursively();
        QDir().mkpath(destination.path());
        const size_t hubBefore = fake.hub.requestCount();
        const size_t hostBefore = fake.host.requestCount();
        download();
        const std::vector<FakeHttpServer::Request> hub = fake.hub.requests();
        ASSERT_EQ(hub.size(), hubBefore + 2);
        // The servers keep the requests of earlier rounds, so checking starts at the count taken
        // before this download. The file lies in a subfolder and two hub requests are expected, so
        // the token is checked on more than the first of them.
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
        // The good file stands before the bad one on purpose: if paths were checked one at a time
        // while fetching, good.bin would already have been requested and put in place when the bad
        // path was met. The expectations after the download rule that out.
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
        // From inside the model's folder, ../outside.bin leads to the destination's top level, so
        // this is where a file that escaped would appear.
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
    // The first answer has the right length and wrong bytes, the second is one byte short of
    // 200000. The third delivers exactly the right bytes, but the listing has no hash to compare
    // them with, and that alone must be a failure. Each case must leave neither a placed file nor
    // a temporary one.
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
        // Sends 40000 of the 100000 bytes before the connection goes, so the downloader may
        // already hold part of the file that it has to clean up.
        response.chunks = { file.body.left(40000) };
        response.dropAfterChunks = true;
        return response;
    });
    // Seen as a broken connection, or as a short file that fails its check.
    EXPECT_ANY_THROW(download());
    EXPECT_FALSE(QFileInfo::exists(inPlace("m.bin")));
    EXPECT_EQ(leftoverTemporaryFiles(), 0);
}

TEST_F(ModelHubDownloaderTest, AnUnexpectedListingIsAnErrorWithItsReason)
{
    struct Case {
        const char* name;
        FakeHttpServer::Response answer;
        ModelDownloadError::Case expected;
        const char* inDescription;
    };
    // The status has to count before the body does: a 404 means the same with a JSON or a plain
    // text body, and the 500 carries a valid empty list, which must not pass for a repository
    // without files. The last field is a piece of text the description must contain, so that the
    // reason reaches the reader.
    const QList<Case> cases {
        { "rate limited", FakeHttpServer::Response::json(429, "{}"), ModelDownloadError::Case::rateLimited, "429" },
        { "an error object", FakeHttpServer::Response::json(404, "{\"error\":\"x\"}"),
            ModelDownloadError::Case::modelNotFound, "Model not found" },
        { "a plain 404", FakeHttpServer::Response::text(404, "Not Found"), ModelDownloadError::Case::modelNotFound,
            "Model not found" },
        { "an object with 200", FakeHttpServer::Response::json(200, "{\"files\":[]}"),
            ModelDownloadError::Case::invalidListing, "an object where a list of files belongs" },
        { "a list of numbers", FakeHttpServer::Response::json(200, "[1,2]"), ModelDownloadError::Case::invalidListing,
            "not an object" },
        { "not JSON", FakeHttpServer::Response::text(200, "<html>"), ModelDownloadError::Case::invalidListing,
            "Invalid model file listing" },
        { "a server error", FakeHttpServer::Response::json(500, "[]"), ModelDownloadError::Case::invalidListing,
            "HTTP error 500" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.hub.on("GET", FakeModelHub::listingPath(openHubPath(), {}),
            [&](const FakeHttpServer::Request&) { return c.answer; });
        progress.clear();
        try {
            download();
            ADD_FAILURE() << "reported as success";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.inDescription)))
                << qPrintable(error.description());
        }
        EXPECT_TRUE(progress.isEmpty()) << "no progress, not even a finished one";
    }
}

TEST_F(ModelHubDownloaderTest, AHostThatSendsMoreThanTheFileIsCutOff)
{
    const QByteArray body(2000, 'c');
    constexpr int kExtraChunks = 200;
    struct Case {
        const char* name;
        qint64 announcedLength; // -1: chunked
    };
    // The announced case promises 2000 + 200 * 65536 = 13109200 bytes, against 2000 in the
    // listing. The chunked case gives no length, so the excess shows only as the bytes arrive.
    for (const Case& c : { Case { "chunked", -1 }, Case { "announced", 2000 + kExtraChunks * 64 * 1024 } }) {
        SCOPED_TRACE(c.name);
        // Shared and atomic because the server may still be sending, and counting, while the test
        // reads the value or has moved on to the next round.
        auto sent = std::make_shared<std::atomic<int>>(0);
        fake.serve(openHubPath(), { { "m.bin", body, true } }, [&](const HubFile& file) {
            FakeHttpServer::Response response = fileAnswer({});
            // The first chunk is the complete, correct file. Its hash would match if the rest were
            // just ignored, yet the download is expected to fail.
            response.chunks.push_back(file.body);
            for (int i = 0; i < kExtraChunks; ++i)
                response.chunks.push_back(QByteArray(64 * 1024, 'x'));
            // With 201 chunks and 5 ms for each, sending it all takes about a second, which leaves
            // the client time to break off in the middle.
            response.chunkDelayMs = 5;
            response.announcedLength = c.announcedLength;
            response.beforeChunk = [sent](size_t) { ++*sent; };
            return response;
        });
        const int closedBefore = fake.host.clientClosedStreams();
        progress.clear();
        try {
            download();
            ADD_FAILURE() << "no error";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), ModelDownloadError::Case::verificationFailed);
            EXPECT_TRUE(error.description().contains(QStringLiteral("more than the 2000 bytes")))
                << qPrintable(error.description());
        }
        for (const Report& report : progress)
            EXPECT_LE(report.done, body.size()) << "nothing past the file's size is written";
        EXPECT_FALSE(QFileInfo::exists(inPlace("m.bin")));
        EXPECT_EQ(leftoverTemporaryFiles(), 0);
        // The transfer was dropped, not read to its end.
        EXPECT_TRUE(waitUntil([&] { return fake.host.clientClosedStreams() > closedBefore; }, 10000));
        // The counter goes up before each chunk, so a transfer sent to its end would reach 201:
        // the body and the 200 extra chunks.
        EXPECT_LT(sent->load(), kExtraChunks);
    }
}

TEST_F(ModelHubDownloaderTest, ATransferThatStallsFailsAndTheNextTryFetchesTheFile)
{
    // Three times have to keep their order: the 400 ms limit set here, the 10 s the test allows
    // for a failure, and the 20 s the server may hold a chunk. As the hold is longer than the
    // allowance, a pass in the body case shows that the downloader gave up by itself.
    downloader.setStallTimeoutMs(400);
    const QByteArray body(5000, 's');
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Case {
        const char* name;
        std::function<void(FakeHttpServer::Response&)> stall;
    };
    const QList<Case> cases {
        { "before the answer", [](FakeHttpServer::Response& response) { response.hang = true; } },
        { "in the body",
            [&](FakeHttpServer::Response& response) {
                // The first 1000 bytes arrive normally and the other 4000 are held back, so the
                // stall comes after data has flowed, not at the start.
                response.chunks = { body.left(1000), body.mid(1000) };
                // Holds the second chunk until the test lets it go.
                response.beforeChunk = [release](size_t index) {
                    // The deadline frees the server's thread even if the test ends without setting
                    // release. The lambda holds its own copy of the shared pointer, so the flag
                    // lives as long as the wait does.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (index == 1 && !*release && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *release = false;
        fake.serve(openHubPath(), { { "m.bin", body, true } }, [&](const HubFile&) {
            FakeHttpServer::Response response = fileAnswer({});
            c.stall(response);
            return response;
        });
        QElapsedTimer timer;
        timer.start();
        try {
            download();
            ADD_FAILURE() << "no error";
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), ModelDownloadError::Case::stalled);
            EXPECT_TRUE(error.description().contains(QStringLiteral("m.bin"))) << qPrintable(error.description());
        }
        EXPECT_LT(timer.elapsed(), 10000);
        *release = true;
        EXPECT_FALSE(QFileInfo::exists(inPlace("m.bin")));
        EXPECT_EQ(leftoverTemporaryFiles(), 0);
        EXPECT_EQ(downloader.activeTaskCount(), 0);

        // The retry uses the same downloader object, so a failed transfer must not leave behind
        // anything that blocks the next one.
        fake.serve(openHubPath(), { { "m.bin", body, true } });
        download();
        EXPECT_EQ(QFileInfo(inPlace("m.bin")).size(), body.size());
        // The next case needs the file gone: a file in place that matches is not requested again,
        // so nothing would stall.
        QFile::remove(inPlace("m.bin"));
    }
}

// A file in place is taken once its bytes matched; after that the record
// beside it vouches for it until the file changes.
TEST_F(ModelHubDownloaderTest, FilesInPlaceAreCheckedByTheirHashNotTheirSize)
{
    const QByteArray a(3000, 'a');
    const QByteArray b(4000, 'b');
    fake.serve(openHubPath(), { { "a.bin", a, true }, { "b.bin", b, true } });
    download();
    ASSERT_TRUE(QFileInfo::exists(inPlace(SpeechModelCatalog::verifiedRecordName())));
    const QString folder = QFileInfo(inPlace("a.bin")).path();
    // The count is read after the preparation and before the download, so the result is the number
    // of file requests made by that one download.
    const auto fetchesOf = [&](const std::function<void()>& before) {
        before();
        const size_t requests = fake.host.requestCount();
        download();
        return int(fake.host.requestCount() - requests);
    };
    // Closing first flushes the bytes, so no late write can replace the time set afterwards;
    // reopening with ReadWrite does not truncate. ASSERT_TRUE returns from this lambda only, not
    // from the test.
    const auto overwrite = [&](const QByteArray& bytes) {
        QFile file(inPlace("a.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // A clock step the file system can see, however fast this runs.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        int fetches;
    };
    // Each case starts from the state the one before it left, with both files right and recorded,
    // which the checks in the loop confirm. Since b.bin is never touched, a count of 1 means a.bin
    // alone was fetched. Removing the record affects both files, and the right bytes must then be
    // recognised by hash with no request at all.
    const QList<Case> cases {
        { "recorded", [] {}, 0 },
        { "a damaged file of the right size", [&] { overwrite(QByteArray(3000, 'z')); }, 1 },
        { "the same bytes, rewritten", [&] { overwrite(a); }, 0 },
        { "no record, right bytes", [&] { QFile::remove(inPlace(SpeechModelCatalog::verifiedRecordName())); }, 0 },
        { "no record, damaged",
            [&] {
                overwrite(QByteArray(3000, 'y'));
                QFile::remove(inPlace(SpeechModelCatalog::verifiedRecordName()));
            },
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetchesOf(c.before), c.fetches);
        QFile file(inPlace("a.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), a);
        for (const auto& [path, bytes] : { std::pair { "a.bin", a }, std::pair { "b.bin", b } }) {
            EXPECT_TRUE(
                SpeechModelCatalog::isVerified(folder, path, bytes.size(), FakeModelHub::sha256(bytes).toLatin1()))
                << path;
        }
    }
}

TEST_F(ModelHubDownloaderTest, CancelBetweenFilesStopsBeforeTheNextRequest)
{
    fake.serve(openHubPath(), { { "a.bin", QByteArray(1000, 'a'), true }, { "b.bin", QByteArray(1000, 'b'), true } });
    bool cancelled = false;
    EXPECT_THROW(runTask(downloader.download(kOpenRepository, destination.path(),
                     [&](const QString&, qint64, qint64) {
                         // Relies on a.bin being fetched first: the first report made once it is
                         // in place triggers the cancel, and the flag keeps later reports from
                         // repeating it. One request to the host then means b.bin was never asked
                         // for.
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
        // Forty chunks of 1000 bytes, 20 ms apart, take about 0.8 s, so the first report with
        // bytes in it comes while the transfer is still running.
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
        // A cancel during a transfer comes out as the network error of that transfer, while one
        // between files is a CancellationError. Callers that want to treat both as a cancel have
        // to handle both types.
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_FALSE(QFileInfo::exists(inPlace("slow.bin")));
    EXPECT_EQ(downloader.activeTaskCount(), 0);
}

// The whisper model's entry with small files of its own, pinned at a
// revision, served by the hub itself.
class PinnedModelDownloadTest : public ModelHubDownloaderTest {
protected:
    static constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";

    // Turns each pinned file into a required model with a single file, carrying its size and
    // SHA-256. The expected hash is thus known from the catalogue entry, even for a file whose
    // hash the listing leaves out.
    PinnedModelDownloadTest()
    {
        SpeechModelRepositoryInfo info { QStringLiteral("whisper-test"), QStringLiteral("openai/whisper-test"),
            std::nullopt, {}, true, QString::fromLatin1(kRevision), 1000 };
        for (const HubFile& file : pinnedFiles) {
            info.requiredModels.append(
                { file.path, { { file.path, file.body.size(), FakeModelHub::sha256(file.body).toLatin1() } } });
        }
        SpeechModelCatalog::setWhisperRepositoryForTesting(info);
    }
    // The entry was set through a static function, so it is cleared here or later tests would see
    // the small test model as whisper.
    ~PinnedModelDownloadTest() override { SpeechModelCatalog::setWhisperRepositoryForTesting(std::nullopt); }

    static QString hubPath() { return QStringLiteral("openai/whisper-test"); }
    QString placed(const QString& path) const { return QDir(destination.path()).filePath("whisper-test/" + path); }

    // The config first: a file that matches comes before one that does not.
    const QList<HubFile> pinnedFiles { { "config.json", "{\"d_model\":4}" },
        { "model.safetensors", QByteArray(150000, 'w'), true } };
};

TEST_F(PinnedModelDownloadTest, FilesComeFromThePinnedRevisionOrFromAMainThatStillMatches)
{
    // The changed model keeps its size of 150000 bytes, so only its content can give it away. The
    // two variants differ in whether the listing shows the new hash.
    QList<HubFile> changed = pinnedFiles;
    changed[1].body = QByteArray(150000, 'v');
    changed[1].listLfsHash = false; // found only by its bytes
    QList<HubFile> changedListed = changed;
    changedListed[1].listLfsHash = true; // the listing tells it at once
    struct Case {
        const char* name;
        bool atRevision;
        QList<HubFile> atMain;
        std::optional<ModelDownloadError::Case> failure;
        int fileRequests;
    };
    // In the first case main has already changed, so a download that read main would not match.
    // With an unlisted change both files must be fetched before the mismatch shows, hence 2
    // requests; with a listed one the download stops after 0. On failure even config.json, which
    // did match, must not be put in place.
    const QList<Case> cases {
        { "the pinned revision", true, changed, std::nullopt, 2 },
        { "gone, main unchanged", false, pinnedFiles, std::nullopt, 2 },
        { "gone, main changed", false, changed, ModelDownloadError::Case::revisionUnavailable, 2 },
        { "gone, main lists another hash", false, changedListed, ModelDownloadError::Case::revisionUnavailable, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hub and downloader for each case start the request list and the revision notice
        // afresh.
        FakeModelHub hub;
        ModelHubDownloader pinned;
        pinned.setHubHost(hub.hub.baseUrl());
        if (c.atRevision)
            hub.serve(hubPath(), pinnedFiles, {}, QString::fromLatin1(kRevision), true);
        hub.serve(hubPath(), c.atMain, {}, QStringLiteral("main"), true);
        QDir(destination.path()).removeRecursively();
        QDir().mkpath(destination.path());
        // The exception is kept and not judged at once, because the request checks that follow
        // apply to success and failure alike.
        std::exception_ptr failure;
        try {
            runTask(pinned.download(SpeechModelRepository::whisper, destination.path(), {}), 20000);
        } catch (...) {
            failure = std::current_exception();
        }
        QStringList paths;
        int fileRequests = 0;
        for (const FakeHttpServer::Request& request : hub.hub.requests()) {
            paths << QString::fromStdString(request.path);
            // Adds 1 for a path containing /resolve/, which marks a request for a file; listing
            // requests add 0.
            fileRequests += request.path.find("/resolve/") != std::string::npos;
        }
        EXPECT_EQ(hub.host.requestCount(), 0u) << "the hub serves these files itself";
        EXPECT_EQ(fileRequests, c.fileRequests) << qPrintable(paths.join(u' '));
        ASSERT_FALSE(paths.isEmpty());
        // The pinned revision has to be asked for first, even where it is gone and main will be
        // used instead.
        EXPECT_EQ(paths.first(), QString::fromStdString(FakeModelHub::listingPath(hubPath(), {}, kRevision)));
        if (c.atRevision) {
            for (const QString& path : paths)
                EXPECT_TRUE(path.contains(QLatin1String(kRevision))) << qPrintable(path);
        }
        if (!c.failure) {
            EXPECT_FALSE(failure);
            for (const HubFile& file : pinnedFiles) {
                QFile placedFile(placed(file.path));
                ASSERT_TRUE(placedFile.open(QIODevice::ReadOnly)) << qPrintable(file.path);
                EXPECT_EQ(placedFile.readAll(), file.body);
            }
            // The notice must be empty when the files came from the pinned revision and filled
            // when main stood in for it, so a successful fallback is still made known.
            EXPECT_EQ(pinned.revisionNotice().isEmpty(), c.atRevision) << qPrintable(pinned.revisionNotice());
            continue;
        }
        try {
            // Has to come before the rethrow, as rethrowing a null exception pointer is undefined
            // behaviour.
            ASSERT_TRUE(failure);
            std::rethrow_exception(failure);
        } catch (const ModelDownloadError& error) {
            EXPECT_EQ(error.kind(), *c.failure);
            EXPECT_TRUE(error.description().contains(QLatin1String(kRevision))) << qPrintable(error.description());
            EXPECT_TRUE(error.description().contains(QStringLiteral("model.safetensors")))
                << qPrintable(error.description());
        }
        for (const HubFile& file : pinnedFiles)
            EXPECT_FALSE(QFileInfo::exists(placed(file.path))) << "nothing moved into place: " << qPrintable(file.path);
        EXPECT_EQ(leftoverTemporaryFiles(), 0);
    }
}

TEST_F(ModelHubDownloaderTest, TheSpeechModelArrivesWholeAndChecked)
{
    fake.serve(SpeechModelCatalog::info(SpeechModelRepository::asr).hubPath, FakeModelHub::installedSpeechModel());
    download(SpeechModelRepository::asr);
    const QString folder
        = QDir(destination.path()).filePath(SpeechModelCatalog::info(SpeechModelRepository::asr).folderName);
    // Uses the catalogue's own test for a model being in place, so the download is measured by the
    // catalogue's requirements and not by a list of files kept here.
    for (const RequiredModel& model : SpeechModelCatalog::info(SpeechModelRepository::asr).requiredModels)
        EXPECT_TRUE(SpeechModelCatalog::modelIsInPlace(model, folder)) << qPrintable(model.name);
}

} // namespace
} // namespace corvane::test
