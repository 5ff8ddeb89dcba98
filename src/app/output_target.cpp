/*
 * Turns the typed names into the names actually used, after asking the platform what they denote,
 * and then decides whether the output may be replaced. convert in run.cpp calls resolveInputName
 * first, because resolveOutputName builds a folder's file name from line.inputName.
 * checkOutputTarget comes once the input is open, since it compares file identities. Both
 * resolvers edit the CommandLine in place and leave it as parsed when the names need no special
 * treatment.
 */
#include "app/output_target.h"

#include "output/pcx_writer.h"

#include <algorithm>

namespace dithra {

static_assert(TARGET_HEAD_BYTES == PCX_HEADER_BYTES, "the target's head is read to judge a PCX header");

namespace {

constexpr size_t VERSION_OFFSET = 1;
constexpr size_t ENCODING_OFFSET = 2;
constexpr size_t DEPTH_OFFSET = 3;

template <size_t N>
bool isOneOf(uint8_t value, const std::array<uint8_t, N>& allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

} // namespace

bool looksLikePcxHeader(const uint8_t* head, size_t bytes)
{
    if (bytes < PCX_HEADER_BYTES)
        return false;
    return head[0] == PCX_MANUFACTURER && isOneOf(head[VERSION_OFFSET], PCX_VERSIONS) &&
           head[ENCODING_OFFSET] == PCX_RUN_LENGTH && isOneOf(head[DEPTH_OFFSET], PCX_DEPTHS);
}

void resolveOutputName(Platform& platform, CommandLine& line, const NameRules& rules)
{
    const std::string& typed = line.outputParam;
    if (typed.empty())
        return;
    bool endsInSeparator = rules.separators.find(typed.back()) != std::string_view::npos;
    // A trailing separator settles the kind without asking the platform, so a folder that does not
    // exist counts as one too.
    TargetKind kind = endsInSeparator ? TargetKind::FOLDER : platform.examineOutput(typed).kind;
    if (kind == TargetKind::OTHER)
        line.outputName = typed;
    if (kind != TargetKind::FOLDER)
        return;
    // Only base and extension are used below, so the input's own folder does not follow into the
    // output's path.
    NameParts defaultName = splitFileName(buildFileName(line.inputName, ".pcx", true, rules), rules);
    std::string folder = typed;
    if (!endsInSeparator)
        folder += rules.separators.front();
    line.outputName = folder + defaultName.base + defaultName.extension;
}

void resolveInputName(Platform& platform, CommandLine& line, const NameRules& rules)
{
    if (line.inputParam == line.inputName || platform.examineOutput(line.inputParam).kind != TargetKind::OTHER)
        return;
    line.inputName = line.inputParam;
    // The default output beside a stream would be a file among the
    // devices (/dev/stdin.pcx): it goes to the current folder instead.
    if (line.outputParam.empty()) {
        NameParts parts = splitFileName(buildFileName(line.inputName, ".pcx", true, rules), rules);
        line.outputName = parts.base + parts.extension;
    }
}

Status checkOutputTarget(Platform& platform, const std::string& outputName, const InputFile& input)
{
    OutputTarget target = platform.examineOutput(outputName);
    // Tested before the content, so an input that is empty or begins like a PCX is still refused
    // as output.
    if (sameFile(target.identity, input.identity) || sameFile(target.identity, input.sizeFileIdentity))
        return fail(RunError::OUTPUT_IS_INPUT, outputName);
    // The head counts only for a regular file with content; a target of another kind passes on its
    // kind alone.
    bool replaceable = target.kind != TargetKind::REGULAR || target.empty ||
                       looksLikePcxHeader(target.head.data(), target.headBytes);
    if (!replaceable)
        return fail(RunError::OUTPUT_NOT_PCX, outputName);
    return {};
}

} // namespace dithra
