// A progress sink that keeps the dots a phase gives, so a test can count
// them without a console.
#pragma once

#include "core/progress.h"

#include <string>

namespace dithra::test {

struct DotRecorder final : ProgressSink {
    std::string dots;
    void dot() override { dots += '.'; }
};

} // namespace dithra::test
