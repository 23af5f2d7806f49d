#pragma once

#include <QString>

namespace corvane {

// Room held on a recording's volume while it records: a file allocated, not
// written, that is given back when the volume fills or the recording stops,
// so that finishing what was recorded still finds room. Not thread-safe.
class FinishingReserve {
public:
    FinishingReserve() = default;
    // Gives the room back.
    ~FinishingReserve();
    FinishingReserve(const FinishingReserve&) = delete;
    FinishingReserve& operator=(const FinishingReserve&) = delete;

    // Holds `bytes` in the file at `path`, taking over one that a process
    // which died while recording left there. False (and a warning logged)
    // when the room cannot be had; the recording goes on without it.
    bool hold(const QString& path, qint64 bytes);
    // Deletes the file; nothing when none is held.
    void release();
    bool isHeld() const { return m_held; }

private:
    QString m_path;
    bool m_held = false;
};

} // namespace corvane
