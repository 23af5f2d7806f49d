// A device to kill during or after a push: runs one sync round of the
// personal space against the given server, then (with "save") saves the
// store as the application's next save of the context would, says how the
// round ended, and waits to be killed. Given a note's title, edits that note
// (unsaved) once the push's first chunk is answered, as the editor would.
// Arguments: store file, defaults file, server base URL, "save" or "nosave",
// optionally the title of the note to edit.
#include "core/model/Note.h"
#include "core/store/CorvaneModelSchema.h"
#include "core/sync/SyncClient.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/persistence/Persistence.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <cstdio>
#include <exception>

using namespace corvane;

namespace {

QCoro::Task<> roundThenQuit(SyncClient& client, ModelContext& context, const char*& outcome, QEventLoop& loop)
{
    try {
        co_await client.performSync(context, SyncTarget::personal());
    } catch (const std::exception&) {
        outcome = "failed";
    }
    loop.quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const QString storePath = QString::fromLocal8Bit(argv[1]);
    const QString defaultsPath = QString::fromLocal8Bit(argv[2]);
    const QString baseUrl = QString::fromLocal8Bit(argv[3]);
    const bool save = qstrcmp(argv[4], "save") == 0;

    ModelContainer container(CorvaneModelSchema::schema(), ModelConfiguration::file(storePath));
    UserDefaults standard(defaultsPath);
    UserDefaults account(defaultsPath + QStringLiteral(".account"));
    SyncClient::Options options;
    options.defaults = &standard;
    options.accountDefaults = &account;
    options.baseURLProvider = [baseUrl] { return baseUrl; };
    options.accessTokenProvider = [] { return std::optional<QString>(QStringLiteral("token")); };
    SyncClient client(options);
    ModelContext& context = container.mainContext();
    if (argc > 5) {
        const QString title = QString::fromLocal8Bit(argv[5]);
        QObject::connect(&client, &SyncClient::syncProgressChanged, [&client, &context, title] {
            const auto progress = client.syncProgress();
            if (!progress || progress->completedChunks != 1)
                return;
            FetchDescriptor<Note> named;
            named.predicate = Where(QStringLiteral("title")) == title;
            for (const auto& note : context.fetch(named)) {
                note->setTitle(title + QStringLiteral(" (edited)"));
                note->setUpdatedAt(note->updatedAt().addSecs(5));
            }
        });
    }

    const char* outcome = "succeeded";
    QEventLoop loop;
    auto round = roundThenQuit(client, context, outcome, loop);
    loop.exec();
    if (save)
        context.save();
    std::printf("round %s\n", outcome);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
