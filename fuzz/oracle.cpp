#include "oracle.h"

#include "app/command_line.h"
#include "app/run.h"
#include "core/status.h"
#include "input/formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

namespace dithra::fuzz {

namespace {

[[noreturn]] void broken(const char* rule, const std::string& console)
{
    std::fprintf(stderr, "dithra fuzz oracle: %s\nconsole:\n%s\n", rule, console.c_str());
    std::abort();
}

constexpr std::string_view CANT_WRITE = " error: Can't write ";
constexpr std::string_view MISUSE = " error: Misuse of option -";

unsigned word(const std::vector<uint8_t>& bytes, size_t offset)
{
    return bytes[offset] | (unsigned{bytes[offset + 1]} << 8);
}

// A one-bit PCX file as dithra writes it: the header fields agree with
// each other, every row decodes to exactly bytesPerLine bytes without a run
// crossing into the next row, the file ends with the last row, the filler
// bits behind the frame are alike in every row, and the band table (with
// the "PCXX" signature) holds the encoded size of every complete band.
void checkPcx(const std::vector<uint8_t>& file, const std::string& console)
{
    require(file.size() >= 128, "PCX file shorter than its header", console);
    require(file[0] == 10 && file[1] == 5 && file[2] == 1 && file[3] == 1 && file[65] == 1,
            "PCX header constants", console);
    require(word(file, 4) == 0 && word(file, 6) == 0, "PCX left and top edges", console);
    unsigned width = word(file, 8) + 1;
    unsigned height = word(file, 10) + 1;
    require(width >= 1 && width <= 640 && height >= 1 && height <= 480, "PCX frame size", console);
    require(word(file, 12) == width && word(file, 14) == height, "PCX resolution fields", console);
    unsigned bytesPerLine = word(file, 66);
    require(bytesPerLine == (width + 7) / 8, "PCX bytes per line", console);

    const bool banded = std::string_view(reinterpret_cast<const char*>(file.data()) + 74, 4) == "PCXX";
    size_t at = 128;
    unsigned bandBytes = 0;
    unsigned fillerMask = (1u << ((8 - width % 8) % 8)) - 1;
    int filler = -1;
    for (unsigned y = 0; y < height; ++y) {
        size_t rowStart = at;
        unsigned decoded = 0;
        uint8_t last = 0;
        while (decoded < bytesPerLine) {
            require(at < file.size(), "PCX file ends inside a row", console);
            uint8_t b = file[at++];
            unsigned count = 1;
            if (b >= 0xC0) {
                require(at < file.size(), "PCX file ends inside a run", console);
                count = b & 0x3Fu;
                require(count >= 1, "PCX run of zero bytes", console);
                b = file[at++];
            }
            decoded += count;
            last = b;
        }
        require(decoded == bytesPerLine, "PCX run crosses the end of a row", console);
        int rowFiller = static_cast<int>(last & fillerMask);
        require(rowFiller == 0 || rowFiller == static_cast<int>(fillerMask), "PCX filler bits mixed", console);
        require(filler < 0 || filler == rowFiller, "PCX filler bits differ between rows", console);
        filler = rowFiller;
        bandBytes += static_cast<unsigned>(at - rowStart);
        if (y % 64 == 63) {
            unsigned entry = banded ? word(file, 78 + 2 * (y / 64)) : 0;
            require(!banded || entry == (bandBytes & 0xFFFF), "PCX band table entry", console);
            bandBytes = 0;
        }
    }
    require(at == file.size(), "PCX file holds bytes after the last row", console);
    size_t firstFree = banded ? 78 + 2 * (height / 64) : 74;
    for (size_t i = firstFree; i < 128; ++i)
        require(file[i] == 0, "PCX header bytes that must stay zero", console);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::string> createdNames(const MemoryPlatform& platform)
{
    std::vector<std::string> created;
    size_t named = 0;
    for (FileOp op : platform.operations) {
        if (op != FileOp::OPEN && op != FileOp::CREATE)
            continue;
        if (op == FileOp::CREATE)
            created.push_back(platform.opened[named]);
        ++named;
    }
    return created;
}

// The options whose value can be refused: -p, -g, -x, -y and -d.
constexpr std::string_view MISUSE_LETTERS = "pgxyd";

// A message with no name after it ends with its text; the others end with
// a blank (or the option's dash) before the name.
bool wholeMessage(std::string_view message)
{
    return !message.empty() && message.back() != ' ' && message.back() != '-';
}

// The rest of the line after a message that names a format: the name of
// a row of the format table, then the message's second part.
bool namesAFormat(std::string_view rest, std::string_view afterSubject, std::string_view& afterName)
{
    for (const PictureFormat* format : pictureFormats()) {
        if (startsWith(rest, format->name) && startsWith(rest.substr(format->name.size()), afterSubject)) {
            afterName = rest.substr(format->name.size() + afterSubject.size());
            return true;
        }
    }
    return false;
}

// The line must be one of the run's refusals (core/status.h's table), with
// the exit code that belongs to it.
void checkRefusal(std::string_view afterBanner, size_t bell, int exitCode, const std::string& console)
{
    require(bell == 0 || afterBanner[bell - 1] == '\n', "the bell does not begin a line", console);
    std::string_view line = afterBanner.substr(bell + 1);
    for (const ErrorText& text : errorTexts()) {
        if (!text.bell || !startsWith(line, text.message))
            continue;
        std::string_view rest = line.substr(text.message.size());
        if (!text.afterSubject.empty() && !namesAFormat(rest, text.afterSubject, rest))
            continue;
        require(exitCode == text.exitCode, "exit code does not belong to the message", console);
        if (wholeMessage(text.message))
            require(rest == "\r\n", "text after a message that has none", console);
        if (text.message == MISUSE)
            require(rest.size() == 3 && MISUSE_LETTERS.find(rest[0]) != std::string_view::npos, "misuse letter",
                    console);
        if (text.message == CANT_WRITE)
            require(startsWith(afterBanner.substr(bell >= 4 ? bell - 4 : 0), "\r\n\r\n"),
                    "no empty line before the write error", console);
        return;
    }
    broken("unknown message after the bell", console);
}

} // namespace

void require(bool holds, const char* rule, const std::string& console)
{
    if (!holds)
        broken(rule, console);
}

int runAndCheck(MemoryPlatform& platform, const std::vector<std::string>& params)
{
    const std::map<std::string, std::vector<uint8_t>> filesBefore = platform.files;
    platform.console.clear();
    const int exitCode = runDithra(platform, params);
    const std::string& console = platform.console;

    const std::string banner = std::string(BANNER) + "\r\n";
    require(exitCode >= 0 && exitCode <= 2, "exit code outside 0 to 2", console);
    require(startsWith(console, banner), "console does not begin with the banner", console);
    std::string_view afterBanner = std::string_view(console).substr(banner.size());
    // --version answers with the banner alone.
    if (afterBanner.empty()) {
        bool version = std::find(params.begin(), params.end(), VERSION_OPTION) != params.end();
        require(version && exitCode == 0, "nothing after the banner", console);
        return exitCode;
    }
    require(console.ends_with("\r\n"), "console does not end a line", console);
    // Names are shown with their controls escaped: the only control bytes
    // are the run's own, one bell at most and CR LF line ends.
    for (size_t i = 0; i < afterBanner.size(); ++i) {
        auto byte = static_cast<unsigned char>(afterBanner[i]);
        bool lineEnd = byte == '\r' && i + 1 < afterBanner.size() && afterBanner[i + 1] == '\n';
        bool afterCarriageReturn = byte == '\n' && i > 0 && afterBanner[i - 1] == '\r';
        require(byte >= 0x20 || byte == '\a' || lineEnd || afterCarriageReturn, "a control byte on the console",
                console);
        require(byte != 0x7F, "a control byte on the console", console);
    }
    require(std::count(afterBanner.begin(), afterBanner.end(), '\a') <= 1, "more than one bell", console);

    if (params.size() > 16)
        require(afterBanner == "\a error: Too many options\r\n" && exitCode == 1, "more than 16 parameters",
                console);
    if (params.empty())
        require(startsWith(afterBanner, "usage:  ") && exitCode == 1, "no parameters", console);

    const std::vector<std::string> created = createdNames(platform);
    const bool previewed = !platform.previewCalls.empty();
    size_t bell = afterBanner.find('\a');
    if (bell != std::string_view::npos) {
        checkRefusal(afterBanner, bell, exitCode, console);
        // A failed write included: the picture replaces its target only
        // once it is complete.
        require(platform.files == filesBefore, "a refused run changed a file", console);
        require(platform.openTemporaries() == 0, "a refused run left a temporary output", console);
        require(!previewed, "a refused run showed the preview", console);
        return exitCode;
    }

    if (exitCode == 1) {
        require(params.empty() && startsWith(afterBanner, "usage:  "), "exit code 1 without a message", console);
        return exitCode;
    }
    require(exitCode == 0, "exit code 2 without a message", console);
    if (previewed) {
        require(created.empty() && platform.files == filesBefore, "the preview made or changed a file", console);
        require(platform.previewCalls.size() == 5, "the preview's five screen calls", console);
        return exitCode;
    }
    if (created.empty()) {
        require(startsWith(afterBanner, "usage:\r\n"), "a run ended well without output", console);
        return exitCode;
    }
    require(created.size() == 1, "more than one output file", console);
    auto output = platform.files.find(created.front());
    require(output != platform.files.end(), "the output file is missing", console);
    checkPcx(output->second, console);
    for (const auto& [name, bytes] : filesBefore) {
        auto now = platform.files.find(name);
        require(name == created.front() || (now != platform.files.end() && now->second == bytes),
                "a run changed a file besides its output", console);
    }
    return exitCode;
}

} // namespace dithra::fuzz
