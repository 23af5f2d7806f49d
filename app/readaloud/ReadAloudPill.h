#pragma once

namespace corvane {

// The pill a reading shows itself on, as the reader drives it: the
// application hands over the dictation pill's controller.
class ReadAloudPill {
public:
    virtual ~ReadAloudPill() = default;

    // Text is being read from the focused application or synthesized.
    virtual void beginReadAloud() = 0;
    virtual void showReadAloudPlaying() = 0;
    virtual void endReadAloud() = 0;
};

} // namespace corvane
