#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane {

// Takes the rows the text index's triggers left pending (`StoreTextIndex`)
// into the index on a thread and a connection of its own, a small batch per
// write transaction, so that the saves that wrote them never wait for the
// indexing and another writer waits for the file at most one batch. Then
// keeps the previews of notes saved since (`StorePreviewText`) the same way.
class StoreTextIndexer {
public:
    explicit StoreTextIndexer(QString storePath, int rowsPerBatch = 100);
    ~StoreTextIndexer();
    StoreTextIndexer(const StoreTextIndexer&) = delete;
    StoreTextIndexer& operator=(const StoreTextIndexer&) = delete;

    // Looks for pending rows soon: after a save, or when another writer may
    // have saved. Cheap when there are none.
    void wake();
    // Brings the index itself in order first (builds it where the file has
    // none), then looks for pending rows: for a store the application opened
    // without building its index, so the build runs here after launch.
    void ensureIndex();
    // Returns once no look is asked for or running.
    void waitUntilIdle();

private:
    void run();
    // True when rows are left that a later try may take (the file was busy).
    bool indexAll();

    const QString m_storePath;
    const int m_rowsPerBatch;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_woken = false;
    bool m_ensure = false;
    bool m_running = false;
    bool m_stopping = false;
    // Rows taken in since the memory of the last large catch-up went back
    // (the indexing thread's own).
    int m_unreleasedRows = 0;
    std::thread m_thread; // started by the first wake
};

} // namespace corvane
