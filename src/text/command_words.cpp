/*
 * Splits a command line into words in one left-to-right pass, and matches a name against a
 * wildcard pattern. The splitter takes the program's name first, by simpler rules, then reads on
 * from where that ended, with a quote count and the backslashes just passed as its state. The
 * matcher shares none of that: it walks pattern and name side by side.
 */
#include "text/command_words.h"

namespace dithra {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The program's name: up to the first blank, or quoted up to the next
// quote; no escapes.
size_t takeProgramName(std::string_view line, std::vector<CommandWord>& words)
{
    size_t i = 0;
    CommandWord name;
    if (!line.empty() && line[0] == '"') {
        size_t end = line.find('"', 1);
        // Without a closing quote the name is all the rest of the line.
        name.text = std::string(line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
        i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        name.text = std::string(line.substr(0, i));
    }
    // Pushed even when empty, so the result holds at least one word.
    words.push_back(std::move(name));
    return i;
}

} // namespace

std::vector<CommandWord> splitCommandLine(std::string_view line)
{
    std::vector<CommandWord> words;
    size_t i = takeProgramName(line, words);
    CommandWord word;
    bool inWord = false;
    int quotes = 0;        // 1 within a quoted part
    size_t backslashes = 0;  // in a row just before the current character
    auto endWord = [&] {
        if (inWord)
            words.push_back(std::move(word));
        word = CommandWord{};
        inWord = false;
    };
    while (i < line.size()) {
        char c = line[i++];
        if (isBlank(c) && quotes == 0) {
            endWord();
            backslashes = 0;
            continue;
        }
        // Set before quotes are looked at, so that "" alone still gives an empty word.
        inWord = true;
        if (c == '\\') {
            // Backslashes go in as they come and are taken back only if a quote follows: of three
            // before a quote, 3 / 2 + 1 = 2 go, one stays, and the quote is added.
            word.text += c;
            ++backslashes;
            continue;
        }
        if (c != '"') {
            word.text += c;
            backslashes = 0;
            if ((c == '*' || c == '?') && quotes == 0)
                word.wildcard = true;
            continue;
        }
        if (backslashes % 2 == 0) {
            word.text.resize(word.text.size() - backslashes / 2);
            ++quotes;
        } else {
            word.text.resize(word.text.size() - backslashes / 2 - 1);
            word.text += '"';
        }
        backslashes = 0;
        // A run of quotes: every third is one of the text.
        while (i < line.size() && line[i] == '"') {
            ++i;
            if (++quotes == 3) {
                word.text += '"';
                quotes = 0;
            }
        }
        // Two quotes have opened and closed a part, so the next character finds a count of 0 or 1.
        if (quotes == 2)
            quotes = 0;
    }
    endWord();
    return words;
}

bool matchesWildcard(std::string_view pattern, std::string_view name)
{
    // The usual backtracking match: the last "*" takes one more character
    // of name whenever what follows it fails.
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            while (n < name.size() && isContinuationByte(name[n]))
                ++n;
            continue;
        }
        if (p < pattern.size() && upperAscii(pattern[p]) == upperAscii(name[n])) {
            ++p;
            ++n;
            continue;
        }
        if (starP == std::string_view::npos)
            return false;
        // Retry behind the star with one more character given to it: "*ab" on "aab" fails at the
        // second "a", then matches from there.
        p = starP + 1;
        n = ++starN;
        // Passing over whole UTF-8 characters keeps a later "?" from beginning inside one.
        while (n < name.size() && isContinuationByte(name[n]))
            n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace dithra
