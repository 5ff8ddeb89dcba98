/*
 * Tells batch command lines from single ones, then turns a batch into a BatchCommand.
 * isBatchCommand only classifies and may ask the platform about names; parseBatchCommand walks the
 * same parameters again without the platform and fills the command. Both cut each parameter to
 * rules.paramChars first, so they see the same text. splitNameList works apart from them, on the
 * contents of a name list.
 */
#include "app/batch_command.h"

#include "app/command_line.h"
#include "text/numbers.h"

namespace dithra {

namespace {

bool startsWith(std::string_view text, std::string_view start)
{
    // substr clamps to the text's length, so a text shorter than start compares unequal instead of
    // throwing.
    return text.substr(0, start.size()) == start;
}

bool isBatchOption(std::string_view paramText)
{
    return paramText == EACH_OPTION || paramText == RECURSIVE_OPTION || paramText == DOS_NAMES_OPTION ||
           startsWith(paramText, JOBS_OPTION) || startsWith(paramText, FILES_FROM_OPTION);
}

bool endsInSeparator(std::string_view name, const NameRules& rules)
{
    return !name.empty() && rules.separators.find(name.back()) != std::string_view::npos;
}

// The misuse of a long option is told as the single form tells that of a
// letter: " error: Misuse of option --jobs".
Status misuseOf(std::string_view option)
{
    // "--jobs=" becomes "-jobs" here.
    std::string_view name = option.substr(1);  // the message has the first "-"
    if (name.back() == '=')
        name.remove_suffix(1);
    return fail(RunError::MISUSE_OF_OPTION, std::string(name));
}

} // namespace

bool isBatchCommand(Platform& platform, std::span<const std::string> params, const NameRules& rules)
{
    std::vector<std::string> names;
    for (const std::string& param : params) {
        std::string_view paramText = std::string_view(param).substr(0, rules.paramChars);
        // One batch option settles it, wherever it stands and however few names there are.
        if (isBatchOption(paramText))
            return true;
        if (!isOptionParam(paramText, rules))
            names.emplace_back(paramText);
    }
    if (names.size() < 2)
        return false;
    const std::string& last = names.back();
    // A separator at the end is enough, so "out/" counts as a folder before it exists.
    if (!endsInSeparator(last, rules) && platform.examineOutput(last).kind != TargetKind::FOLDER)
        return false;
    if (names.size() > 2)
        return true;
    // "dithra cat.bmp out/" is the single form. A folder as its input, which
    // the single form can only take for a name without an extension (and
    // then reads NAME.bmp), is a batch when there is no such file.
    const std::string& first = names.front();
    return platform.examineOutput(first).kind == TargetKind::FOLDER &&
           platform.examineOutput(buildFileName(first, ".bmp", false, rules)).kind == TargetKind::MISSING;
}

// Fills command as it goes and resets nothing, so it needs a fresh one; after a refusal it is left
// partly filled.
Status parseBatchCommand(std::span<const std::string> params, BatchCommand& command, const NameRules& rules)
{
    for (const std::string& param : params) {
        std::string_view paramText = std::string_view(param).substr(0, rules.paramChars);
        if (paramText == EACH_OPTION) {
            command.each = true;
        } else if (paramText == RECURSIVE_OPTION) {
            command.recursive = true;
        } else if (paramText == DOS_NAMES_OPTION) {
            command.dosNames = true;
        } else if (startsWith(paramText, JOBS_OPTION)) {
            int64_t jobs = 0;
            // The range is checked before the cast to unsigned. 0 is refused because in the
            // command it stands for a worker per core.
            if (!parseWholeNumber(paramText.substr(JOBS_OPTION.size()), jobs) || jobs < 1 || jobs > int64_t{MAX_JOBS})
                return misuseOf(JOBS_OPTION);
            command.jobs = static_cast<unsigned>(jobs);
        } else if (startsWith(paramText, FILES_FROM_OPTION)) {
            command.filesFrom = std::string(paramText.substr(FILES_FROM_OPTION.size()));
            if (command.filesFrom.empty())
                return misuseOf(FILES_FROM_OPTION);
        } else if (isOptionParam(paramText, rules)) {
            Status status = examineOption(paramText, command.settings);
            if (!status.ok())
                return status;
        } else {
            command.names.emplace_back(paramText);
        }
    }
    if (command.settings.previewMode)
        return fail(RunError::PREVIEW_IN_BATCH);
    // Waits for the end of the loop, since --each may follow the names. Without it, "a.bmp b.bmp
    // out/" leaves two names and the folder "out/".
    if (!command.each) {
        if (command.names.empty())
            return fail(RunError::NO_FILENAME);
        command.folder = command.names.back();
        command.names.pop_back();
    }
    // Taking the folder may have used up the only name; a list can still supply the inputs.
    if (command.names.empty() && command.filesFrom.empty())
        return fail(RunError::NO_FILENAME);
    return {};
}

std::vector<std::string> splitNameList(std::string_view list)
{
    // A single NUL anywhere makes line ends part of the names.
    const char separator = list.find('\0') != std::string_view::npos ? '\0' : '\n';
    std::vector<std::string> names;
    while (!list.empty()) {
        size_t end = list.find(separator);
        std::string_view name = list.substr(0, end);
        // The last name may lack a separator; the whole rest is then removed, which ends the loop.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (separator == '\n' && !name.empty() && name.back() == '\r')
            name.remove_suffix(1);
        if (!name.empty())
            names.emplace_back(name);
    }
    return names;
}

} // namespace dithra
