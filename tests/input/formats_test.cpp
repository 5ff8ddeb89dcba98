// The format table: what every row must hold for the picture source, the
// fuzz targets generated from it and the refusals that name a format.
#include "input/formats.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

namespace dithra::test {

namespace {

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

TEST(Formats, EveryRowIsComplete)
{
    std::set<std::string_view> names;
    for (const PictureFormat* format : pictureFormats()) {
        SCOPED_TRACE(std::string(format->name));
        EXPECT_TRUE(names.insert(format->name).second) << "two rows of one name";
        EXPECT_FALSE(format->name.empty());
        ASSERT_NE(format->recognise, nullptr);
        ASSERT_FALSE(format->extensions.empty());
        EXPECT_EQ(format->extensions[0], '.');
        for (char c : format->extensions)
            EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << "extensions are compared in upper case";
        if (!format->built)
            continue;
        EXPECT_NE(format->open, nullptr);
        EXPECT_NE(format->plan, nullptr);
        EXPECT_NE(format->start, nullptr);
        EXPECT_NE(format->readLine, nullptr);
    }
}

// Formats known by their names are tried before any byte is read, so they
// stand first.
TEST(Formats, NamedFormatsComeFirst)
{
    bool byBytesSeen = false;
    for (const PictureFormat* format : pictureFormats()) {
        if (format->byName) {
            EXPECT_FALSE(byBytesSeen) << format->name << " is known by its name but stands after one known by bytes";
        }
        byBytesSeen = byBytesSeen || !format->byName;
    }
}

// Every format known by its bytes is fuzzed (fuzz/CMakeLists.txt makes the
// targets from the table): its seed corpus, dictionary and regression
// folder must be there.
TEST(Formats, EveryFormatHasItsFuzzSeeds)
{
    const std::filesystem::path fuzz = std::filesystem::path(DITHRA_SOURCE_DIR) / "fuzz";
    for (const PictureFormat* format : pictureFormats()) {
        if (format->byName)
            continue;
        const std::string target = lowerCase(format->name);
        EXPECT_TRUE(std::filesystem::is_directory(fuzz / "corpus" / target)) << target;
        EXPECT_TRUE(std::filesystem::is_regular_file(fuzz / "dictionaries" / (target + ".dict"))) << target;
        EXPECT_TRUE(std::filesystem::is_directory(fuzz / "regressions" / target)) << target;
    }
}

} // namespace

} // namespace dithra::test
