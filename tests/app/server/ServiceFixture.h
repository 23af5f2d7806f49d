#pragma once

#include "app/models/ErrorAlertState.h"
#include "app/server/HTTPClient.h"
#include "core/async/StreamChannel.h"
#include "tests/app/server/APIFixture.h"
#include "tests/core/account/AccountTestSupport.h"
#include "tests/core/account/KeychainTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>

namespace corvane::test {

// A coroutine started now whose outcome is read later, so a test can move
// the clock or the server while it runs.
template <typename T> class Running {
public:
    explicit Running(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        m_driver = drive(std::move(task), m_state);
    }

    bool done() const { return m_state->done; }
    // Waits (driving the event loop) for the end; rethrows a failure.
    T result(int timeoutMs = 5000)
    {
        if (!waitUntil([this] { return done(); }, timeoutMs))
            throw std::runtime_error("task did not finish in time");
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }
    // Waits for the end; the failure, or null (the value stays to be taken).
    std::exception_ptr failure(int timeoutMs = 5000)
    {
        if (!waitUntil([this] { return done(); }, timeoutMs))
            return std::make_exception_ptr(std::runtime_error("task did not finish in time"));
        return m_state->error;
    }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };
    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                T value = co_await std::move(task);
                state->value.emplace(std::move(value));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<> m_driver;
};

// The REST client on a fake server, plus an HTTP client whose waits and
// request limits run on a fake clock; nobody signed in.
class ServiceTest : public APITest {
protected:
    ServiceTest()
        : client(std::make_unique<HTTPClient>(HTTPClient::Options { &clock, &API::network() }))
    {
    }
    ~ServiceTest() override { HTTPClient::setCurrentAccessToken(std::nullopt); }

    void signIn() { client->saveTokens(QStringLiteral("a1"), QStringLiteral("r1")); }

    ScopedKeychain keychain;
    FakeClock clock;
    std::unique_ptr<HTTPClient> client;
};

// A signed-in service test whose upload copies land in a folder of its own,
// with a short recording to upload; the error alert starts and ends closed.
class UploadServiceTest : public ServiceTest {
protected:
    UploadServiceTest()
        : m_savedTmp(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", temp.path().toUtf8());
        signIn();
        ErrorAlertState::shared().dismiss();
    }
    ~UploadServiceTest() override
    {
        if (m_savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
        ErrorAlertState::shared().dismiss();
    }

    QString recording()
    {
        const QString path = files.filePath(QStringLiteral("Team call.wav"));
        if (!QFile::exists(path))
            writeToneWav(path, 16000, 1, 1.0, 440);
        return path;
    }
    QStringList uploadCopies() const
    {
        return QDir(temp.path()).entryList({ QStringLiteral("corvane_upload_*") }, QDir::Files);
    }

    QTemporaryDir temp;
    QTemporaryDir files;

private:
    QByteArray m_savedTmp;
};

// Everything a stream gives until it ends, and how it ended.
template <typename T> struct Drained {
    QList<T> values;
    std::exception_ptr error;
};
template <typename T> Drained<T> drain(EventStream<T>& stream)
{
    Drained<T> out;
    auto collect = [&]() -> QCoro::Task<> {
        try {
            for (;;) {
                std::optional<T> value = co_await stream.next();
                if (!value)
                    break;
                out.values << *value;
            }
        } catch (...) {
            out.error = std::current_exception();
        }
    };
    runTask(collect());
    return out;
}

} // namespace corvane::test
