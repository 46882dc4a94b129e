// A program using every kind of node, built in a debug and in a release
// build; every function's listing is compared with the golden listing kept
// beside the source in tests/golden/. A difference fails the test and shows
// the first line that differs.
//
// Regenerating the golden files is a deliberate act: run the test with
// ENGINE_REGENERATE_GOLDEN=1 in the environment, then review the diff of
// tests/golden/ before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/io/Vfs.h"
#include "core/text/Name.h"
#include "script/compiler/tests/BuiltScript.h"
#include "script/compiler/tests/ScriptArchive.h"

namespace {

using ScriptTest::BuiltScript;

void GoldenNativeHandler(VmStack*) {}

// The natives the program declares and calls.
constexpr const char* kGoldenNatives[] = {"__float::acos", "Sum", "Walker::Sleep", "__da_push"};

std::string GoldenPath(const std::string& file)
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    return std::string(root ? root : ".") + "/script/compiler/tests/golden/" + file;
}

std::string ReadGoldenFile(const std::string& file)
{
    std::ifstream in(GoldenPath(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Name indices are the process's own (interned in the order the process
// met them), so a name pushed by the program is listed by its text: the
// listing then holds whatever ran before in the same process.
std::string WordWithNameText(const std::string& word, const std::map<std::string, std::string>& names)
{
    static const std::string kPush = "push_iconst ";
    if (word.rfind(kPush, 0) != 0)
        return word;
    const auto name = names.find(word.substr(kPush.size()));
    return name == names.end() ? word : kPush + "'" + name->second + "'";
}

// Every generated function in code order: its name on a line, then one
// code word per indented line.
std::string ProgramListing(BuiltScript& script)
{
    std::map<std::string, std::string> names;   // index digits -> text
    for (uint32_t index : script.Compiler().tables.namePool)
        names[std::to_string(index)] = Name::FromIndex(index).ToString().CStr();
    std::vector<std::pair<int32_t, std::string>> starts;
    for (const auto& entry : script.Compiler().functions)
        if (entry.value.codePosition >= 0)
            starts.emplace_back(entry.value.codePosition, entry.key.CStr());
    std::sort(starts.begin(), starts.end());
    std::string text;
    for (const auto& [start, name] : starts) {
        text += name + ":\n";
        std::string words = script.Listing(name.c_str());
        for (size_t at = 0, next; at < words.size(); at = next + 2) {
            next = words.find("; ", at);
            if (next == std::string::npos)
                next = words.size();
            text += "    " + WordWithNameText(words.substr(at, next - at), names) + "\n";
        }
    }
    return text;
}

// The first line where the two texts differ, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream want(expected), got(actual);
    std::string a, b;
    for (int line = 1;; ++line) {
        const bool moreWant = bool(std::getline(want, a));
        const bool moreGot = bool(std::getline(got, b));
        if (!moreWant && !moreGot)
            return "";
        if (!moreWant || !moreGot || a != b)
            return "line " + std::to_string(line) + ": expected \"" + (moreWant ? a : "<end>") + "\", got \"" +
                   (moreGot ? b : "<end>") + "\"";
    }
}

struct GoldenBuild {
    const char* label;
    int32_t mode;           // engine mode: 2 debug, 1 release
    const char* goldenFile;
};

constexpr GoldenBuild kGoldenBuilds[] = {
    {"debug", 2, "EveryNode.debug.txt"},
    {"release", 1, "EveryNode.release.txt"},
};

TEST(GoldenListing, EveryNodeProgramMatchesItsListings)
{
    const std::string source = ReadGoldenFile("EveryNode.script");
    const std::string prelude = ReadGoldenFile("EveryNodePrelude.script");
    ASSERT_FALSE(source.empty() || prelude.empty()) << "missing " << GoldenPath("EveryNode*.script");
    // The program imports its prelude, served from an archive in memory.
    const std::string archive = ScriptTest::BuildStoredZip({{"golden/EveryNodePrelude.script", prelude}});
    ASSERT_TRUE(Vfs::Get()->MountMemory(archive.data(), int32_t(archive.size()), String("golden.zip"), nullptr));
    struct Unmount {
        ~Unmount() { Vfs::Get()->Unmount(String("golden.zip")); }
    } unmountAtEnd;
    const bool regenerate = std::getenv("ENGINE_REGENERATE_GOLDEN") != nullptr;
    for (const GoldenBuild& build : kGoldenBuilds) {
        BuiltScript script(build.mode);
        for (const char* native : kGoldenNatives)
            script.Compiler().tables.RegisterFunction(String(native), &GoldenNativeHandler);
        ASSERT_TRUE(script.Build(source, "golden/EveryNode.script")) << build.label << "\n" << script.Messages();
        const std::string listing = script.Messages() + ProgramListing(script);
        if (regenerate) {
            std::ofstream(GoldenPath(build.goldenFile), std::ios::binary) << listing;
            continue;
        }
        const std::string golden = ReadGoldenFile(build.goldenFile);
        ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath(build.goldenFile);
        EXPECT_EQ(FirstDifference(golden, listing), "") << build.label << " build differs from " << build.goldenFile;
    }
}

}  // namespace
