// A Windows command line split as Windows splits it, with the wildcards
// that stand outside quotes marked; and the wildcard match of names.
#include "text/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

struct Word {
    std::string text;
    bool wildcard;
    bool operator==(const Word&) const = default;
};

std::vector<Word> wordsOf(const std::string& line)
{
    std::vector<Word> words;
    for (const CommandWord& word : splitCommandLine(line))
        words.push_back({word.text, word.wildcard});
    return words;
}

std::string describe(const std::vector<Word>& words)
{
    std::string d;
    for (const Word& word : words)
        d += "[" + word.text + (word.wildcard ? "]*" : "]");
    return d;
}

} // namespace

TEST(CommandWords, SplitAsWindowsSplitsIt)
{
    struct Case {
        std::string line;
        std::vector<Word> words;
    };
    const Case cases[] = {
        {"dithra.exe *.jpg out\\", {{"dithra.exe", false}, {"*.jpg", true}, {"out\\", false}}},
        {"dithra.exe  \t p?.bmp\t-q ", {{"dithra.exe", false}, {"p?.bmp", true}, {"-q", false}}},
        // The program's name knows no escapes; a quoted one ends at the quote.
        {"\"C:\\Program Files\\dithra.exe\" a", {{"C:\\Program Files\\dithra.exe", false}, {"a", false}}},
        {"C:\\bin\\dithra.exe\\\" a", {{"C:\\bin\\dithra.exe\\\"", false}, {"a", false}}},
        // Quoted wildcards are the name's own characters.
        {"d \"my *.jpg\" \"Sub Dir\"\\*.bmp", {{"d", false}, {"my *.jpg", false}, {"Sub Dir\\*.bmp", true}}},
        {"d \"*\"x", {{"d", false}, {"*x", false}}},
        // Backslashes: literal unless before a quote; 2n before one are n
        // and the quote counts, 2n+1 are n and a quote of the text.
        {"d a\\b\\\\c", {{"d", false}, {"a\\b\\\\c", false}}},
        {"d a\\\\\"b c\"d", {{"d", false}, {"a\\b cd", false}}},
        {"d a\\\\\\\"b c", {{"d", false}, {"a\\\"b", false}, {"c", false}}},
        {"d \"out\\\\\" x", {{"d", false}, {"out\\", false}, {"x", false}}},
        // Quotes in a row: each third of a run inside quotes is one of the
        // text; an empty pair is an empty word.
        {"d \"a\"\"b\"", {{"d", false}, {"a\"b", false}}},
        {"d \"\" e", {{"d", false}, {"", false}, {"e", false}}},
        {"d \"\"\"\"\"\"", {{"d", false}, {"\"\"", false}}},
        {"d", {{"d", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordsOf(c.line), c.words) << c.line << " gave " << describe(wordsOf(c.line));
}

TEST(CommandWords, WildcardMatchesNamesAsWindowsComparesThem)
{
    struct Case {
        std::string pattern;
        std::string name;
        bool matches;
    };
    const Case cases[] = {
        {"*.jpg", "a.jpg", true},
        {"*.jpg", "A.JPG", true},
        {"*.jpg", "a.jpeg", false},
        {"*.htm", "page.html", false},
        {"*.jpg", ".jpg", true},
        {"p?.bmp", "p1.bmp", true},
        {"p?.bmp", "p10.bmp", false},
        {"p?.bmp", "p.bmp", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"a*b", "ab", true},
        {"*a*a", "banana", true},
        {"???", "abc", true},
        // One "?" is one character, whatever its bytes in UTF-8.
        {"?.jpg", "\xc3\xa9.jpg", true},
        {"??.jpg", "\xc3\xa9.jpg", false},
        {"*\xe5\x86\x99*", "x\xe5\x86\x99\xe7\x9c\x9f.bmp", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

} // namespace dithra::test
