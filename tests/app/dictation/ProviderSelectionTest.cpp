/*
 * Checks how ProviderSelectionCoordinator puts one question at a time and reports the answer. A
 * request stores the caller's completion and a description for the dialog; select, cancel or a
 * newer request then settles it. The tests collect the answers in vectors, where an empty optional
 * stands for a question that ended without a choice.
 */
#include "app/dictation/ProviderSelectionCoordinator.h"

#include "core/model/NoteRecording.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::test {

namespace {

using Answers = std::vector<std::optional<TranscriptionProviderType>>;

// Holds the vector by reference, so it must outlive the pending question.
ProviderSelectionCoordinator::Completion collect(Answers& answers)
{
    return [&answers](std::optional<TranscriptionProviderType> provider) { answers.push_back(provider); };
}

} // namespace

TEST(ProviderSelectionTest, DescribesWhatTheQuestionIsFor)
{
    TestHome home;
    NoteRecording named;
    named.setLocalFilePath(QStringLiteral("Meeting 12.m4a"));
    // Has no file name to show, so the description falls back to "Recording".
    NoteRecording fileless;

    ProviderSelectionCoordinator selection;
    Answers answers;
    selection.requestSelection(named, collect(answers));
    EXPECT_EQ(selection.contextDescription(), QStringLiteral("Meeting 12.m4a"));
    EXPECT_TRUE(selection.showSelection());
    selection.cancel();
    selection.requestSelection(fileless, collect(answers));
    EXPECT_EQ(selection.contextDescription(), QStringLiteral("Recording"));
    selection.cancel();

    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/music/a.mp3"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/music/b.wav"));
    const struct {
        QList<QUrl> files;
        QString description;
    } cases[] = {
        { { a }, QStringLiteral("a.mp3") },
        { { a, b, a }, QStringLiteral("3 files") },
        { {}, QStringLiteral("0 files") },
    };
    for (const auto& c : cases) {
        selection.requestSelectionForFiles(c.files, collect(answers));
        EXPECT_EQ(selection.contextDescription(), c.description);
        selection.cancel();
        EXPECT_TRUE(selection.contextDescription().isEmpty());
    }
    // Two recordings and three file lists, each cancelled once, give five answers.
    EXPECT_EQ(answers.size(), 5u);
}

TEST(ProviderSelectionTest, EachCallerGetsExactlyOneAnswer)
{
    ProviderSelectionCoordinator selection;
    Answers first;
    Answers second;
    selection.requestSelectionForFiles({ QUrl::fromLocalFile(QStringLiteral("/a.m4a")) }, collect(first));
    // A second question displaces the first, whose caller must not wait for ever.
    selection.requestSelectionForFiles({}, collect(second));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], std::nullopt);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(selection.contextDescription(), QStringLiteral("0 files"));

    // Only the first choice counts; the second select and the cancel find no caller left to
    // answer.
    selection.select(TranscriptionProviderType::local);
    selection.select(TranscriptionProviderType::cloud);
    selection.cancel();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], TranscriptionProviderType::local);
    EXPECT_EQ(first.size(), 1u);
    // The dialog closes itself; the answer leaves the flag to it.
    EXPECT_TRUE(selection.showSelection());
}

} // namespace corvane::test
