// Where each picture of a batch writes its PCX, decided for all of them
// before anything is written: into one folder (keeping the layout of a
// walked folder's subfolders beneath it) or beside each input, under the
// default name or a DOS name. Two pictures never write one file: without
// DOS names such a pair refuses the whole batch, naming both; DOS names are
// made unique instead, also against the files already there.
//
// Pure: the folders are reached only through the callbacks of
// BatchFolders, so that a host, the tests and the browser page each give
// their own.
#pragma once

#include "core/status.h"
#include "text/file_names.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

// What a refusal for two pictures writing one file suggests instead.
constexpr std::string_view DOS_NAMES_HINT = " hint: --dos-names gives each picture a name of its own";

struct BatchItem {
    std::string input;                // the name the run opens
    // The subfolders of a walked folder that hold the input, outermost
    // first; empty for a name given as it is or at the walked folder's top.
    std::vector<std::string> layout;
};

struct BatchTarget {
    bool beside = false;        // each PCX in its input's folder
    std::string folder;         // otherwise the folder of all of them, as typed
    bool dosNames = false;
};

struct BatchFolders {
    // The same key for every spelling of one folder ("", "./", "a/../"):
    // the host gives its identity where it exists. Null: the spelling
    // itself, separators aside.
    std::function<std::string(const std::string& folder)> keyOf;
    // Whether an entry already at path keeps a new file (isFolder false)
    // or folder (true) from taking its name: for a file, a folder or a
    // file that is no PCX picture; for a folder, anything but a folder.
    // Null: nothing is in the way.
    std::function<bool(const std::string& path, bool isFolder)> taken;
};

struct BatchPlan {
    std::vector<std::string> outputs;   // one per item, in the items' order
    // The output folders the layout needs, each after its parent; some may
    // exist already.
    std::vector<std::string> folders;
};

// OUTPUT_CLASH, naming two inputs and their one output, when two items
// would write one file without DOS names; NO_DOS_NAME when a folder runs
// out of numbered names.
Status planBatch(std::span<const BatchItem> items, const BatchTarget& target, const BatchFolders& folders,
                 BatchPlan& plan, const NameRules& rules = HOST_NAME_RULES);

// The order in which DOS names are numbered: the input names compared
// byte by byte, every separator as "/", so that the numbers are the same
// on every host and in every run, whatever order the shell or the folder
// gave the names in.
bool comesFirstForNumbering(const std::string& a, const std::string& b, const NameRules& rules);

} // namespace dithra
