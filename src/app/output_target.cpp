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

void resolveInputName(Platform& platform, CommandLine& line)
{
    if (line.inputParam != line.inputName && platform.examineOutput(line.inputParam).kind == TargetKind::OTHER)
        line.inputName = line.inputParam;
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
