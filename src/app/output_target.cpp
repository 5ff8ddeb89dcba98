#include "app/output_target.h"

namespace dithra {

void resolveOutputName(Platform& platform, CommandLine& line, const NameRules& rules)
{
    const std::string& typed = line.outputParam;
    if (typed.empty())
        return;
    bool endsInSeparator = rules.separators.find(typed.back()) != std::string_view::npos;
    TargetKind kind = endsInSeparator ? TargetKind::FOLDER : platform.examineOutput(typed).kind;
    if (kind == TargetKind::OTHER)
        line.outputName = typed;
    if (kind != TargetKind::FOLDER)
        return;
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
    if (sameFile(target.identity, input.identity) || sameFile(target.identity, input.sizeFileIdentity))
        return fail(RunError::OUTPUT_IS_INPUT, outputName);
    if (target.kind == TargetKind::REGULAR && !target.empty && target.firstByte != PCX_FIRST_BYTE)
        return fail(RunError::OUTPUT_NOT_PCX, outputName);
    return {};
}

} // namespace dithra
