#include "support/memory_platform.h"

#include <algorithm>

namespace dithra {

void MemoryPlatform::writeConsole(std::string_view bytes)
{
    console.append(bytes);
}

bool MemoryPlatform::failsNow(FileOp op)
{
    operations.push_back(op);
    return operationCount++ == failAtOperation;
}

// Links lead on to the file they name; a ring of them leads nowhere.
std::string MemoryPlatform::resolve(const std::string& name) const
{
    constexpr int MAX_LINKS = 8;  // as a real system gives up on a loop
    std::string current = name;
    for (int i = 0; i < MAX_LINKS; ++i) {
        auto link = links.find(current);
        if (link == links.end())
            return current;
        current = link->second;
    }
    return {};
}

size_t MemoryPlatform::openTemporaries() const
{
    size_t temporaries = 0;
    for (size_t file = 0; file < handles_.size(); ++file) {
        const OpenFile& entry = handles_[file];
        if (entry.open && entry.writable && streamHandles_.count(static_cast<FileHandle>(file)) == 0)
            ++temporaries;
    }
    return temporaries;
}

FileHandle MemoryPlatform::openRead(const std::string& name)
{
    opened.push_back(name);
    if (failsNow(FileOp::OPEN))
        return NO_FILE;
    return MemoryFiles::openRead(resolve(name));
}

ptrdiff_t MemoryPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    bool failed = failsNow(FileOp::READ);
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || (failed && !shortTransfer))
        return -1;
    size_t asked = readChunk > 0 ? std::min(count, readChunk) : count;
    if (standardInputHandles_.count(file) == 0 && !failed)
        return MemoryFiles::readFile(file, buffer, asked);
    if (entry->writable)
        return -1;
    static const std::vector<uint8_t> NOTHING;
    auto stored = files.find(entry->name);
    const std::vector<uint8_t>& content = standardInputHandles_.count(file) > 0 ? *standardInput
                                          : stored != files.end()                ? stored->second
                                                                                 : NOTHING;
    // A short transfer: half of what would have come.
    uint64_t left = entry->position < content.size() ? content.size() - entry->position : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(asked, left));
    return static_cast<ptrdiff_t>(copyOut(*entry, content, buffer, failed ? n / 2 : n));
}

bool MemoryPlatform::seekFile(FileHandle file, uint64_t position)
{
    bool failed = failsNow(FileOp::SEEK);
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || failed || streamHandles_.count(file) > 0 || (inputsArePipes && !entry->writable))
        return false;
    return MemoryFiles::seekFile(file, position);
}

ptrdiff_t MemoryPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    bool failed = failsNow(FileOp::WRITE);
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || !entry->writable || (failed && !shortTransfer))
        return -1;
    size_t n = failed ? count / 2 : count;
    if (streamHandles_.count(file) == 0)
        return MemoryFiles::writeFile(file, bytes, n);
    copyIn(*entry, streams[entry->name], bytes, n);
    return static_cast<ptrdiff_t>(n);
}

bool MemoryPlatform::closeFile(FileHandle file)
{
    bool failed = failsNow(FileOp::CLOSE);
    return MemoryFiles::closeFile(file) && !failed;
}

int64_t MemoryPlatform::fileSize(FileHandle file)
{
    if (streamHandles_.count(file) > 0 || standardInputHandles_.count(file) > 0 || inputsArePipes)
        return -1;
    return MemoryFiles::fileSize(file);
}

namespace {

std::string withoutSeparator(const std::string& name)
{
    return name.size() > 1 && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
}

} // namespace

OutputTarget MemoryPlatform::examineOutput(const std::string& name)
{
    std::string real = resolve(withoutSeparator(name));
    OutputTarget target;
    if (folders.count(real) > 0)
        target.kind = TargetKind::FOLDER;
    else if (streams.count(real) > 0)
        target.kind = TargetKind::OTHER;
    else
        return MemoryFiles::examineOutput(real);
    target.identity = identityOfName(real);
    return target;
}

FileHandle MemoryPlatform::openOutput(const std::string& name, bool rewritesHeader)
{
    opened.push_back(name);
    if (failsNow(FileOp::CREATE))
        return NO_FILE;
    std::string real = resolve(name);
    if (real.empty() || folders.count(real) > 0)
        return NO_FILE;
    bool stream = streams.count(real) > 0;
    if (stream && rewritesHeader)
        return NO_FILE;
    FileHandle file = MemoryFiles::openOutput(real, rewritesHeader);
    if (stream)
        streamHandles_.insert(file);
    return file;
}

bool MemoryPlatform::commitOutput(FileHandle file)
{
    bool failed = failsNow(FileOp::CLOSE);
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || !entry->writable)
        return false;
    if (failed || streamHandles_.count(file) > 0) {
        entry->open = false;
        return !failed;
    }
    return MemoryFiles::commitOutput(file);
}

uint8_t MemoryPlatform::readVideoMode()
{
    PreviewCall call;
    call.kind = PreviewCall::READ_MODE;
    call.mode = videoMode;
    previewCalls.push_back(call);
    return videoMode;
}

void MemoryPlatform::setVideoMode(uint8_t mode)
{
    PreviewCall call;
    call.kind = PreviewCall::SET_MODE;
    call.mode = mode;
    previewCalls.push_back(call);
    videoMode = mode;
}

void MemoryPlatform::putImage(const uint8_t* picture, size_t bytes)
{
    PreviewCall call;
    call.kind = PreviewCall::PUT_IMAGE;
    call.picture.assign(picture, picture + bytes);
    previewCalls.push_back(call);
}

uint8_t MemoryPlatform::waitForKey()
{
    PreviewCall call;
    call.kind = PreviewCall::WAIT_KEY;
    previewCalls.push_back(call);
    return key;
}

} // namespace dithra

namespace dithra {

bool MemoryPlatform::listFolder(const std::string& name, std::vector<FolderEntry>& entries)
{
    entries.clear();
    std::string folder = withoutSeparator(name);
    bool root = folder.empty() || folder == ".";
    if (!root && folders.count(folder) == 0)
        return false;
    std::string prefix = root ? std::string{} : folder + "/";
    std::set<std::string> seen;
    // A name deeper down stands for the folder it passes through.
    auto add = [&](const std::string& path, EntryKind kind) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            return;
        std::string rest = path.substr(prefix.size());
        size_t slash = rest.find('/');
        if (slash != std::string::npos) {
            rest.resize(slash);
            kind = EntryKind::FOLDER;
        }
        if (seen.insert(rest).second)
            entries.push_back({rest, kind});
    };
    for (const auto& [file, bytes] : files)
        add(file, EntryKind::FILE);
    for (const std::string& inner : folders)
        add(inner, EntryKind::FOLDER);
    for (const auto& [stream, bytes] : streams)
        add(stream, EntryKind::OTHER);
    return true;
}

bool MemoryPlatform::makeFolder(const std::string& name)
{
    std::string folder = withoutSeparator(name);
    if (files.count(folder) > 0 || streams.count(folder) > 0)
        return false;
    folders.insert(folder);
    return true;
}

FileHandle MemoryPlatform::openStandardInput()
{
    if (!standardInput)
        return NO_FILE;
    FileHandle file = addHandle("", false);
    standardInputHandles_.insert(file);
    return file;
}

int MemoryPlatform::interruption()
{
    return interruptAtOperation >= 0 && operationCount > interruptAtOperation ? interruptionCode : 0;
}

} // namespace dithra
