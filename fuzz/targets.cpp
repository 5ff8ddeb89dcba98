#include "targets.h"

#include "input/formats.h"
#include "oracle.h"
#include "support/fixtures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dithra::fuzz {

namespace {

constexpr std::string_view INPUT_BMP = "IN.bmp";
constexpr std::string_view INPUT_Q0 = "IN.Q0";
constexpr std::string_view SIZE_FILE = "IN.fal";
constexpr std::string_view OUTPUT = "OUT.pcx";

// Between the need of a 200-row frame (176,000 bytes) and that of a
// 480-row one (355,200), so that -y480 meets "Not enough memory" and -t
// may still pass.
constexpr uint64_t SCARCE_MEMORY = 300000;
constexpr size_t SCARCE_SET = 15;


constexpr size_t OPTION_SETS = 16;
constexpr size_t MAX_OPTIONS = 3;
using OptionSet = std::array<std::string_view, MAX_OPTIONS>;

// One set for each option on its own, then the frame sizes and the
// combinations whose limits meet: the smallest frame, the largest one,
// trimming, extreme pixel shapes and gammas, the preview.
constexpr std::array<OptionSet, OPTION_SETS> BASE_OPTIONS = {{
    {},
    {"-q"},
    {"-s"},
    {"-o"},
    {"-l"},
    {"-r"},
    {"-b"},
    {"-n"},
    {"-i"},
    {"-x100", "-y480"},
    {"-x8", "-y8", "-p1"},
    {"-t", "-p0.1"},
    {"-p10", "-g0.5"},
    {"-o", "-l", "-y480"},
    {"-v"},
    {"-y480", "-t", "-g2"},
}};

// The high bits of the selector add options to the set, so that every
// option meets every other one.
constexpr std::array<std::string_view, 4> ADDED_OPTIONS = {"-q", "-s", "-r", "-i"};

std::vector<std::string> optionsFor(uint8_t selector, MemoryPlatform& platform)
{
    std::vector<std::string> options;
    size_t set = selector % OPTION_SETS;
    for (std::string_view option : BASE_OPTIONS[set])
        if (!option.empty())
            options.emplace_back(option);
    for (size_t bit = 0; bit < ADDED_OPTIONS.size(); ++bit)
        if (selector & (0x10u << bit))
            options.emplace_back(ADDED_OPTIONS[bit]);
    if (set == SCARCE_SET)
        platform.freeBytes = SCARCE_MEMORY;
    return options;
}

std::vector<std::string> withOptions(std::vector<std::string> names, const std::vector<std::string>& options)
{
    names.insert(names.end(), options.begin(), options.end());
    return names;
}

// The command-line target's files: pictures small enough to convert in a
// fraction of a millisecond.
const test::Bytes& smallBmp()
{
    static const test::Bytes bmp = test::makeGrayBmp(
        24, 17, [](int x, int y) { return static_cast<uint8_t>((x * 11 + y * 7) & 0xFF); });
    return bmp;
}

const test::Bytes& smallQ0()
{
    static const test::Bytes q0 = test::makeQ0(12, 9, [](int x, int y) {
        return test::Rgb{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 28), 90};
    });
    return q0;
}

constexpr std::string_view SMALL_Q0_SIZE = "PIC size\r\n12 9\r\n";
constexpr size_t MAX_FUZZ_PARAMS = 20;
// The prefix of a MacBinary-style file, of anything but "BM" at its start.
constexpr size_t PREFIX_BYTES = 128;
constexpr uint8_t PREFIX_FILLER = 0x5A;
constexpr uint8_t NO_SIZE_FILE = 255;

} // namespace

namespace {

// One run of the file under the given name.
int runPicture(const uint8_t* data, size_t size, std::string_view name, MemoryPlatform& platform,
               const std::vector<uint8_t>& prefix = {})
{
    std::vector<std::string> options = optionsFor(data[0], platform);
    test::Bytes& file = platform.files[std::string(name)];
    file = prefix;
    file.insert(file.end(), data + 1, data + size);
    return runAndCheck(platform, withOptions({std::string(name), std::string(OUTPUT)}, options));
}

bool sameOutput(MemoryPlatform& a, MemoryPlatform& b)
{
    auto first = a.files.find(std::string(OUTPUT));
    auto second = b.files.find(std::string(OUTPUT));
    if (first == a.files.end() || second == b.files.end())
        return (first == a.files.end()) == (second == b.files.end());
    return first->second == second->second;
}

// The console after the summary line names the input; a refusal of no
// format depends on the name by design.
bool refusedAsNoFormat(const std::string& console)
{
    return console.find("\a error: Not a BMP file ") != std::string::npos ||
           console.find("\a error: Unknown picture format ") != std::string::npos;
}

const PictureFormat& formatNamed(std::string_view name)
{
    for (const PictureFormat* format : pictureFormats())
        if (format->name == name)
            return *format;
    std::fprintf(stderr, "dithra fuzz: no format %.*s in the table\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

// The first of the row's usual extensions.
std::string inputNameFor(const PictureFormat& format)
{
    std::string_view extensions = format.extensions;
    return "IN" + std::string(extensions.substr(0, extensions.find(' ')));
}

} // namespace

void fuzzPictureFile(std::string_view formatName, const uint8_t* data, size_t size)
{
    const PictureFormat& format = formatNamed(formatName);
    if (size == 0)
        return;
    const std::string input = inputNameFor(format);
    MemoryPlatform platform;
    const int exitCode = runPicture(data, size, input, platform);

    if (format.name == "BMP") {
        // A bitmap behind the 128-byte prefix is the same picture: the same
        // console, exit code and file, byte for byte.
        if (size < 3 || data[1] != 'B' || data[2] != 'M')
            return;
        MemoryPlatform prefixed;
        const int prefixedExitCode =
            runPicture(data, size, input, prefixed, std::vector<uint8_t>(PREFIX_BYTES, PREFIX_FILLER));
        require(prefixedExitCode == exitCode && prefixed.console == platform.console,
                "the prefix changes the outcome", prefixed.console);
        require(sameOutput(platform, prefixed), "the prefix changes the output file", prefixed.console);
        return;
    }
    // A row that needs its name's extension too (TGA) knows no file named
    // .bmp: the name decides there by design.
    const FormatHead asBitmap{data + 1, std::min(size - 1, FORMAT_HEAD_BYTES), ".BMP"};
    if (!format.recognise(asBitmap))
        return;
    MemoryPlatform renamed;
    const int renamedExitCode = runPicture(data, size, INPUT_BMP, renamed);
    if (refusedAsNoFormat(platform.console))
        return;
    require(renamedExitCode == exitCode && sameOutput(platform, renamed), "the name changes what the bytes give",
            renamed.console);
}

void fuzzQ0(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    MemoryPlatform platform;
    std::vector<std::string> options = optionsFor(data[0], platform);
    size_t textBytes = data[1] == NO_SIZE_FILE ? 0 : std::min<size_t>(data[1], size - 2);
    if (data[1] != NO_SIZE_FILE)
        platform.files[std::string(SIZE_FILE)].assign(data + 2, data + 2 + textBytes);
    platform.files[std::string(INPUT_Q0)].assign(data + 2 + textBytes, data + size);
    runAndCheck(platform, withOptions({std::string(INPUT_Q0), std::string(OUTPUT)}, options));
}

void fuzzCommandLine(const uint8_t* data, size_t size)
{
    std::vector<std::string> params;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && params.size() < MAX_FUZZ_PARAMS) {
        size_t end = rest.find('\0');
        // Names keep every byte: the console shows their controls escaped,
        // which the oracle checks.
        params.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    auto withFiles = [](MemoryPlatform& platform) {
        platform.files["PIC.bmp"] = smallBmp();
        platform.files["PIC.Q0"] = smallQ0();
        platform.files["PIC.fal"].assign(SMALL_Q0_SIZE.begin(), SMALL_Q0_SIZE.end());
    };
    MemoryPlatform platform;
    withFiles(platform);
    int exitCode = runAndCheck(platform, params);

    // Option letters count in either case. Only the unknown option's
    // message shows the letter as typed.
    std::vector<std::string> swapped = params;
    for (std::string& param : swapped)
        if (param.size() > 1 && param[0] == '-' && std::isalpha(static_cast<unsigned char>(param[1])))
            param[1] = static_cast<char>(param[1] ^ 0x20);
    MemoryPlatform other;
    withFiles(other);
    int otherExitCode = runAndCheck(other, swapped);
    bool unknownOption = platform.console.find("\a error: Unknown option ") != std::string::npos;
    require(otherExitCode == exitCode && (unknownOption || other.console == platform.console),
            "the case of an option letter changes the outcome", other.console);
    require(other.files == platform.files, "the case of an option letter changes a file", other.console);
}

} // namespace dithra::fuzz
