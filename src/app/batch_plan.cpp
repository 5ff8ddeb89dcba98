#include "app/batch_plan.h"

#include "text/dos_names.h"
#include "text/shown_names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

namespace dithra {

namespace {

std::string withSeparator(const std::string& folder, const NameRules& rules)
{
    if (folder.empty() || rules.separators.find(folder.back()) != std::string_view::npos)
        return folder;
    return folder + rules.separators.front();
}

// Separators as "/", so that one spelling is compared the same on every
// host.
std::string plainSeparators(std::string_view name, const NameRules& rules)
{
    std::string plain(name);
    for (char& c : plain)
        if (rules.separators.find(c) != std::string_view::npos)
            c = '/';
    return plain;
}

std::string defaultOutputName(const std::string& input, const NameRules& rules)
{
    NameParts parts = splitFileName(buildFileName(input, ".pcx", true, rules), rules);
    return parts.base + parts.extension;
}

// Names for the members of one folder, each wanting candidates[member]:
// a candidate that only one member wants and that is free stays as it
// is; the others are numbered in the given order, each taking the lowest
// number whose name is free and not yet given. isFree says whether an
// existing entry leaves a base free. False when the numbers run out.
bool chooseDosNames(const std::vector<std::string>& candidates, const std::vector<size_t>& order,
                    const std::function<bool(const std::string& base)>& isFree, std::vector<std::string>& chosen)
{
    chosen.assign(candidates.size(), {});
    std::map<std::string, size_t> wanted;
    for (const std::string& candidate : candidates)
        ++wanted[candidate];
    std::set<std::string> given;
    for (size_t member = 0; member < candidates.size(); ++member) {
        const std::string& candidate = candidates[member];
        if (wanted[candidate] == 1 && isFree(candidate)) {
            chosen[member] = candidate;
            given.insert(candidate);
        }
    }
    std::map<std::string, unsigned> nextNumber;
    for (size_t member : order) {
        if (!chosen[member].empty())
            continue;
        const std::string& candidate = candidates[member];
        unsigned number = std::max(nextNumber[candidate], 1u);
        std::string name;
        for (;; ++number) {
            if (number > MAX_DOS_NUMBER)
                return false;
            name = numberedDosBase(candidate, number);
            if (given.count(name) == 0 && isFree(name))
                break;
        }
        nextNumber[candidate] = number + 1;
        chosen[member] = name;
        given.insert(name);
    }
    return true;
}

// The output folder of every item under root, the walked layout kept,
// each subfolder's name made a DOS name with dosNames (unique among the
// folders beside it). The folders made are listed parents first.
bool layOutFolders(std::span<const BatchItem> items, const std::string& root, bool dosNames,
                   const BatchFolders& folders, const NameRules& rules, std::vector<std::string>& folderOf,
                   std::vector<std::string>& made)
{
    folderOf.assign(items.size(), root);
    made.push_back(root);
    std::set<std::string> listed = {root};
    size_t depth = 0;
    for (bool deeper = true; deeper; ++depth) {
        deeper = false;
        // parent folder -> the source names of its subfolders, each with
        // the DOS name it gets
        std::map<std::string, std::map<std::string, std::string>> subfolders;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].layout.size() > depth)
                subfolders[folderOf[i]][items[i].layout[depth]];
        for (auto& [parentName, names] : subfolders) {
            const std::string& parent = parentName;  // a lambda below takes it
            deeper = true;
            if (!dosNames) {
                for (auto& [source, shown] : names)
                    shown = source;
                continue;
            }
            std::vector<std::string> sources;
            std::vector<std::string> candidates;
            for (const auto& [source, shown] : names) {
                sources.push_back(source);
                candidates.push_back(dosBaseOf(source));
            }
            std::vector<size_t> order(sources.size());
            std::iota(order.begin(), order.end(), size_t{0});  // the map's order: byte by byte
            std::vector<std::string> chosen;
            auto isFree = [&](const std::string& base) {
                return !folders.taken || !folders.taken(parent + base, true);
            };
            if (!chooseDosNames(candidates, order, isFree, chosen))
                return false;
            for (size_t k = 0; k < sources.size(); ++k)
                names[sources[k]] = chosen[k];
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].layout.size() <= depth)
                continue;
            std::string& folder = folderOf[i];
            folder = withSeparator(folder + subfolders[folder][items[i].layout[depth]], rules);
            if (listed.insert(folder).second)
                made.push_back(folder);
        }
    }
    return true;
}

Status clash(const std::string& output, const std::string& first, const std::string& second)
{
    Status status = fail(RunError::OUTPUT_CLASH, output);
    status.note = ": " + showName(first) + " and " + showName(second);
    return status;
}

} // namespace

bool comesFirstForNumbering(const std::string& a, const std::string& b, const NameRules& rules)
{
    return plainSeparators(a, rules) < plainSeparators(b, rules);
}

Status planBatch(std::span<const BatchItem> items, const BatchTarget& target, const BatchFolders& folders,
                 BatchPlan& plan, const NameRules& rules)
{
    plan = BatchPlan{};
    std::vector<std::string> folderOf;
    if (target.beside) {
        for (const BatchItem& item : items)
            folderOf.push_back(splitFileName(item.input, rules).directory);
    } else if (!layOutFolders(items, withSeparator(target.folder, rules), target.dosNames, folders, rules,
                              folderOf, plan.folders)) {
        return fail(RunError::NO_DOS_NAME, target.folder);
    }

    std::map<std::string, std::string> keys;  // folder as spelt -> its key
    auto keyOf = [&](const std::string& folder) -> const std::string& {
        auto found = keys.find(folder);
        if (found != keys.end())
            return found->second;
        std::string key = folders.keyOf ? folders.keyOf(folder) : foldCase(plainSeparators(folder, rules));
        return keys.emplace(folder, std::move(key)).first->second;
    };

    plan.outputs.assign(items.size(), {});
    if (!target.dosNames) {
        // folder key and name, folded as a FAT card or Windows compares
        // them -> the first item writing it
        std::map<std::pair<std::string, std::string>, size_t> writers;
        for (size_t i = 0; i < items.size(); ++i) {
            plan.outputs[i] = folderOf[i] + defaultOutputName(items[i].input, rules);
            auto key = std::make_pair(keyOf(folderOf[i]), foldCase(defaultOutputName(items[i].input, rules)));
            auto [first, isNew] = writers.emplace(std::move(key), i);
            if (!isNew)
                return clash(plan.outputs[i], items[first->second].input, items[i].input);
        }
        return {};
    }

    std::map<std::string, std::vector<size_t>> members;  // folder key -> its items
    for (size_t i = 0; i < items.size(); ++i)
        members[keyOf(folderOf[i])].push_back(i);
    for (const auto& [key, inFolder] : members) {
        const std::vector<size_t>& indices = inFolder;  // lambdas below take it
        const std::string& folder = folderOf[indices.front()];
        std::vector<std::string> candidates;
        for (size_t i : indices)
            candidates.push_back(dosBaseOf(splitFileName(items[i].input, rules).base));
        std::vector<size_t> order(indices.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return comesFirstForNumbering(items[indices[a]].input, items[indices[b]].input, rules);
        });
        std::vector<std::string> chosen;
        auto isFree = [&](const std::string& base) {
            return !folders.taken || !folders.taken(folder + base + std::string(DOS_PCX_EXTENSION), false);
        };
        if (!chooseDosNames(candidates, order, isFree, chosen))
            return fail(RunError::NO_DOS_NAME, folder);
        for (size_t k = 0; k < indices.size(); ++k)
            plan.outputs[indices[k]] = folderOf[indices[k]] + chosen[k] + std::string(DOS_PCX_EXTENSION);
    }
    return {};
}

} // namespace dithra
