// time_replay: what a run costs once its source lines are kept, the native
// side of the page's "decode once". The picture is read into memory once
// and lent to every run (as the page keeps it in its module); each round
// converts it in process with the given
// options, once whole and once from the lines a first run kept
// (input/line_replay.h), each with gamma 1.00, 1.05, 1.10, ... as a slider
// gives them. Prints the times in ms, one line each:
//
//   whole T1 T2 ...
//   replayed T1 T2 ...
//
//   time_replay FILE ROUNDS [OPTIONS...]
#include "app/run.h"
#include "input/line_replay.h"
#include "support/memory_platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Job {
    std::string name;
    std::map<std::string, std::vector<uint8_t>> files;  // the picture, lent to each run
    std::vector<std::string> options;
};

// One conversion into OUT.pcx, with the replay or without; its time in ms,
// negative when it failed.
double timeRun(Job& job, unsigned step, dithra::LineReplay* replay)
{
    dithra::MemoryPlatform platform;
    platform.freeBytes = uint64_t{1} << 32;
    const Clock::time_point started = Clock::now();
    platform.files = std::move(job.files);
    std::vector<std::string> params{job.name, "OUT.pcx"};
    params.insert(params.end(), job.options.begin(), job.options.end());
    char gamma[16];
    std::snprintf(gamma, sizeof gamma, "-g%u.%02u", 1 + step / 20, step % 20 * 5);
    params.push_back(gamma);
    auto state = std::make_unique<dithra::RunState>();
    state->replay = replay;
    const int exitCode = dithra::runDithra(platform, params, *state);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    platform.files.erase("OUT.pcx");
    job.files = std::move(platform.files);
    if (exitCode != 0) {
        std::fputs(platform.console.c_str(), stderr);
        return -1;
    }
    return ms;
}

void printTimes(const char* what, const std::vector<double>& times)
{
    std::printf("%s", what);
    for (double ms : times)
        std::printf(" %.3f", ms);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: time_replay FILE ROUNDS [OPTIONS...]\n", stderr);
        return 2;
    }
    Job job;
    const std::string path = argv[1];
    const size_t slash = path.find_last_of('/');
    job.name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::ifstream file(path, std::ios::binary);
    job.files[job.name].assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "time_replay: cannot read %s\n", argv[1]);
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    for (int i = 3; i < argc; ++i)
        job.options.emplace_back(argv[i]);

    dithra::LineReplay replay;
    std::vector<double> whole;
    std::vector<double> replayed;
    if (timeRun(job, 0, &replay) < 0)
        return 1;
    for (int round = 0; round < rounds; ++round) {
        const unsigned step = static_cast<unsigned>(round + 1) % 60;
        whole.push_back(timeRun(job, step, nullptr));
        replayed.push_back(timeRun(job, step, &replay));
    }
    if (replay.replays != static_cast<unsigned>(rounds)) {
        std::fprintf(stderr, "time_replay: %u of %d runs replayed\n", replay.replays, rounds);
        return 1;
    }
    printTimes("whole", whole);
    printTimes("replayed", replayed);
    return 0;
}
