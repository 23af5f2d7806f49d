#pragma once

#include "core/util/RawEnum.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace corvane {

// Lets a background thread see what the main thread is doing. A capture
// sends the main thread a real-time signal; its handler walks the frame
// pointers from the interrupted context into storage the capturing thread
// prepared, and the addresses are named with dladdr once the main thread
// runs on. Frames of libraries built without frame pointers end the walk.
namespace MainThreadSampler {

// The coarse kind of work a stack shows, by the first library found on it.
enum class SamplePhase { observation, attributeGraph, render, layout, commit, storage, parked, other };

struct RankedStack {
    QStringList frames; // innermost first
    int hits = 0;
    bool operator==(const RankedStack&) const = default;
};

struct Capture {
    QStringList frames;
    // The signal came while the main loop waited in its poll.
    bool waitingInPoll = false;
};

struct SampleRun {
    QMap<SamplePhase, int> phaseCounts;
    QList<RankedStack> topStacks; // at most 3, most hits first
    int parkedCount = 0;
    int sampleCount = 0;
};

constexpr int maxFrames = 48;

// Records the thread MainThread recorded, once; call it on that thread.
void registerMainThread();
bool isRegistered();

// The main thread's stack, at most `max` frames, innermost first; empty
// before registration, on the main thread itself, or when the main thread
// does not answer within a few milliseconds.
Capture captureMainThreadSample(int max);
QStringList captureMainThreadStack(int max);

// "<file name> +<offset>" of the loaded image holding `address`, else
// "??? 0x<hex>".
QString frameText(std::uintptr_t address);

bool isParked(const QStringList& frames);
SamplePhase classify(const QStringList& frames);
// The first 6 frames joined with "|".
QString signature(const QStringList& frames);

// `count` captures `pauseMicros` apart (no pause after an empty one).
// Blocks; call it off the main thread.
SampleRun sample(int count, quint32 pauseMicros);
SampleRun sample(int count, quint32 pauseMicros, const std::function<Capture()>& capture);
QList<RankedStack> topStacks(const QHash<QString, RankedStack>& stacks, int n);

} // namespace MainThreadSampler

template <> struct RawEnumTraits<MainThreadSampler::SamplePhase> {
    using P = MainThreadSampler::SamplePhase;
    static constexpr std::array values { RawCase { P::observation, "obs" }, RawCase { P::attributeGraph, "ag" },
        RawCase { P::render, "render" }, RawCase { P::layout, "layout" }, RawCase { P::commit, "commit" },
        RawCase { P::storage, "storage" }, RawCase { P::parked, "parked" }, RawCase { P::other, "other" } };
};

} // namespace corvane
