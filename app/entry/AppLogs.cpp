#include "app/entry/AppLogs.h"

#include <QProcessEnvironment>

// The test runner's singleton accessor, referenced weakly: it resolves only in
// a process that links GoogleTest, which is how a test run is recognised.
extern "C" void* corvaneTestRunnerProbe() __asm__("_ZN7testing8UnitTest11GetInstanceEv") __attribute__((weak));

namespace corvane {

const QLoggingCategory& AppLogs::update()
{
    static const QLoggingCategory& handle = Log::makeLogger(QStringLiteral("Update"));
    return handle;
}

bool isRunningUnderTests()
{
    static const bool value = [] {
        if (corvaneTestRunnerProbe != nullptr)
            return true;
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        return !env.isEmpty() && env.contains(QStringLiteral("XCTestConfigurationFilePath"));
    }();
    return value;
}

} // namespace corvane
