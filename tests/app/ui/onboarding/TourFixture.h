/*
 * Builds a real GlobalHotkeyManager over a fake keyboard, a fake clock and defaults kept in a
 * temporary home, and starts it listening before each test. A known hotkey is stored first, so
 * tests can tell whether the tour replaced it. They compare the manager's current hotkey with what
 * a fresh read of the file gives.
 */
#pragma once

#include "app/hotkeys/GlobalHotkeyManager.h"
#include "core/telemetry/RemoteLogger.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/power/SessionEvents.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeKeyboard.h"
#include "tests/support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// The process's hotkey manager as the tour meets it: real, listening, over
// defaults in a private home, holding a hotkey other than the tour's.
class TourFixture : public ::testing::Test {
protected:
    // Key code 40 with Control and Shift is the K chord. It differs from the tour's own default in
    // key, modifiers and mode, so a stored change can't go unnoticed.
    static constexpr HotkeyConfig earlierHotkey { 40, HotkeyConfig::control | HotkeyConfig::shift,
        DictationHotkeyMode::hold };

    TourFixture()
    {
        UserDefaults::resetForTesting();
        QVariantMap info;
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("io.velbor.lumenscribe.debug"));
        RemoteLogger::Options o;
        o.clock = &clock;
        o.ownThread = false;
        o.tokenProvider = [] { return std::optional<QString>(); };
        logger = std::make_unique<RemoteLogger>(defaults, Bundle(QString(), info), std::nullopt, o);
        // Stored before the manager is constructed, so the manager starts out with this hotkey.
        earlierHotkey.store(defaults, QString::fromLatin1(HotkeyConfig::dictationKey));
        GlobalHotkeyManager::Dependencies d;
        d.keyboard = &keyboard;
        d.clock = &clock;
        d.remoteLogger = logger.get();
        d.defaults = &defaults;
        d.session = &session;
        d.hidrawClassFolder = home.path() + QStringLiteral("/no-hidraw");
        d.deviceFolder = home.path();
        hotkeys = std::make_unique<GlobalHotkeyManager>(d);
        hotkeys->ensureListening(QStringLiteral("test"));
    }

    // The dictation hotkey as a later run reads it from the file.
    std::optional<HotkeyConfig> storedHotkey() const
    {
        // A second UserDefaults on the same path reads what was written to disk, not what the
        // first one holds in memory.
        UserDefaults reread(defaults.filePath());
        const auto data = reread.data(QString::fromLatin1(HotkeyConfig::dictationKey));
        return data ? HotkeyConfig::decode(*data) : std::nullopt;
    }
    QByteArray storedJson() const
    {
        UserDefaults reread(defaults.filePath());
        return reread.data(QString::fromLatin1(HotkeyConfig::dictationKey)).value_or(QByteArray());
    }

    // Member order matters: defaults takes its path from home, and hotkeys comes last so that it
    // is destroyed while the objects it points to still exist.
    TestHome home;
    UserDefaults defaults { QDir(home.path()).filePath(QStringLiteral("defaults.json")) };
    FakeClock clock;
    FakeKeyboardSystem keyboard;
    SessionEvents session;
    std::unique_ptr<RemoteLogger> logger;
    std::unique_ptr<GlobalHotkeyManager> hotkeys;
};

} // namespace corvane::test
