#include "app/batch_run.h"

#include "app/batch_command.h"
#include "app/batch_plan.h"
#include "app/command_line.h"
#include "app/output_target.h"
#include "app/run.h"
#include "app/worker_platform.h"
#include "core/console.h"
#include "input/picture_format.h"
#include "input/picture_source.h"
#include "text/file_names.h"
#include "text/shown_names.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace dithra {

namespace {

using Clock = std::chrono::steady_clock;

// How often the progress line is redrawn and an interruption looked for
// while no picture ends.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(100);

// A list of names is read in pieces of this size.
constexpr size_t LIST_CHUNK_BYTES = 64 * 1024;

constexpr std::string_view CONVERTED_TITLE = " Converted: ";
constexpr std::string_view INTERRUPTED_TITLE = " Interrupted: ";

// One picture of the batch and how it ended.
struct Picture {
    BatchItem item;
    std::string output;
    Status refusal;         // known before any run: it is not run
    bool done = false;
    bool interrupted = false;
    int exitCode = 0;
    std::string line;       // the outcome's console line
};

struct Gathered {
    std::vector<Picture> pictures;
    size_t skipped = 0;
};

bool endsInSeparator(std::string_view name, const NameRules& rules)
{
    return !name.empty() && rules.separators.find(name.back()) != std::string_view::npos;
}

std::string withSeparator(const std::string& folder, const NameRules& rules)
{
    return endsInSeparator(folder, rules) ? folder : folder + rules.separators.front();
}

// Whether the file's first bytes (or its name) are a picture's.
bool looksLikePicture(Platform& platform, const std::string& name)
{
    uint8_t head[FORMAT_HEAD_BYTES];
    size_t count = 0;
    FileHandle file = platform.openRead(name);
    if (file == NO_FILE)
        return false;
    while (count < sizeof head) {
        ptrdiff_t n = platform.readFile(file, head + count, sizeof head - count);
        if (n <= 0)
            break;
        count += static_cast<size_t>(n);
    }
    platform.closeFile(file);
    return knowsPictureHead(head, count, upperExtension(name));
}

void addPicture(Gathered& gathered, std::string input, std::vector<std::string> layout, Status refusal = {})
{
    Picture picture;
    picture.item = {std::move(input), std::move(layout)};
    picture.refusal = std::move(refusal);
    gathered.pictures.push_back(std::move(picture));
}

// The pictures of a folder in name order, those of its subfolders at their
// place when recursive. Hidden entries (a leading dot: thumbnails, the
// desktop's notes) are skipped as non-pictures, their folders not walked.
void walkFolder(Platform& platform, const std::string& folder, const std::vector<std::string>& layout,
                bool recursive, Gathered& gathered, const NameRules& rules)
{
    std::vector<FolderEntry> entries;
    if (!platform.listFolder(folder, entries)) {
        addPicture(gathered, folder, layout, fail(RunError::CANT_OPEN, folder));
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& entry : entries) {
        std::string path = folder + entry.name;
        bool hidden = entry.name.front() == '.';
        if (entry.kind == EntryKind::FOLDER) {
            if (recursive && !hidden) {
                std::vector<std::string> inner = layout;
                inner.push_back(entry.name);
                walkFolder(platform, withSeparator(path, rules), inner, recursive, gathered, rules);
            }
            continue;
        }
        if (!hidden && entry.kind == EntryKind::FILE && looksLikePicture(platform, path))
            addPicture(gathered, path, layout);
        else
            ++gathered.skipped;
    }
}

// A name given as it is: a folder's pictures, or one picture, named as
// the single form names it when no file has the name as typed.
void gatherName(Platform& platform, const std::string& name, bool recursive, Gathered& gathered,
                const NameRules& rules)
{
    TargetKind kind = platform.examineOutput(name).kind;
    if (kind == TargetKind::FOLDER) {
        walkFolder(platform, withSeparator(name, rules), {}, recursive, gathered, rules);
        return;
    }
    addPicture(gathered, kind == TargetKind::MISSING ? buildFileName(name, ".bmp", false, rules) : name, {});
}

// The names of --files-from: a file, or standard input for "-".
Status readNameList(Platform& platform, const std::string& list, std::vector<std::string>& names)
{
    FileHandle file = list == STANDARD_INPUT_NAME ? platform.openStandardInput() : platform.openRead(list);
    if (file == NO_FILE)
        return fail(RunError::CANT_OPEN, list);
    std::string text;
    std::vector<uint8_t> chunk(LIST_CHUNK_BYTES);
    for (;;) {
        ptrdiff_t n = platform.readFile(file, chunk.data(), chunk.size());
        if (n < 0) {
            platform.closeFile(file);
            return fail(RunError::ABNORMAL_END, list);
        }
        if (n == 0)
            break;
        text.append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(n));
    }
    platform.closeFile(file);
    names = splitNameList(text);
    return {};
}

// Keys and existing entries of the output folders, as the host sees them.
BatchFolders hostFolders(Platform& platform)
{
    BatchFolders folders;
    folders.keyOf = [&platform](const std::string& folder) {
        OutputTarget target = platform.examineOutput(folder.empty() ? std::string(".") : folder);
        if (!target.identity.known)
            return "name:" + folder;
        return "file:" + std::to_string(target.identity.device) + ":" + std::to_string(target.identity.index);
    };
    folders.taken = [&platform](const std::string& path, bool isFolder) {
        OutputTarget target = platform.examineOutput(path);
        if (isFolder)
            return target.kind != TargetKind::MISSING && target.kind != TargetKind::FOLDER;
        if (target.kind == TargetKind::MISSING)
            return false;
        bool replaceable = target.kind == TargetKind::REGULAR &&
                           (target.empty || looksLikePcxHeader(target.head.data(), target.headBytes));
        return !replaceable;
    };
    return folders;
}

// No output may be an input of the batch by any name: such a picture is
// refused as the single form refuses its own input.
void refuseOutputsThatAreInputs(Platform& platform, std::vector<Picture>& pictures)
{
    std::vector<FileIdentity> inputs;
    for (const Picture& picture : pictures)
        if (picture.refusal.ok())
            inputs.push_back(platform.examineOutput(picture.item.input).identity);
    for (Picture& picture : pictures) {
        if (!picture.refusal.ok())
            continue;
        FileIdentity output = platform.examineOutput(picture.output).identity;
        for (const FileIdentity& input : inputs) {
            if (sameFile(output, input)) {
                picture.refusal = fail(RunError::OUTPUT_IS_INPUT, picture.output);
                break;
            }
        }
    }
}

// Each folder the plan needs, its missing parents first.
void makeOutputFolders(Platform& platform, const std::vector<std::string>& folders, const NameRules& rules)
{
    for (const std::string& folder : folders) {
        if (platform.examineOutput(folder).kind == TargetKind::FOLDER)
            continue;
        for (size_t end = folder.find_first_of(rules.separators, 1); end != std::string::npos;
             end = folder.find_first_of(rules.separators, end + 1))
            platform.makeFolder(folder.substr(0, end + 1));
        platform.makeFolder(folder);
    }
}

// The refusal line of a run's console: from its bell to its line end.
std::string refusalLine(const std::string& console)
{
    size_t bell = console.rfind(BELL);
    if (bell == std::string::npos)
        return " error: ";
    std::string line = console.substr(bell);
    size_t end = line.find(LINE_END);
    return end == std::string::npos ? line : line.substr(0, end);
}

// Everything the workers and the thread that reports share.
struct BatchWork {
    BatchWork(std::vector<Picture>& all, const ConversionSettings& asked) : pictures(all), settings(asked) {}
    std::vector<Picture>& pictures;
    const ConversionSettings& settings;
    std::vector<size_t> queue;       // the pictures of this round, in order
    std::atomic<size_t> next{0};     // into queue
    unsigned shares = 1;             // the workers of this round, who share the free memory
    std::atomic<bool> stop{false};
    std::mutex lock;                 // what a picture's run gives, and the counts
    std::condition_variable ended;   // a picture ended, or a worker
    size_t finished = 0;
    size_t workersLeft = 0;
    std::vector<size_t> alone;       // refused for memory beside the others: tried again alone
};

void convertPicture(WorkerPlatform& worker, Platform& host, const ConversionSettings& settings, Picture& picture,
                    int& exitCode, std::string& line, bool& interrupted)
{
    CommandLine commandLine;
    commandLine.settings = settings;
    commandLine.inputName = picture.item.input;
    commandLine.inputParam = picture.item.input;
    commandLine.outputName = picture.output;
    commandLine.outputParam = picture.output;
    worker.console.clear();
    std::unique_ptr<RunState> state(new (std::nothrow) RunState);
    exitCode = state ? runDithra(worker, commandLine, *state) : reportNoMemory(worker);
    interrupted = exitCode != 0 && host.interruption() != 0;
    if (exitCode == 0)
        line = std::string(CONVERTED_TITLE) + showName(picture.item.input) + " -> " + showName(picture.output);
    else if (interrupted)
        line = std::string(INTERRUPTED_TITLE) + showName(picture.item.input);
    else
        line = refusalLine(worker.console);
}

// Whether line is a refusal for want of memory, which a picture held whole
// may meet only because the other workers' shares were taken from it.
bool refusedForMemory(const std::string& line)
{
    for (RunError error : {RunError::NOT_ENOUGH_MEMORY, RunError::NOT_ENOUGH_MEMORY_FOR}) {
        std::string_view message = errorText(error).message;
        if (line.size() > message.size() && std::string_view(line).substr(1, message.size()) == message)
            return true;
    }
    return false;
}

void runWorker(Platform& host, BatchWork& work, bool utf8Console, bool ownThread)
{
    if (ownThread)
        host.prepareWorkerThread();
    WorkerPlatform worker(host, utf8Console, work.shares);
    for (;;) {
        if (work.stop.load() || host.interruption() != 0)
            break;
        size_t next = work.next.fetch_add(1);
        if (next >= work.queue.size())
            break;
        const size_t index = work.queue[next];
        Picture& picture = work.pictures[index];
        int exitCode = 0;
        std::string line;
        bool interrupted = false;
        if (picture.refusal.ok()) {
            convertPicture(worker, host, work.settings, picture, exitCode, line, interrupted);
        } else {
            worker.console.clear();
            exitCode = reportOutcome(worker, picture.refusal);
            line = refusalLine(worker.console);
        }
        std::lock_guard<std::mutex> guard(work.lock);
        if (!interrupted && work.shares > 1 && refusedForMemory(line)) {
            work.alone.push_back(index);
            continue;
        }
        picture.exitCode = exitCode;
        picture.line = std::move(line);
        picture.interrupted = interrupted;
        picture.done = true;
        ++work.finished;
        work.ended.notify_one();
    }
    std::lock_guard<std::mutex> guard(work.lock);
    --work.workersLeft;
    work.ended.notify_one();
}

// The console of a batch: outcome lines in input order, and on a
// terminal the progress line below them.
struct BatchConsole {
    Platform& platform;
    bool terminal;
    size_t shownProgress = 0;   // characters of the progress line on the screen
    size_t nextOutcome = 0;

    void eraseProgress()
    {
        if (shownProgress == 0)
            return;
        // Appended piece by piece: g++ 12 at -O3 sees an impossible length
        // in the operator+ chain (a false -Wstringop-overflow).
        std::string blank(1, '\r');
        blank.append(shownProgress, ' ');
        blank += '\r';
        platform.writeConsole(blank);
        shownProgress = 0;
    }

    void drawProgress(const std::string& text)
    {
        if (!terminal)
            return;
        std::string line = "\r" + text;
        if (text.size() < shownProgress)
            line += std::string(shownProgress - text.size(), ' ');
        platform.writeConsole(line);
        shownProgress = text.size();
    }

    void writeOutcome(const std::string& line)
    {
        eraseProgress();
        writeLine(platform, line);
    }
};

// What the outcome lines and the summary count, once every worker ended.
BatchCounts countOutcomes(const std::vector<Picture>& pictures, size_t skipped, int& worstExitCode)
{
    BatchCounts counts;
    counts.skipped = skipped;
    worstExitCode = 0;
    for (const Picture& picture : pictures) {
        if (!picture.done || picture.interrupted) {
            ++counts.notDone;
            continue;
        }
        if (picture.exitCode == 0) {
            ++counts.converted;
            continue;
        }
        ++counts.refused;
        worstExitCode = std::max(worstExitCode, picture.exitCode);
    }
    return counts;
}

std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 10 ? "%.2f s" : "%.1f s", seconds);
    return text;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One round: the pictures of queue converted by workers while this
// thread shows their outcomes in order and the progress; a platform that
// serves one thread converts them here, one after the other.
void convertRound(Platform& platform, BatchWork& work, BatchConsole& console, unsigned workers, bool utf8Console,
                  Clock::time_point start)
{
    const bool threads = platform.servesThreads();
    work.next = 0;
    work.shares = threads ? workers : 1;
    work.workersLeft = threads ? workers : 1;
    std::vector<std::thread> running;
    if (threads)
        for (unsigned i = 0; i < workers; ++i)
            running.emplace_back([&platform, &work, utf8Console] { runWorker(platform, work, utf8Console, true); });
    else
        runWorker(platform, work, utf8Console, false);

    std::vector<Picture>& pictures = work.pictures;
    std::unique_lock<std::mutex> guard(work.lock);
    for (;;) {
        if (platform.interruption() != 0)
            work.stop = true;
        while (console.nextOutcome < pictures.size() && pictures[console.nextOutcome].done)
            console.writeOutcome(pictures[console.nextOutcome++].line);
        if (work.workersLeft == 0)
            break;
        console.drawProgress(progressText(work.finished, pictures.size(), secondsSince(start)));
        work.ended.wait_for(guard, LOOK_INTERVAL);
    }
    guard.unlock();
    for (std::thread& thread : running)
        thread.join();
}

// Every picture, by a worker per core (or --jobs); a picture refused for
// memory beside the others is tried again once they are done, alone, so
// that the batch converts every picture the single form converts. Then
// the summary, and the end an interruption asks for.
int convertAll(Platform& platform, const BatchCommand& command, Gathered& gathered, Clock::time_point start)
{
    std::vector<Picture>& pictures = gathered.pictures;
    unsigned workers = command.jobs != 0 ? command.jobs : platform.processorCount();
    workers = static_cast<unsigned>(std::clamp<size_t>(workers, 1, std::max<size_t>(pictures.size(), 1)));
    const bool utf8Console = platform.consoleIsUtf8();
    BatchWork work(pictures, command.settings);
    BatchConsole console{platform, platform.consoleIsTerminal()};
    platform.catchInterruptions();

    for (size_t i = 0; i < pictures.size(); ++i)
        work.queue.push_back(i);
    convertRound(platform, work, console, workers, utf8Console, start);
    if (!work.alone.empty() && platform.interruption() == 0) {
        std::sort(work.alone.begin(), work.alone.end());
        work.queue = std::move(work.alone);
        work.alone.clear();
        convertRound(platform, work, console, 1, utf8Console, start);
    }

    // An interrupted batch also shows what it did after the first picture
    // that did not end.
    for (size_t i = console.nextOutcome; i < pictures.size(); ++i)
        if (pictures[i].done)
            console.writeOutcome(pictures[i].line);
    console.eraseProgress();
    int worstExitCode = 0;
    BatchCounts counts = countOutcomes(pictures, gathered.skipped, worstExitCode);
    int interruption = platform.interruption();
    writeLine(platform, summaryText(counts, secondsSince(start), interruption != 0));
    if (interruption != 0) {
        platform.endInterrupted(interruption);
        return 128 + interruption;  // a platform whose interruptions do not end it
    }
    return worstExitCode;
}

} // namespace

std::string progressText(size_t done, size_t total, double seconds)
{
    std::string text(1, ' ');
    text += std::to_string(done);
    text += '/';
    text += std::to_string(total);
    text += " done";
    if (done == 0 || seconds <= 0)
        return text;
    double rate = static_cast<double>(done) / seconds;
    auto left = static_cast<unsigned long long>(static_cast<double>(total - done) / rate + 0.5);
    char tail[64];
    std::snprintf(tail, sizeof tail, ", %.1f pictures/s, %llu:%02llu left", rate, left / 60, left % 60);
    return text + tail;
}

std::string summaryText(const BatchCounts& counts, double seconds, bool interrupted)
{
    std::string text = interrupted ? " Interrupted: " : " Done: ";
    text += std::to_string(counts.converted) + " converted, " + std::to_string(counts.refused) + " refused, " +
            std::to_string(counts.skipped) + " skipped, ";
    if (interrupted)
        text += std::to_string(counts.notDone) + " not converted, ";
    return text + secondsText(seconds);
}

int runBatch(Platform& platform, std::span<const std::string> params, const NameRules& rules)
{
    const Clock::time_point start = Clock::now();
    writeLine(platform, BANNER);
    BatchCommand command;
    Status status = parseBatchCommand(params, command, rules);
    if (!status.ok())
        return reportOutcome(platform, status);
    if (!command.each) {
        TargetKind kind = platform.examineOutput(command.folder).kind;
        bool folderToMake = kind == TargetKind::MISSING && endsInSeparator(command.folder, rules);
        if (kind != TargetKind::FOLDER && !folderToMake)
            return reportOutcome(platform, fail(RunError::NOT_A_FOLDER, command.folder));
    }
    if (!command.filesFrom.empty()) {
        std::vector<std::string> listed;
        if (!(status = readNameList(platform, command.filesFrom, listed)).ok())
            return reportOutcome(platform, status);
        command.names.insert(command.names.end(), listed.begin(), listed.end());
    }

    Gathered gathered;
    for (const std::string& name : command.names)
        gatherName(platform, name, command.recursive, gathered, rules);

    // Planned are the pictures that will run; a folder that could not be
    // read has its refusal already.
    std::vector<BatchItem> items;
    std::vector<Picture*> planned;
    for (Picture& picture : gathered.pictures) {
        if (!picture.refusal.ok())
            continue;
        items.push_back(picture.item);
        planned.push_back(&picture);
    }
    BatchTarget target{command.each, command.folder, command.dosNames};
    BatchPlan plan;
    if (!(status = planBatch(items, target, hostFolders(platform), plan, rules)).ok()) {
        if (status.error == RunError::OUTPUT_CLASH)
            status.hint = DOS_NAMES_HINT;
        return reportOutcome(platform, status);
    }
    for (size_t i = 0; i < planned.size(); ++i)
        planned[i]->output = plan.outputs[i];
    refuseOutputsThatAreInputs(platform, gathered.pictures);
    makeOutputFolders(platform, plan.folders, rules);
    return convertAll(platform, command, gathered, start);
}

int runCommand(Platform& platform, std::span<const std::string> params, const NameRules& rules)
{
    if (isBatchCommand(platform, params, rules))
        return runBatch(platform, params, rules);
    return runDithra(platform, params);
}

} // namespace dithra
