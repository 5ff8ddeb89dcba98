// Phases that loop over rows show how far they are: one dot for every row
// index that is a multiple of 16, given just before the work for it. A
// phase only calls its sink; the driver decides where the dots go (the
// console in a run, nowhere in a benchmark).
#pragma once

namespace dithra {

constexpr unsigned PROGRESS_STEP = 16;

struct ProgressSink {
    virtual void dot() = 0;

protected:
    ~ProgressSink() = default;
};

inline void reportProgress(ProgressSink& progress, unsigned index)
{
    if (index % PROGRESS_STEP == 0)
        progress.dot();
}

struct NoProgress final : ProgressSink {
    void dot() override {}
};

} // namespace dithra
