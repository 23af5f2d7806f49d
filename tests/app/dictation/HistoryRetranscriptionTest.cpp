/*
 * Checks which history entries may be transcribed again and which application receives the text.
 * The hooks write each call into one list, so the tests can assert the order of effects as well as
 * their presence. An accepted entry leaves the history and shows processing at once, and the
 * transcription begins later from the event loop; a refused one produces a single error and
 * touches nothing else.
 */
#include "app/dictation/HistoryRetranscription.h"

#include "tests/app/dictation/TextDeliveryFakes.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The hooks capture `this`, so the object has to stay where it was built. `retry` is declared last
// and therefore goes first, while the list and the workspace its hooks and references use still
// exist.
struct Retry {
    Retry()
    {
        QDir(root.path()).mkpath(QStringLiteral("DictationRecovery"));
        HistoryRetranscription::Hooks hooks;
        hooks.removeFromHistory = [this](const QString& id) { calls << QStringLiteral("remove ") + id; };
        hooks.showError = [this](const QString& m) { calls << QStringLiteral("error ") + m; };
        hooks.showProcessing = [this] { calls << QStringLiteral("processing"); };
        // Recorded as file name, process id or "none", and trigger, for example "begin failed.m4a
        // none retry".
        hooks.beginTranscription = [this](const QString& path, std::optional<RunningApplication> target,
                                       const QString& trigger) {
            calls << QStringLiteral("begin %1 %2 %3")
                         .arg(QFileInfo(path).fileName(), target ? QString::number(target->pid) : "none", trigger);
        };
        retry = std::make_unique<HistoryRetranscription>(workspace, folder(), hooks);
    }
    QString folder() const { return QDir(root.path()).filePath(QStringLiteral("DictationRecovery")); }
    // The path is relative to the root, not to the recovery folder, which lets a test place a file
    // outside it.
    QString file(const QString& path)
    {
        QFile f(QDir(root.path()).filePath(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("audio");
        return f.fileName();
    }

    QTemporaryDir root;
    FakeWorkspace workspace;
    QStringList calls;
    std::unique_ptr<HistoryRetranscription> retry;
};

} // namespace

TEST(HistoryRetranscription, RetriesOnlyKeptAudioInTheRecoveryFolder)
{
    Retry r;
    const QString kept = r.file(QStringLiteral("DictationRecovery/failed.m4a"));
    const QString outside = r.file(QStringLiteral("secret.m4a"));
    // The link's own path lies inside the folder; only following it shows that the audio does not.
    QFile::link(outside, QDir(r.folder()).filePath(QStringLiteral("link.m4a")));
    struct Case {
        const char* name;
        std::optional<QString> path;
        bool accepted;
    };
    // Both escapes lead to a file that exists, so they must be refused for where it is, not for
    // being missing.
    const QList<Case> cases {
        { "kept audio", kept, true },
        { "missing file", QDir(r.folder()).filePath(QStringLiteral("gone.m4a")), false },
        { "no file recorded", std::nullopt, false },
        { "outside the folder", outside, false },
        { "climbs out", QDir(r.folder()).filePath(QStringLiteral("../secret.m4a")), false },
        { "link to outside", QDir(r.folder()).filePath(QStringLiteral("link.m4a")), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.calls.clear();
        r.retry->retranscribeAudioFile({ QStringLiteral("A1"), c.path, std::nullopt });
        if (c.accepted) {
            // Compared before any waiting: "begin" must not be there yet and arrives as the third
            // call.
            EXPECT_EQ(r.calls, (QStringList { "remove A1", "processing" }));
            EXPECT_TRUE(waitUntil([&] { return r.calls.size() == 3; }));
            EXPECT_EQ(r.calls.last(), "begin failed.m4a none retry");
        } else {
            ASSERT_EQ(r.calls.size(), 1) << "the history stays as it is";
            EXPECT_TRUE(r.calls.first().startsWith("error ")) << qPrintable(r.calls.first());
        }
    }
}

TEST(HistoryRetranscription, TargetIsTheFirstLiveApplicationOfThatName)
{
    FakeWorkspace workspace;
    // Two processes share the name "Text Editor", so list order decides: 11 first, and 12 once 11
    // has terminated.
    workspace.running
        = { RunningApplication { 10, "kate", "Kate", {}, 1 }, RunningApplication { 11, "gedit", "Text Editor", {}, 2 },
              RunningApplication { 12, "gedit", "Text Editor", {}, 3 } };
    EXPECT_EQ(HistoryRetranscription::targetApplication(workspace, QStringLiteral("Text Editor"))->pid, 11);
    workspace.terminated = { 11 };
    EXPECT_EQ(HistoryRetranscription::targetApplication(workspace, QStringLiteral("Text Editor"))->pid, 12);
    // An unknown or absent name gives no target instead of falling back to some running
    // application.
    EXPECT_FALSE(HistoryRetranscription::targetApplication(workspace, QStringLiteral("Writer")).has_value());
    EXPECT_FALSE(HistoryRetranscription::targetApplication(workspace, std::nullopt).has_value());
}
