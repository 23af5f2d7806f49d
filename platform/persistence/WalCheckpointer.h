#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace corvane::sqlite {
class Connection;
}

namespace corvane::detail {

// Copies committed log frames back into the store file on a thread and a
// connection of its own, so a save never waits for it. SQLite's own automatic
// checkpoint runs inside the committing call; a committed frame already
// survives a killed process, so moving it here costs no safety.
//
// A commit that leaves the log at `largePages` or more asks for a checkpoint
// at once; a smaller one gets it once no commit came for `idleDelay`.
// Checkpoints are passive: they never wait for, or block, readers and
// writers of either process, and whatever they could not copy is tried
// again at the next idle moment.
class WalCheckpointer {
public:
    using Connect = std::function<std::unique_ptr<sqlite::Connection>()>;
    WalCheckpointer(Connect connect, int largePages, std::chrono::milliseconds idleDelay);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Replaces `db`'s automatic checkpoint with this one. `db` must be
    // closed before the checkpointer is destroyed.
    void watch(sqlite3* db);

private:
    static int committed(void* self, sqlite3* db, const char* schema, int pages);
    void note(int pages);
    void run();
    // True when every frame of the log is in the file.
    bool checkpoint();

    Connect m_connect;
    const int m_largePages;
    const std::chrono::milliseconds m_idleDelay;
    std::unique_ptr<sqlite::Connection> m_db; // used only on the thread

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_large = false;
    bool m_stopping = false;
    quint64 m_commits = 0;
    std::thread m_thread; // started by the first commit
};

} // namespace corvane::detail
