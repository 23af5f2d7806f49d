#pragma once

#include "platform/persistence/Schema.h"

#include <QString>

#include <memory>

namespace corvane {

class ModelContext;
namespace detail {
struct StoreLayout;
}

// Where a container keeps its store.
struct ModelConfiguration {
    // The store file; ignored for an in-memory store.
    QString path;
    bool isStoredInMemoryOnly = false;
    // How long a connection waits for another one's lock.
    int busyTimeoutMs = 5000;
    // Off for a process that may only use a store someone else made: a file
    // removed after its owner checked for it is then an error, never a new
    // empty store.
    bool createIfMissing = true;
    // Saves leave copying the log back into the file to a background
    // checkpoint: at once when a commit leaves the log at this many pages or
    // more, else once no commit came for this long.
    int checkpointPages = 1000;
    int idleCheckpointMs = 2000;

    static ModelConfiguration file(QString path)
    {
        ModelConfiguration c;
        c.path = std::move(path);
        return c;
    }
    static ModelConfiguration inMemory()
    {
        ModelConfiguration c;
        c.isStoredInMemoryOnly = true;
        return c;
    }
};

// One store opened for a schema. Opening creates the file (and its folder)
// when missing, unless the configuration forbids it, and the tables, key
// rows and indexes the file lacks; a file
// that already has everything is only read. A file that is not SQLite, or
// that has tables but not the first entity's (for us "ZNOTE"), is refused
// before anything is written: PersistenceError names the path.
//
// Contexts keep what they need of the container, so either may be destroyed
// first. Thread-safe: contexts may be made on any thread.
class ModelContainer {
public:
    // Throws PersistenceError.
    ModelContainer(Schema schema, ModelConfiguration configuration);
    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    const Schema& schema() const;
    const ModelConfiguration& configuration() const;
    // The store file, or ":memory:".
    QString storePath() const;

    // The application's context on the thread that first asks for it.
    ModelContext& mainContext();
    // A new context with its own connection, for use on one thread.
    std::unique_ptr<ModelContext> makeContext() const;

private:
    std::shared_ptr<detail::StoreLayout> m_store;
    std::unique_ptr<ModelContext> m_mainContext;
};

} // namespace corvane
