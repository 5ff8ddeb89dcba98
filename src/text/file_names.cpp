/*
 * Cuts a name into directory, base and extension by the rules passed in, and rebuilds it with a
 * default extension. buildFileName and upperExtension both go through splitFileName, so they agree
 * on where an extension begins. Parts longer than the rules allow are shortened without an error.
 */
#include "text/file_names.h"

namespace dithra {

namespace {

std::string_view cut(std::string_view text, size_t limit)
{
    return text.substr(0, limit);
}

} // namespace

NameParts splitFileName(std::string_view name, const NameRules& rules)
{
    // Cut before the split, so an extension that lies past nameChars is lost.
    name = cut(name, rules.nameChars);
    size_t separator = name.find_last_of(rules.separators);
    size_t restStart = separator == std::string_view::npos ? 0 : separator + 1;
    std::string_view directory = name.substr(0, restStart);
    std::string_view rest = name.substr(restStart);
    size_t dot = rules.extensionFromLastDot ? rest.rfind('.') : rest.find('.');
    // In a name of dots alone find_first_not_of gives npos, so ".." is all base.
    if (rules.leadingDotsInBase && dot != std::string_view::npos && dot < rest.find_first_not_of('.'))
        dot = std::string_view::npos;
    std::string_view base = rest.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);

    // Under DOS_NAME_RULES "PICTURE12.JPEG" becomes "PICTURE1" and ".JPE".
    return NameParts{std::string(cut(directory, rules.directoryChars)),
                     std::string(cut(base, rules.baseChars)),
                     std::string(cut(extension, rules.extensionChars))};
}

std::string buildFileName(std::string_view name, std::string_view defaultExt, bool forceExt,
                          const NameRules& rules)
{
    NameParts parts = splitFileName(name, rules);
    bool noExtension = parts.extension.empty() || parts.extension == ".";
    if (forceExt || noExtension)
        parts.extension = std::string(cut(defaultExt, rules.extensionChars));
    std::string result = parts.directory + parts.base + parts.extension;
    // With the DOS limits the parts add up to at most 67 + 8 + 4 = 79, which is nameChars itself.
    return std::string(cut(result, rules.nameChars));
}

std::string upperExtension(std::string_view name, const NameRules& rules)
{
    std::string extension = splitFileName(name, rules).extension;
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return extension;
}

} // namespace dithra
