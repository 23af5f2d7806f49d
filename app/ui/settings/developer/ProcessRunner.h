#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvane {

// Starts a program directly (no shell) and reports how it ended, without
// blocking the caller. Its output is thrown away, so a full pipe can never
// hold it up.
class ProcessRunner {
public:
    struct Outcome {
        bool launched = false;
        int exitStatus = 0; // when launched
        QString error; // why it did not launch
    };

    virtual ~ProcessRunner() = default;
    // `done` runs once, on the main thread.
    virtual void run(const QString& program, const QStringList& arguments, std::function<void(Outcome)> done) = 0;

    // Through QProcess.
    static std::unique_ptr<ProcessRunner> system();
};

} // namespace corvane
