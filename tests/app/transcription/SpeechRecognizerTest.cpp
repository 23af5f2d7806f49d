// A speech model load that nobody awaits any more when the application
// quits (its pane or service went first): the recognizer's thread must not
// outlive the application, or it builds a decoder while the process tears
// down what the engine uses.

#include "app/transcription/models/SpeechRecognizer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane {
namespace {

const QString kModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

// Whether a thread of this process carries the recognizer's name.
bool speechThreadRunning()
{
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "cv.speech")
            return true;
    }
    return false;
}

// Added before any recognizer, so it runs after the recognizers' own
// routine as the application goes (the last added runs first).
// A thread whose QThread has finished still leaves the task list a moment
// later; one still building its decoder would stay for good.
void failIfASpeechThreadOutlivesTheApplication()
{
    QDeadlineTimer deadline(3000);
    while (speechThreadRunning()) {
        if (deadline.hasExpired())
            std::_Exit(3);
        QThread::msleep(5);
    }
}

TEST(SpeechRecognizerExit, DISABLED_ALoadNobodyAwaitsChild)
{
    qAddPostRoutine(&failIfASpeechThreadOutlivesTheApplication);
    {
        // Dropped while the decoder is being built.
        QCoro::Task<std::shared_ptr<SpeechRecognizer>> loading = SpeechRecognizer::load(kModelFolder);
    }
    // Its thread names itself once it runs.
    QDeadlineTimer deadline(5000);
    while (!speechThreadRunning() && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_TRUE(speechThreadRunning());
}

TEST(SpeechRecognizerExit, ALoadNobodyAwaitsEndsWithTheApplication)
{
    if (!QFile::exists(kModelFolder))
        GTEST_SKIP() << "no installed speech model";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=SpeechRecognizerExit.DISABLED_ALoadNobodyAwaitsChild") });
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAll();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

} // namespace
} // namespace corvane
