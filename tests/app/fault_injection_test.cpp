// Every file operation of a whole conversion fails in turn, once outright
// and once as a short transfer, and each run must end exactly as the
// failure of that operation calls for: its message, its exit code, the
// console up to that point, and what stays in the output file.
//
// The operations of a run are first recorded in a clean run; each one is
// given its role from its place in that sequence (the signature read, a
// header read, the seek to the first line, the read that delivers line y,
// the write of row y, ...). The clean run's console and file are the
// reference that a failing run is compared with. A failure of the output
// leaves no file at all, and a seek that fails is made up for by reading
// forward, as on a pipe.
#include "input/bmp_reader.h"
#include "input/picture_format.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <optional>

namespace dithra::test {

namespace {

constexpr char IN_BMP[] = "IN.bmp";
constexpr char IN_Q0[] = "IN.Q0";
constexpr char OUT[] = "OUT.pcx";

enum class Role {
    OPEN_INPUT,
    READ_HEAD,              // the first bytes, looked at for the format; index: where the read starts
    READ_HEADER,            // the rest of the headers and the palette
    OPEN_SIZE_FILE,
    READ_SIZE_FILE,
    CLOSE_SIZE_FILE,
    SEEK_FIRST_LINE,
    READ_LINE,              // index: the stored line the read belongs to
    CLOSE_INPUT,
    CREATE_OUTPUT,
    WRITE_HEADER,
    WRITE_ROW,              // index: the row
    SEEK_HEADER,            // -i: back to position 0
    REWRITE_HEADER,         // -i: the header with "PCXX" and the band table
    CLOSE_OUTPUT,
};

struct Step {
    Role role;
    unsigned index = 0;
};

struct Scenario {
    const char* name;
    bool q0;
    bool prefix;
    size_t readChunk;        // 0: each read brings all it can
    size_t lineBytes;        // of one stored line, worked out by hand
    unsigned lines;
    unsigned rows;           // of the output file
    std::vector<std::string> params;
    std::function<std::map<std::string, Bytes>()> files;
};

uint8_t ramp(int x, int y)
{
    return static_cast<uint8_t>((x * 29 + y * 13) & 0xFF);
}

std::map<std::string, Bytes> grayBmp16x20()
{
    return {{IN_BMP, makeGrayBmp(16, 20, ramp)}};
}

std::map<std::string, Bytes> prefixedTrueColour8x18()
{
    BmpLayout layout;
    layout.bits = 24;
    layout.width = 8;
    layout.height = 18;
    layout.prefix = true;
    layout.pixel = ramp;
    return {{IN_BMP, makeBmp(layout)}};
}

std::map<std::string, Bytes> oneBit40x30()
{
    BmpLayout layout;
    layout.bits = 1;
    layout.width = 40;
    layout.height = 30;
    layout.pixel = [](int x, int y) { return static_cast<uint8_t>((x / 3 + y / 2) & 1); };
    return {{IN_BMP, makeBmp(layout)}};
}

std::map<std::string, Bytes> q0Picture16x20()
{
    std::string size = "title line\r\n16 20\r\n";
    return {{IN_Q0, makeQ0(16, 20, [](int x, int y) { return Rgb{ramp(x, y), ramp(y, x), 77}; })},
            {"IN.fal", Bytes(size.begin(), size.end())}};
}

// Reads bring two bytes at a time in the BMP scenarios, so that the
// first bytes, every header field and every line are reads of their own.
const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all = {
        {"Gray8Bit", false, false, 2, 16, 20, 200, {IN_BMP, OUT}, grayBmp16x20},
        {"Prefixed24Bit", false, true, 2, 24, 18, 200, {IN_BMP, OUT, "-q"}, prefixedTrueColour8x18},
        {"OneBitBanded", false, false, 0, 8, 30, 130, {IN_BMP, OUT, "-i", "-y130"}, oneBit40x30},
        {"Q0", true, false, 0, 48, 20, 200, {IN_Q0, OUT}, q0Picture16x20},
    };
    return all;
}

// Gives every operation of the clean run its role.
std::vector<Step> rolesOf(const std::vector<FileOp>& ops, const Scenario& scenario)
{
    std::vector<Step> steps;
    size_t i = 0;
    auto next = [&](FileOp expected) {
        EXPECT_LT(i, ops.size());
        EXPECT_TRUE(i < ops.size() && ops[i] == expected) << "operation " << i;
        return i++;
    };
    auto push = [&](FileOp op, Role role, unsigned index = 0) {
        next(op);
        steps.push_back({role, index});
    };
    auto readsUntil = [&](FileOp end, Role role) {
        while (i < ops.size() && ops[i] != end)
            push(FileOp::READ, role);
    };

    push(FileOp::OPEN, Role::OPEN_INPUT);
    if (scenario.q0) {
        push(FileOp::OPEN, Role::OPEN_SIZE_FILE);
        readsUntil(FileOp::CLOSE, Role::READ_SIZE_FILE);
        push(FileOp::CLOSE, Role::CLOSE_SIZE_FILE);
    } else {
        // The first bytes are looked at before anything else, as many as
        // the format table may need (FORMAT_HEAD_BYTES).
        const size_t headReads = scenario.readChunk == 0 ? 1 : (FORMAT_HEAD_BYTES + scenario.readChunk - 1) / scenario.readChunk;
        for (size_t read = 0; read < headReads; ++read)
            push(FileOp::READ, Role::READ_HEAD, static_cast<unsigned>(read * scenario.readChunk));
        readsUntil(FileOp::SEEK, Role::READ_HEADER);
    }
    push(FileOp::SEEK, Role::SEEK_FIRST_LINE);
    size_t delivered = 0;
    while (i < ops.size() && ops[i] == FileOp::READ) {
        push(FileOp::READ, Role::READ_LINE, static_cast<unsigned>(delivered / scenario.lineBytes));
        delivered += scenario.readChunk;
    }
    push(FileOp::CLOSE, Role::CLOSE_INPUT);
    push(FileOp::CREATE, Role::CREATE_OUTPUT);
    push(FileOp::WRITE, Role::WRITE_HEADER);
    for (unsigned row = 0; row < scenario.rows; ++row)
        push(FileOp::WRITE, Role::WRITE_ROW, row);
    if (std::find(scenario.params.begin(), scenario.params.end(), "-i") != scenario.params.end()) {
        push(FileOp::SEEK, Role::SEEK_HEADER);
        push(FileOp::WRITE, Role::REWRITE_HEADER);
    }
    push(FileOp::CLOSE, Role::CLOSE_OUTPUT);
    EXPECT_EQ(i, ops.size()) << "operations after the output was closed";
    return steps;
}

// Where each encoded row of a PCX file ends.
std::vector<size_t> rowEnds(const Bytes& pcx)
{
    std::vector<size_t> ends;
    unsigned bytesPerLine = word(pcx, 66);
    unsigned height = word(pcx, 10) + 1;
    size_t at = 128;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned decoded = 0; decoded < bytesPerLine;) {
            uint8_t b = pcx[at++];
            decoded += b >= 0xC0 ? (at++, b & 0x3Fu) : 1u;
        }
        ends.push_back(at);
    }
    return ends;
}

// Empty when equal; else the sizes and the first byte that differs, which
// reads better in a failure than two dumps of some thousand bytes.
std::string difference(const Bytes& actual, const Bytes& expected)
{
    if (actual == expected)
        return {};
    auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin();
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           ", first difference at " + std::to_string(at);
}

struct Outcome {
    int exitCode;
    std::string console;
    std::optional<Bytes> output;  // nullopt: no output file at all
};

struct Clean {
    std::string console;
    Bytes output;
    std::vector<size_t> rowEnds;
};

std::string refusal(const std::string& message)
{
    return bannerLine() + "\a error: " + message + "\r\n";
}

// What the run must end with when the operation of step fails (or moves
// only half of its bytes, with shortTransfer).
Outcome expectedOutcome(const Step& step, bool shortTransfer, const Scenario& scenario, const Clean& clean)
{
    const std::string input = scenario.params[0];
    const Outcome success{0, clean.console, clean.output};
    const std::string summary = clean.console.substr(0, clean.console.find(" Mapping "));
    const std::string mapping = summary + " Mapping ";
    const std::string writeError = clean.console + "\r\n\a error: Can't write OUT.pcx\r\n";

    // A short read is no end of the file: the input layer asks again and
    // the run goes on as if nothing had happened.
    const bool read = step.role == Role::READ_HEAD || step.role == Role::READ_HEADER ||
                      step.role == Role::READ_SIZE_FILE || step.role == Role::READ_LINE;
    if (shortTransfer && read)
        return success;

    switch (step.role) {
    case Role::OPEN_INPUT:
        return {2, refusal("Can't open " + input), std::nullopt};
    case Role::READ_HEAD:
        // The format is judged on the bytes that arrived before the failed
        // read: it must hold the signature, at 0 or behind the prefix.
        if (step.index >= (scenario.prefix ? BMP_PREFIX_BYTES + 2 : 2))
            return success;
        return {2, refusal("Not a BMP file " + input), std::nullopt};
    case Role::READ_HEADER:
        // A header cut short is refused before the summary line.
        return {2, refusal("Abnormal end of " + input), std::nullopt};
    case Role::SEEK_FIRST_LINE:
        // Read forward to the first line instead.
        return success;
    case Role::OPEN_SIZE_FILE:
        return {1, refusal("Not exist IN.FAL"), std::nullopt};
    case Role::READ_SIZE_FILE:
        // A failed read ends the text for good, inside its first line: no
        // width follows.
        return {2, refusal("Invalid IN.fal"), std::nullopt};
    case Role::READ_LINE:
        return {2, mapping + std::string(step.index / 16 + 1, '.') + "\r\n\a error: Abnormal end of " + input + "\r\n",
                std::nullopt};
    case Role::CLOSE_SIZE_FILE:
    case Role::CLOSE_INPUT:
        return success;
    case Role::CREATE_OUTPUT:
    case Role::WRITE_HEADER:
    case Role::WRITE_ROW:
    case Role::SEEK_HEADER:
    case Role::REWRITE_HEADER:
    case Role::CLOSE_OUTPUT:
        // Every failure of the output is reported, and none leaves a file:
        // the picture replaces its target only once it is complete.
        return {2, writeError, std::nullopt};
    }
    return {};
}

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjection, EveryOperationFailsWithItsOwnOutcome)
{
    const Scenario& scenario = GetParam();
    MemoryPlatform cleanPlatform;
    cleanPlatform.files = scenario.files();
    cleanPlatform.readChunk = scenario.readChunk;
    RunResult cleanRun = runWith(cleanPlatform, scenario.params);
    ASSERT_EQ(cleanRun.exitCode, 0) << cleanRun.console;
    Clean clean{cleanRun.console, cleanPlatform.files.at(OUT), {}};
    clean.rowEnds = rowEnds(clean.output);
    ASSERT_EQ(clean.rowEnds.size(), scenario.rows);
    ASSERT_EQ(clean.rowEnds.back(), clean.output.size());

    std::vector<Step> steps = rolesOf(cleanPlatform.operations, scenario);
    ASSERT_EQ(steps.size(), cleanPlatform.operations.size());
    ASSERT_EQ(std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.role == Role::WRITE_ROW; }),
              scenario.rows);
    auto lastLineRead = std::find_if(steps.rbegin(), steps.rend(), [](const Step& s) { return s.role == Role::READ_LINE; });
    ASSERT_NE(lastLineRead, steps.rend());
    EXPECT_EQ(lastLineRead->index, scenario.readChunk > 0 ? scenario.lines - 1 : 0u);

    for (bool shortTransfer : {false, true}) {
        for (size_t at = 0; at <= steps.size(); ++at) {
            SCOPED_TRACE(::testing::Message() << "operation " << at << (shortTransfer ? " short" : " failed"));
            MemoryPlatform platform;
            platform.files = scenario.files();
            platform.readChunk = scenario.readChunk;
            platform.failAtOperation = static_cast<long>(at);
            platform.shortTransfer = shortTransfer;
            RunResult run = runWith(platform, scenario.params);

            // One past the last operation fails nothing.
            Outcome expected = at < steps.size() ? expectedOutcome(steps[at], shortTransfer, scenario, clean)
                                                 : Outcome{0, clean.console, clean.output};
            EXPECT_EQ(run.exitCode, expected.exitCode);
            EXPECT_EQ(run.console, expected.console);
            auto output = platform.files.find(OUT);
            if (!expected.output) {
                EXPECT_EQ(output, platform.files.end());
                continue;
            }
            ASSERT_NE(output, platform.files.end());
            EXPECT_EQ(difference(output->second, *expected.output), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WholeRuns, FaultInjection, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

} // namespace

} // namespace dithra::test
