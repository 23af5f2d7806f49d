#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What the desktop knows of one running process: the application it belongs
// to. The "bundle identifier" is the application's id here: its Flatpak id,
// snap name or desktop id, else "exe:" and the program's file name.
struct ProcessApplication {
    qint64 pid = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    // The desktop entry's Icon: a theme name or an absolute path; empty when none.
    QString iconName;
    friend bool operator==(const ProcessApplication&, const ProcessApplication&) = default;
};

// The running processes and their applications. Answers are read when asked,
// so a process that has ended gives nothing. Any thread, one at a time.
class ProcessDirectory {
public:
    virtual ~ProcessDirectory() = default;

    virtual std::optional<ProcessApplication> application(qint64 pid) = 0;
    // The running process of that application with the lowest pid.
    virtual std::optional<ProcessApplication> applicationWithIdentifier(const QString& bundleIdentifier) = 0;
    virtual std::optional<qint64> parentProcessID(qint64 pid) = 0;
};

} // namespace corvane
