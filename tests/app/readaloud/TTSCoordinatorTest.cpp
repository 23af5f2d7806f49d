/*
 * Runs the read-aloud coordinator from text to audio: text is cut into chunks, each chunk goes as
 * an HTTP request to a local fake server, and the answer's bytes become a player. The fixture's
 * server echoes the requested text as audio, so a test can tell from a player's bytes which chunk
 * it holds. Fake players end only when a test calls finishPlayer, and the two-second delay before
 * fetching ahead passes only through advance. makeTTS has to come before anything that uses tts.
 * The last test leaves the fakes and plays a real MP3 through the sound server.
 */
#include "app/readaloud/TTSCoordinator.h"

#include "core/json/JSONCodec.h"
#include "tests/app/dictation/DictationFixture.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PulseDaemon.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace corvane::test {

namespace {

// A sentence of exactly `length` characters.
QString sentence(int length, QChar letter = QLatin1Char('a'))
{
    // The S and the full stop take two of the characters, so sentence(200) holds 198 letters.
    return QStringLiteral("S") + QString(length - 2, letter) + QLatin1Char('.');
}

// Players the coordinator made; the test ends their audio.
struct PlayerLog {
    // One entry per player that opened, in opening order; a failed open leaves none. As long as
    // every opened player is also played, the same index finds its callback in finished.
    QList<QByteArray> audio;
    QList<TTSPlayback::Finished> finished;
    int stops = 0;
    bool failNextOpen = false;
};

// Plays nothing and never reports an end by itself: it hands the callback to the log, and stop
// only counts. A reading therefore stays in one chunk for as long as the test wants.
class FakePlayback final : public TTSPlayback {
public:
    explicit FakePlayback(PlayerLog& log)
        : m_log(log)
    {
    }
    void play(Finished finished) override { m_log.finished.append(std::move(finished)); }
    void stop() override { ++m_log.stops; }

private:
    PlayerLog& m_log;
};

} // namespace

class TTSCoordinatorTest : public DictationFixture {
protected:
    TTSCoordinatorTest()
    {
        token = QStringLiteral("tok");
        // Prefixing the requested text with "audio:" makes each answer unique to its chunk, which
        // is how tests check that the right audio reached the right player.
        server.on("POST", "/tts/synthesize", [](const FakeHttpServer::Request& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            FakeHttpServer::Response response;
            response.body = "audio:" + body.value("text").toString().toUtf8();
            response.contentType = "audio/mpeg";
            return response;
        });
    }

    // make() runs first because the overlay is taken from the coordinator it creates. The
    // callbacks capture this and read the fixture's members when called, so a test can change
    // token, selection or refreshSucceeds after this returns.
    TTSCoordinator& makeTTS()
    {
        make();
        TTSCoordinator::Dependencies d;
        d.network = &network;
        d.clock = &clock;
        d.defaults = &defaults;
        d.remoteLogger = logger.get();
        d.overlay = &coordinator->overlayController();
        d.baseURL = [this] { return server.baseUrl().toString(QUrl::StripTrailingSlash); };
        d.accessToken = [this] { return token; };
        d.refreshToken = [this]() -> QCoro::Task<bool> {
            ++refreshes;
            // The counter rises on each attempt, but the token changes only on success, so a retry
            // with the new token can be recognised by "Bearer fresh".
            if (refreshSucceeds)
                token = QStringLiteral("fresh");
            co_return refreshSucceeds;
        };
        d.makePlayer = [this](const QByteArray& audio) -> std::unique_ptr<TTSPlayback> {
            // The exchange clears the flag as it reads it, so just one open fails and the next
            // works again. Throwing before the append keeps the failed audio out of the log.
            if (std::exchange(players.failNextOpen, false))
                throw TTSPlaybackError("cannot open");
            players.audio.append(audio);
            return std::make_unique<FakePlayback>(players);
        };
        d.extractSelectedText = [this]() -> QCoro::Task<std::optional<QString>> { co_return selection; };
        d.isDictating = [this] { return microphone.isRecording(); };
        d.cancelDictation = [this] { coordinator->cancelDictation(); };
        d.beep = [this] { ++beeps; };
        tts = std::make_unique<TTSCoordinator>(std::move(d));
        return *tts;
    }

    bool waitForState(TTSCoordinator::State state)
    {
        return waitUntil([&] { return tts->state() == state; });
    }
    // Ends the audio of player `index` as played out, or with a decode error.
    void finishPlayer(int index, std::optional<QString> error = std::nullopt)
    {
        // Taken as a copy because ending a chunk can start the next one, whose play appends to
        // this same list and may move its elements while the callback is still running.
        TTSPlayback::Finished finished = players.finished.at(index);
        finished(error);
        settle();
    }
    // In order of arrival at the server, with repeated requests listed again.
    QStringList requestedTexts() const
    {
        QStringList texts;
        for (const auto& r : server.requests())
            texts << QJsonDocument::fromJson(r.body).object().value("text").toString();
        return texts;
    }
    DictationPillState::Kind pill() { return coordinator->overlayController().pillState().kind; }

    FakeHttpServer server;
    QNetworkAccessManager network;
    PlayerLog players;
    // Empty means nothing is selected.
    std::optional<QString> selection;
    bool refreshSucceeds = true;
    int beeps = 0;
    // Declared last so that it is destroyed first, while the network, the player log and the other
    // members its callbacks use still exist.
    std::unique_ptr<TTSCoordinator> tts;
};

TEST(TTSChunkingTest, SentencesJoinUntilAChunkIsLongerThan259Characters)
{
    // At 200 characters a chunk is not yet over 259, so the second sentence joins it and makes
    // 401; that closes the chunk and the third starts a new one. The 600 closes at once, yet still
    // joins a short sentence before it. Whitespace alone comes back unchanged as one chunk, not as
    // an empty list.
    const QString s200a = sentence(200), s200b = sentence(200, 'b'), s200c = sentence(200, 'c');
    const QString s600 = sentence(600), shortOne = QStringLiteral("Short one.");
    // 200 characters that take 400 UTF-16 units: lengths count what the reader sees.
    const QString accented = QStringLiteral("S")
        + QString(198, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301")) + QLatin1Char('.');
    const struct {
        QString text;
        QStringList chunks;
    } cases[] = {
        { QStringLiteral("Hello there.\n  How are you? "), { QStringLiteral("Hello there. How are you?") } },
        { s200a + ' ' + s200b + ' ' + s200c, { s200a + ' ' + s200b, s200c } },
        { s600 + ' ' + shortOne, { s600, shortOne } },
        { shortOne + ' ' + s600, { shortOne + ' ' + s600 } },
        { accented + ' ' + shortOne, { accented + ' ' + shortOne } },
        { QStringLiteral(" \n\t "), { QStringLiteral(" \n\t ") } },
    };
    // The accented case has 198 letters of two units each, 398 units with the S and the full stop.
    // Counted in units it would already be over 259 and the short sentence would be split off.
    for (const auto& c : cases) {
        const QStringList chunks = TTSCoordinator::chunkText(c.text);
        EXPECT_EQ(chunks, c.chunks) << c.text.left(40).toStdString();
    }
    EXPECT_EQ((s200a + ' ' + s200b).size(), 401);
}

// The two sentences are 15 and 19 characters, 35 with the space between them, and so fit one
// chunk.
TEST(TTSChunkingTest, ChunkLogLinesGiveLengthsButNoText)
{
    LogCapture capture(".App");
    TTSCoordinator::chunkText(QStringLiteral("My secret plan. Nobody may read it."));
    const QString all = capture.lines().join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("TTS chunk[1/1]: 35 chars"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("secret")));
}

TEST_F(TTSCoordinatorTest, ReadsChunkByChunkSynthesizingThreeAhead)
{
    defaults.setString(QString::fromLatin1(TTSCoordinator::voiceIdKey), QStringLiteral("alloy"));
    makeTTS();
    QStringList sentences;
    // At 270 characters each sentence is over 259 and becomes a chunk of its own. The rising
    // letters tell them apart and keep them in sorted order, which the sorted comparison below
    // relies on.
    for (int i = 0; i < 5; ++i)
        sentences << sentence(270, QChar('a' + i));
    tts->readText(sentences.join(' '));
    EXPECT_EQ(tts->chunks(), sentences);
    EXPECT_EQ(tts->state(), TTSCoordinator::State::synthesizing);
    EXPECT_EQ(pill(), DictationPillState::Kind::ttsSynthesizing);

    ASSERT_TRUE(waitForState(TTSCoordinator::State::playing));
    EXPECT_EQ(pill(), DictationPillState::Kind::ttsPlaying);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto first = server.requests()[0];
    EXPECT_EQ(first.header("Authorization"), "Bearer tok");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(first.body).object(),
        QJsonObject({ { "text", sentences[0] }, { "voiceId", "alloy" } }));
    EXPECT_EQ(players.audio, QList<QByteArray>({ "audio:" + sentences[0].toUtf8() }));

    // Synthesis ahead waits two seconds after the first chunk's audio.
    advance(1900);
    EXPECT_EQ(server.requestCount(), 1u);
    advance(100);
    ASSERT_TRUE(waitUntil([&] { return tts->prefetchedCount() == 3; }));
    // Sent side by side: in any order.
    QStringList ahead = requestedTexts().mid(1);
    ahead.sort();
    EXPECT_EQ(ahead, sentences.mid(1, 3));

    // The next chunk plays from what was fetched ahead and asks for one more.
    finishPlayer(0);
    // Checked without waiting for the server: the audio was already there, so ending one player
    // opens the next directly.
    ASSERT_EQ(players.audio.size(), 2);
    EXPECT_EQ(players.audio[1], "audio:" + sentences[1].toUtf8());
    EXPECT_EQ(tts->currentChunkIndex(), 1);
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 5; }));
    EXPECT_EQ(requestedTexts().last(), sentences[4]);
    // The last chunk must have arrived before the loop, since finishPlayer(4) needs a fifth player
    // to exist when the fourth ends.
    ASSERT_TRUE(waitUntil([&] { return tts->prefetchesInFlight() == 0; }));

    for (int i = 1; i < 5; ++i)
        finishPlayer(i);
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_TRUE(tts->chunks().isEmpty());
    // Five sentences of 270 plus four spaces make 1354.
    EXPECT_EQ(entries(QStringLiteral("TTS start: 1354 chars → 5 chunks, voice=alloy")).size(), 1);
}

TEST_F(TTSCoordinatorTest, FailedRequestsEndTheReading)
{
    // A 401 asks for one token refresh and is retried only if that succeeds. In the first case the
    // retry meets a 429, yet the failure is networkError without a rate-limit warning; a 429 as
    // the first answer gives rateLimited with the warning and no refresh.
    const struct {
        std::vector<FakeHttpServer::Response> answers;
        bool refreshSucceeds;
        QString failure;
        int refreshes;
        bool rateLimitWarning;
    } cases[] = {
        { { FakeHttpServer::Response::text(401, ""), FakeHttpServer::Response::text(429, "") }, true,
            "TTS chunk 1/1 failed: networkError", 1, false },
        { { FakeHttpServer::Response::text(401, "") }, false, "TTS chunk 1/1 failed: networkError", 1, false },
        { { FakeHttpServer::Response::text(429, "") }, true, "TTS chunk 1/1 failed: rateLimited", 0, true },
        { { FakeHttpServer::Response::text(500, "upstream said: Hello there") }, true,
            "TTS chunk 1/1 failed: serverError(500)", 0, false },
    };
    makeTTS();
    for (const auto& c : cases) {
        server.onSequence("POST", "/tts/synthesize", c.answers);
        refreshSucceeds = c.refreshSucceeds;
        refreshes = 0;
        token = QStringLiteral("tok");
        const size_t before = server.requestCount();
        // One coordinator and one log serve all cases, and the first two end in the same message,
        // so each case compares with the counts from before it.
        const qsizetype failures = entries(c.failure).size();
        const qsizetype warnings = entries(QStringLiteral("TTS 429: rate limited")).size();
        tts->readText(QStringLiteral("Hello there."));
        ASSERT_TRUE(waitUntil([&] { return entries(c.failure).size() == failures + 1; })) << c.failure.toStdString();
        EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(server.requestCount() - before, c.answers.size());
        if (c.refreshes && c.refreshSucceeds) {
            EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer fresh");
        }
        EXPECT_EQ(entries(QStringLiteral("TTS 429: rate limited")).size() - warnings, c.rateLimitWarning ? 1 : 0);
    }
    // The server's own text stays out of the records: only its shape is told.
    EXPECT_EQ(entries(QStringLiteral("TTS HTTP 500: 26 bytes, utf8, text")).size(), 1);
    EXPECT_TRUE(players.audio.isEmpty());
}

TEST_F(TTSCoordinatorTest, ANewReadingOrAStopDropsEverythingOfTheOldOne)
{
    makeTTS();
    tts->readText(sentence(300) + ' ' + sentence(300, 'b'));
    ASSERT_TRUE(waitForState(TTSCoordinator::State::playing));
    const quint64 playing = tts->generation();

    tts->readText(QStringLiteral("Something else."));
    // A stop alone adds one, as the end of this test shows; replacing a running reading adds two.
    EXPECT_EQ(tts->generation(), playing + 2);
    EXPECT_EQ(players.stops, 1);
    EXPECT_EQ(windowLog.filter("fade:0").size(), 1) << windowLog.join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return players.audio.size() == 2; }));
    // The old reading's player ends late: nothing happens.
    finishPlayer(0);
    // The new reading has a single chunk, so taking the late end for its own would have finished
    // it and left the state idle.
    EXPECT_EQ(tts->state(), TTSCoordinator::State::playing);

    // Stopped within two seconds of its first audio: nothing is fetched ahead.
    tts->readText(sentence(300) + ' ' + sentence(300, 'b'));
    ASSERT_TRUE(waitUntil([&] { return players.audio.size() == 3; }));
    const size_t requests = server.requestCount();
    tts->stop();
    // Goes past the two-second mark, where the second chunk would otherwise have been requested.
    advance(2500);
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);

    // A stop while idle still counts as an ended reading.
    const quint64 idle = tts->generation();
    tts->stop();
    EXPECT_EQ(tts->generation(), idle + 1);
}

TEST_F(TTSCoordinatorTest, PlaybackFailuresEndTheReadingAsAFailedChunk)
{
    makeTTS();
    players.failNextOpen = true;
    tts->readText(QStringLiteral("One sentence."));
    ASSERT_TRUE(waitUntil([&] { return !entries("TTS chunk 1/1 failed: cannot open").isEmpty(); }));
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);

    tts->readText(QStringLiteral("One sentence."));
    ASSERT_TRUE(waitForState(TTSCoordinator::State::playing));
    // Index 0 again, because the failed open above left no player in the log.
    finishPlayer(0, QStringLiteral("corrupt frame"));
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);
    EXPECT_EQ(entries("TTS chunk 1/1 failed: corrupt frame").size(), 1);
}

TEST_F(TTSCoordinatorTest, ReadingAloudCancelsARunningDictationOnlyWhenSignedIn)
{
    makeTTS();
    coordinator->setupHotkeys();
    startRecording();
    token.reset();
    selection = QStringLiteral("Selected words.");
    // Signed out, both ways of starting must give up before they touch the dictation, which goes
    // on recording with no outcome.
    runTask(tts->readSelectedText());
    tts->readText(QStringLiteral("Given words."));
    EXPECT_TRUE(microphone.isRecording());
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);
    EXPECT_TRUE(outcome().isEmpty());

    token = QStringLiteral("tok");
    runTask(tts->readSelectedText());
    EXPECT_FALSE(microphone.isRecording());
    EXPECT_EQ(outcome(), "cancelled");
    EXPECT_EQ(hotkeys.calls.back(), "reset:awaiting");
    EXPECT_EQ(tts->chunks(), QStringList { "Selected words." });

    // Nothing selected: a beep and back to idle.
    selection.reset();
    tts->stop();
    runTask(tts->readSelectedText());
    // One beep in total: neither the signed-out attempt nor the successful reading made any.
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);
}

TEST_F(TTSCoordinatorTest, ToggleStopsAReadingOrReadsTheSelection)
{
    makeTTS();
    selection = QStringLiteral("Read me.");
    tts->toggle();
    ASSERT_TRUE(waitForState(TTSCoordinator::State::playing));
    tts->toggle();
    EXPECT_EQ(tts->state(), TTSCoordinator::State::idle);
    EXPECT_EQ(players.stops, 1);
}

TEST(TTSPlaybackTest, PlaysARealMp3FromTheServerOnTheSoundServer)
{
    PulseDaemon pulse;
    if (!pulse.skipReason().isEmpty())
        GTEST_SKIP() << pulse.skipReason().toStdString();
    TestHome home;
    const QString mp3 = QDir(home.path()).filePath(QStringLiteral("speech.mp3"));
    writeMp3(mp3, 440, 0.4);
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray audio = file.readAll();

    EXPECT_THROW(TTSPlayback::decode(QByteArray("not audio at all")), TTSPlaybackError);
    std::unique_ptr<TTSPlayback> playback = TTSPlayback::decode(audio);
    // The outer optional tells whether the callback ran, the inner one carries its error. A plain
    // optional could not tell "still playing" from "played out without error".
    std::optional<std::optional<QString>> result;
    playback->play([&](std::optional<QString> error) { result = error; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10000));
    EXPECT_EQ(*result, std::nullopt);
}

} // namespace corvane::test
