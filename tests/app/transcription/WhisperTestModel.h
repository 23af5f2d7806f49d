/*
 * Tells the tests where the whisper model lies and lets a test that needs it bow out when it is
 * absent.
 */
#pragma once

#include "app/transcription/models/Whisper.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace corvane::test {

// The whisper model the tests run, fetched once per build folder by
// scripts/test.sh.
inline QString whisperTestModel() { return QStringLiteral(CORVANE_TEST_SPEECH_MODELS "/whisper-tiny"); }

// Both the converted file and the config have to be there. A missing file has size 0 in QFileInfo,
// so one comparison covers an absent and an empty converted file.
inline bool whisperTestModelPresent()
{
    return QFileInfo(Whisper::convertedFile(whisperTestModel())).size() > 0
        && QFileInfo::exists(whisperTestModel() + QStringLiteral("/config.json"));
}

} // namespace corvane::test

// FAIL and GTEST_SKIP both return from the function they stand in, so this belongs at the top of a
// test body, before any work. With CI set to true a missing model is a failure, so it cannot pass
// unnoticed as a skip.
#define SKIP_WITHOUT_WHISPER_MODEL()                                                                                   \
    do {                                                                                                               \
        if (!::corvane::test::whisperTestModelPresent()) {                                                             \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                   \
                FAIL() << "no whisper model in " << qPrintable(::corvane::test::whisperTestModel())                    \
                       << ": scripts/test.sh fetches it";                                                              \
            GTEST_SKIP() << "no whisper model in " << qPrintable(::corvane::test::whisperTestModel());                 \
        }                                                                                                              \
    } while (false)
