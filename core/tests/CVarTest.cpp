/*
 * Checks console variables from their defaults through finding, printing, saving and loading. The
 * variables are globals, so the CVarTest fixture destroys and recreates the registry around each
 * test, which puts their values back to the defaults. SavedText and Load pass text through memory
 * streams, while CVarFileTest adds a temporary user folder for the tests that save and load real
 * files. The expectations rest on kTable, which lists the variables in registration order. The
 * closing ValueText tests cover the number formatting by itself.
 */
#include "core/system/CVar.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/io/AppPaths.h"
#include "core/system/CVarTable.h"
#include "core/lex/Lexer.h"
#include "core/io/MemoryStream.h"
#include "core/text/ValueText.h"

namespace {

// Every variable starts from its default in each test.
class CVarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A registry left over from elsewhere is removed first, so Create always starts from a
        // clean state and sets the defaults.
        CVarRegistry::Destroy();
        CVarRegistry::Create();
    }
    void TearDown() override
    {
        // Besides the values, this drops change delegates, which may refer to local variables of
        // the test that has just ended.
        CVarRegistry::Destroy();
    }
};

std::string StreamText(const MemoryStream& stream)
{
    // The length is passed explicitly because the stream's bytes need not end in a zero.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// A mask of 0 writes every variable; another mask writes those that carry the flag. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::string SavedText(int32_t mask)
{
    MemoryStream stream;
    EXPECT_TRUE(CVar::WriteAll(stream, mask));
    return StreamText(stream);
}

// A false result does not mean that nothing changed: statements before the bad one stay applied.
bool Load(const char* text)
{
    MemoryStream stream = MemoryStream::FromCString(text);
    return CVar::LoadConfig(stream, "test.cfg");
}

// Takes at most room bytes in all, and counts the Write calls.
class ShortStream : public Stream {
public:
    explicit ShortStream(int32_t room) : room_(room) {}
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        ++writes;
        // A short write still returns true, so a caller that looks only at the result would miss
        // the lost bytes. Once the room is used up, each further call takes 0.
        transferred = size < room_ ? size : room_;
        text.append(static_cast<const char*>(buffer), size_t(transferred));
        room_ -= transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
    std::string text;
    int32_t writes = 0;

private:
    int32_t room_;
};

struct TableRow {
    const char* name;
    // The printed form, so strings carry their quotes.
    const char* defaultText;
    // 1 marks a variable that is saved with FlagSave, 4 one that is left out of prefix listings.
    int32_t flags;
};

// The order matters, because the list is compared row by row. Adding a variable means adding its
// row at the same place and raising the count of 32, which the save test expects as well; one with
// flag 1 also adds a line to the saved text.
const TableRow kTable[] = {
    {"script_vm", "\"debug\"", 0},
    {"game_class", "\"DefaultGame\"", 0},
    {"debug_ip", "\"127.0.0.1\"", 0},
    {"debug_port", "27100", 0},
    {"r_nav", "0", 0},
    {"r_drawpaths", "0", 0},
    {"script_show_bytecode", "0", 0},
    {"r_wireframe", "0", 0},
    {"r_collision", "0", 0},
    {"r_colorize_islands", "0", 0},
    {"r_maxdecals", "4096", 0},
    {"r_depth_prepass", "1", 0},
    {"r_depth_prepass_models", "0", 0},
    {"r_reload_shaders", "0", 0},
    {"r_no_spec_buffer", "0", 4},
    {"r_no_norm_buffer", "0", 4},
    {"r_navmesh", "-1", 0},
    {"s_musicvol", "50", 1},
    {"s_soundvol", "100", 1},
    {"i_mouse_sensitivity_ui", "8", 1},
    {"i_mouse_vertical_sensitivity_scale_ui", "1", 1},
    {"difficulty", "1", 1},
    {"r_drawportals", "0", 0},
    {"r_refinepvs", "1", 0},
    {"r_maskrefinepvs", "1", 0},
    {"r_dynamicpvs", "1", 0},
    {"r_foliage_range", "100", 1},
    {"r_renderdoc", "0", 0},
    {"r_glflush_after_buffer_update", "0", 1},
    {"i_gamepad_deadzone", "0.25", 1},
    {"s_no_wasapi", "0", 0},
    {"s_output_wav", "\"\"", 0},
};

TEST_F(CVarTest, ValuesAreZeroUntilTheRegistryResetsThem)
{
    // Undoes the fixture's Create to show the variables as they stand without a registry.
    CVarRegistry::Destroy();
    EXPECT_EQ(CVars::s_soundvol.value, 0);
    EXPECT_EQ(CVars::i_gamepad_deadzone.value, 0.0f);
    EXPECT_TRUE(CVars::script_vm.value.IsEmpty());
    EXPECT_EQ(CVar::Find("s_soundvol"), nullptr);  // names are unset too
    EXPECT_EQ(CVarRegistry::Get(), nullptr);

    CVarRegistry::Create();
    EXPECT_EQ(CVars::s_soundvol.value, 100);
    EXPECT_EQ(CVars::i_gamepad_deadzone.value, 0.25f);
    EXPECT_STREQ(CVars::script_vm.value.CStr(), "debug");
    // Find returns the global object itself, so a value changed through the pointer is the one the
    // program sees.
    EXPECT_EQ(CVar::Find("s_soundvol"), &CVars::s_soundvol);
}

TEST_F(CVarTest, ListHoldsTheTableInOrderWithDefaults)
{
    const int32_t rows = int32_t(sizeof(kTable) / sizeof(kTable[0]));
    ASSERT_EQ(rows, 32);
    EXPECT_EQ(CVar::Count(), rows);
    const Array<CVar*>& registered = CVarRegistry::Get()->GetVariables();
    ASSERT_EQ(registered.count, rows);
    // The linked list and the registry's array have to hold the same pointers in the same order,
    // so the loop walks both together.
    CVar* variable = CVar::First();
    for (int32_t i = 0; i < rows; ++i) {
        ASSERT_NE(variable, nullptr) << i;
        EXPECT_STREQ(variable->GetName(), kTable[i].name);
        EXPECT_STREQ(variable->GetNameString().CStr(), kTable[i].name);
        EXPECT_EQ(variable->GetFlags(), kTable[i].flags) << kTable[i].name;
        // false prints the current value and true the default; nothing has changed yet, so both
        // give the same text.
        EXPECT_STREQ(variable->ToString(false).CStr(), kTable[i].defaultText) << kTable[i].name;
        EXPECT_STREQ(variable->ToString(true).CStr(), kTable[i].defaultText) << kTable[i].name;
        EXPECT_EQ(registered[i], variable);
        variable = variable->GetNext();
    }
    // The list has to end right after the last row, with no variable beyond the table.
    EXPECT_EQ(variable, nullptr);
}

TEST_F(CVarTest, FindByPrefixKeepsListOrderAndSkipsHidden)
{
    struct Case {
        const char* prefix;
        std::string names;
    };
    const Case cases[] = {
        {"r_no", ""},                                    // both carry the hidden flag
        {"s_", "s_musicvol s_soundvol s_no_wasapi s_output_wav "},
        {"r_depth", "r_depth_prepass r_depth_prepass_models "},
        {"i_mouse", "i_mouse_sensitivity_ui i_mouse_vertical_sensitivity_scale_ui "},
        {"difficulty", "difficulty "},
        {"difficultyx", ""},
        {"", ""},                                        // an empty prefix matches nothing
    };
    for (const Case& c : cases) {
        std::string names;
        // Each name is followed by a space, so one string comparison checks the matches, their
        // number and their order.
        for (CVar* variable : CVar::FindByPrefix(c.prefix))
            names += std::string(variable->GetName()) + " ";
        EXPECT_EQ(names, c.names) << c.prefix;
    }
    EXPECT_EQ(CVar::Find("r_no_spec_buffer"), &CVars::r_no_spec_buffer);  // hidden only from the listing
    EXPECT_EQ(CVar::Find("nothing"), nullptr);
}

TEST_F(CVarTest, WritesNameValueAndQuotedStrings)
{
    MemoryStream line;
    ASSERT_TRUE(CVars::i_gamepad_deadzone.WriteNameValue(line));
    // There is no line break here; WriteAll adds one after each variable.
    EXPECT_EQ(StreamText(line), "i_gamepad_deadzone = 0.25");

    // Quotes and backslashes get a backslash, the line break becomes \n, and the two bytes above
    // ASCII become one hex escape each. This keeps the value on one line, which loading needs, as
    // a raw line break inside quotes is an error.
    CVars::game_class.value = "a\"b\\c\n\xC3\xA9";
    EXPECT_STREQ(CVars::game_class.ToString(false).CStr(), "\"a\\\"b\\\\c\\n\\xc3\\xa9\"");
    // The default is kept apart from the value, so changing one leaves the other as it was.
    EXPECT_STREQ(CVars::game_class.ToString(true).CStr(), "\"DefaultGame\"");

    CVars::s_musicvol.value = -7;
    CVars::r_foliage_range.value = 1.5e10f;
    EXPECT_STREQ(CVars::s_musicvol.ToString(false).CStr(), "-7");
    EXPECT_STREQ(CVars::s_musicvol.ToString(true).CStr(), "50");
    EXPECT_STREQ(CVars::r_foliage_range.ToString(false).CStr(), "1.5e+10");
}

TEST_F(CVarTest, SavingWithMaskOneWritesTheEightFlaggedLines)
{
    EXPECT_EQ(SavedText(CVar::FlagSave),
              "s_musicvol = 50\n"
              "s_soundvol = 100\n"
              "i_mouse_sensitivity_ui = 8\n"
              "i_mouse_vertical_sensitivity_scale_ui = 1\n"
              "difficulty = 1\n"
              "r_foliage_range = 100\n"
              "r_glflush_after_buffer_update = 0\n"
              "i_gamepad_deadzone = 0.25\n");
    const std::string all = SavedText(0);
    int32_t lines = 0;
    for (char c : all)
        lines += c == '\n';
    EXPECT_EQ(lines, 32);
    // rfind with position 0 can match only at the very start, so this checks that the text begins
    // with the first variable.
    EXPECT_EQ(all.rfind("script_vm = \"debug\"\n", 0), 0u);
    EXPECT_NE(all.find("r_no_spec_buffer = 0\n"), std::string::npos);  // the hidden flag only hides from listings
}

TEST_F(CVarTest, IncompleteWriteFailsTheSave)
{
    // The first line is 16 bytes with its line break, which leaves room for 4 of the second:
    // "s_so". The stream's Write returns true all the same, so WriteAll has to compare the counts.
    ShortStream stream(20);
    EXPECT_FALSE(CVar::WriteAll(stream, CVar::FlagSave));
    EXPECT_EQ(stream.text, "s_musicvol = 50\ns_so");
}

TEST_F(CVarTest, ConfigMatchesOnlyTheSameBytes)
{
    MemoryStream saved;
    ASSERT_TRUE(CVar::WriteAll(saved, CVar::FlagSave));
    saved.Seek(0, Stream::FromEnd);                  // compared from the start whatever the position
    EXPECT_TRUE(CVar::ConfigMatches(saved, CVar::FlagSave));
    // Mask 0 would write all 32 variables, which cannot equal the eight saved lines.
    EXPECT_FALSE(CVar::ConfigMatches(saved, 0));

    CVars::difficulty.value = 2;                     // same length, other bytes
    EXPECT_FALSE(CVar::ConfigMatches(saved, CVar::FlagSave));
    CVars::difficulty.value = 1;
    // With the value restored, only the missing last byte differs. What remains is a true prefix
    // of the expected text, so comparing the bytes alone without the length would wrongly match.
    saved.SetSize(saved.GetSize() - 1);
    EXPECT_FALSE(CVar::ConfigMatches(saved, CVar::FlagSave));
}

TEST_F(CVarTest, LoadAppliesStatementsAndCallsOnChange)
{
    int32_t changes = 0;
    // The lambda holds a reference to the local changes, so the delegate must not outlive this
    // test; destroying the registry at the end drops it.
    CVars::difficulty.onChange = Delegate<void()>::FromLambda([&changes] { ++changes; });
    // Line breaks and spaces may stand anywhere between tokens, several statements may share a
    // line, and a sign may stand apart from its number. Strings take either kind of quote, and
    // \x41 in one is the letter A.
    EXPECT_TRUE(Load("difficulty = -2\n"
                     "r_foliage_range = 150 // a comment\n"
                     "  i_gamepad_deadzone=\n-.5e-1\n"
                     "debug_port = + 0x10 s_musicvol = 4294967297\n"
                     "game_class = 'My\\tGame' debug_ip = \"::1\\x41\"\n"));
    EXPECT_EQ(CVars::difficulty.value, -2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(CVars::r_foliage_range.value, 150.0f);
    EXPECT_EQ(CVars::i_gamepad_deadzone.value, -0.05f);
    EXPECT_EQ(CVars::debug_port.value, 16);
    // 4294967297 is 2^32 + 1, which leaves 1.
    EXPECT_EQ(CVars::s_musicvol.value, 1);           // the literal's low 32 bits
    EXPECT_STREQ(CVars::game_class.value.CStr(), "My\tGame");
    EXPECT_STREQ(CVars::debug_ip.value.CStr(), "::1A");
    // Text without a single statement counts as a successful load.
    EXPECT_TRUE(Load(""));
    EXPECT_TRUE(Load("  // nothing\n"));

    CVarRegistry::Destroy();                         // shut-down drops the change delegates
    EXPECT_TRUE(CVars::difficulty.onChange.IsEmpty());
}

TEST_F(CVarTest, LoadStopsAtTheFirstBadStatement)
{
    // The rows cover an unknown name, a missing '=', a value of the wrong type, a number running
    // into letters, a sign without a number, a missing name and text that ends too early.
    struct Case {
        const char* text;
    };
    // Each applies s_musicvol = 10, then fails; s_soundvol = 5 is never reached.
    const Case cases[] = {
        {"s_musicvol = 10 unknown = 1 s_soundvol = 5"},
        {"s_musicvol = 10 a.b = 1 s_soundvol = 5"},          // looked up as "a.b"
        {"s_musicvol = 10 difficulty 3 s_soundvol = 5"},
        {"s_musicvol = 10 difficulty = 1.5 s_soundvol = 5"},
        {"s_musicvol = 10 difficulty = \"3\" s_soundvol = 5"},
        {"s_musicvol = 10 game_class = 5 s_soundvol = 5"},
        {"s_musicvol = 10 r_foliage_range = x s_soundvol = 5"},
        {"s_musicvol = 10 game_class = \"open\n\" s_soundvol = 5"},  // a line break inside quotes
        {"s_musicvol = 10 difficulty = 12ab s_soundvol = 5"},
        {"s_musicvol = 10 = 3 s_soundvol = 5"},
        {"s_musicvol = 10 difficulty = - s_soundvol = 5"},
        {"s_musicvol = 10 difficulty."},
    };
    for (const Case& c : cases) {
        // The fixture sets defaults only once per test, so both values are put back for each row;
        // otherwise the 10 left by the row before would hide a load that applied nothing.
        CVars::s_musicvol.value = 50;
        CVars::s_soundvol.value = 100;
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_EQ(CVars::s_musicvol.value, 10) << c.text;
        EXPECT_EQ(CVars::s_soundvol.value, 100) << c.text;
    }
}

TEST_F(CVarTest, ParseConfigGoesOnFromAnOpenLexer)
{
    MemoryStream stream = MemoryStream::FromCString("skipped s_musicvol /* block\n comment */ =\n 7\n difficulty\n=\n3");
    Lexer lexer(Lexer::ModeDefinition);
    lexer.Open(stream, "open.cfg");
    Token first;
    // Taking "skipped" here matters: ParseConfig goes on after it, whereas it would fail on it as
    // an unknown variable.
    ASSERT_EQ(lexer.Next(first), TokenIdentifier);   // the caller's own token
    EXPECT_TRUE(CVar::ParseConfig(lexer));
    EXPECT_EQ(CVars::s_musicvol.value, 7);
    EXPECT_EQ(CVars::difficulty.value, 3);
    EXPECT_EQ(lexer.Location().line, 6);
}

TEST_F(CVarTest, StrayCharactersAndKeywordsAreNoVariables)
{
    // A keyword of definition files is read as a name, and no variable has it.
    EXPECT_FALSE(Load("s_musicvol = 3 yes = 1"));
    // The statement before the unknown name was applied, and the failure did not undo it.
    EXPECT_EQ(CVars::s_musicvol.value, 3);
    EXPECT_FALSE(Load("s_musicvol = 4 $ = 1"));
    EXPECT_EQ(CVars::s_musicvol.value, 4);
    EXPECT_FALSE(Load("difficulty = 1 # comment"));  // '#' is no comment in definition files
}

TEST_F(CVarTest, SavedTextLoadsBack)
{
    CVars::game_class.value = "quote\" back\\ tab\t \xC3\xA9 'single'";
    CVars::r_navmesh.value = -123456;
    CVars::i_mouse_vertical_sensitivity_scale_ui.value = 0.125f;
    // Both floats print exactly within six significant digits, so they can be compared for
    // equality after loading. A value such as 1234567 would come back as 1234570, since it is
    // saved as 1.23457e+06.
    CVars::r_foliage_range.value = -3e-7f;
    MemoryStream saved;
    ASSERT_TRUE(CVar::WriteAll(saved, 0));

    // A new registry puts the defaults back, so the values checked below can come only from the
    // saved text.
    CVarRegistry::Destroy();
    CVarRegistry::Create();
    ASSERT_EQ(CVars::r_navmesh.value, -1);
    // Writing left the position at the end, where there is nothing to read.
    saved.Rewind();
    ASSERT_TRUE(CVar::LoadConfig(saved, "saved.cfg"));
    EXPECT_STREQ(CVars::game_class.value.CStr(), "quote\" back\\ tab\t \xC3\xA9 'single'");
    EXPECT_EQ(CVars::r_navmesh.value, -123456);
    EXPECT_EQ(CVars::i_mouse_vertical_sensitivity_scale_ui.value, 0.125f);
    EXPECT_EQ(CVars::r_foliage_range.value, -3e-7f);
}

// A float that overflowed on reading, or that a script set to no number,
// saves as "%g" writes it ("inf", "-inf", "nan", "-nan"); the saved text
// loads back whole, so the settings written after it are not lost.
TEST_F(CVarTest, SavedNonFiniteFloatsLoadBack)
{
    const struct {
        const char* name;
        const char* statement;                       // how the value is set; null: set below
        // Used only when statement is null.
        float value;
        const char* written;
    } cases[] = {
        {"overflowed literal", "r_foliage_range = 1e39", 0.0f, "r_foliage_range = inf"},
        {"negative overflow", "r_foliage_range = -1e39", 0.0f, "r_foliage_range = -inf"},
        {"infinity set", nullptr, INFINITY, "r_foliage_range = inf"},
        {"not a number set", nullptr, NAN, "r_foliage_range = nan"},
        {"negative not a number", nullptr, -NAN, "r_foliage_range = -nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from defaults, so an infinity from the row before cannot pass for this
        // row's result.
        CVarRegistry::Destroy();
        CVarRegistry::Create();
        if (c.statement)
            ASSERT_TRUE(Load(c.statement));
        else
            CVars::r_foliage_range.value = c.value;
        CVars::i_gamepad_deadzone.value = 0.5f;     // saved after r_foliage_range
        // A NaN never equals itself, so the values are compared as bit patterns instead of floats.
        const uint32_t bits = std::bit_cast<uint32_t>(CVars::r_foliage_range.value);
        MemoryStream saved;
        ASSERT_TRUE(CVar::WriteAll(saved, CVar::FlagSave));
        const std::string text(reinterpret_cast<const char*>(saved.GetData()), size_t(saved.GetSize()));
        // The line break in the search makes sure that nothing follows the expected word on its
        // line.
        EXPECT_NE(text.find(std::string(c.written) + "\n"), std::string::npos) << text;

        CVarRegistry::Destroy();
        CVarRegistry::Create();
        saved.Rewind();
        EXPECT_TRUE(CVar::LoadConfig(saved, "saved.cfg"));
        // The mask keeps the sign, the eight exponent bits and the top fraction bit: infinity has
        // 0x7F800000 and a quiet NaN 0x7FC00000. The lower bits of a NaN are not part of the text
        // and may differ.
        EXPECT_EQ(std::bit_cast<uint32_t>(CVars::r_foliage_range.value) & 0xFFC00000u, bits & 0xFFC00000u)
            << "sign, exponent and quiet bit";
        EXPECT_EQ(CVars::i_gamepad_deadzone.value, 0.5f);
    }
}

// A fresh user folder for the length of one test.
class CVarFileTest : public CVarTest {
protected:
    void SetUp() override
    {
        CVarTest::SetUp();
        // Has to be read before Init, because afterwards it could no longer tell whether the paths
        // were there before this test.
        hadPaths_ = AppPaths::Get() != nullptr;
        AppPaths::Init();
        oldUserFolder_ = AppPaths::GetUserFolder();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name in the path keeps the tests of this fixture out of each other's folders.
        // Removing the folder first clears what an interrupted run may have left.
        folder = std::filesystem::temp_directory_path() / (std::string("cvar_test_") + test->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        AppPaths::SetUserFolder(folder.string().c_str());
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        // Puts back what SetUp found: the earlier user folder if the paths existed, otherwise no
        // paths at all.
        if (hadPaths_)
            AppPaths::SetUserFolder(oldUserFolder_);
        else
            AppPaths::Shutdown();
        CVarTest::TearDown();
    }
    std::string ReadFile(const std::filesystem::path& path)
    {
        // Binary mode keeps line breaks as stored, so the result can be compared byte for byte
        // with the saved text.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the function returns.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path folder;

private:
    bool hadPaths_ = false;
    String oldUserFolder_;
};

TEST_F(CVarFileTest, SaveWritesOnlyWhenTheTextChanges)
{
    const std::filesystem::path file = folder / "user.cfg";
    const std::filesystem::path link = folder / "user.cfg.link";
    ASSERT_TRUE(CVar::SaveConfigFile("user.cfg", CVar::FlagSave));
    EXPECT_EQ(ReadFile(file), SavedText(CVar::FlagSave));
    EXPECT_EQ(ReadFile(file).rfind("s_musicvol = 50\n", 0), 0u);

    // A second name for the same file shows whether a save replaced it.
    std::filesystem::create_hard_link(file, link);
    // Together with the link this shows that the second save, with the same text, neither replaced
    // the file nor wrote to it.
    const auto modified = std::filesystem::last_write_time(file);
    ASSERT_TRUE(CVar::SaveConfigFile("user.cfg", CVar::FlagSave));
    EXPECT_TRUE(std::filesystem::equivalent(file, link));
    EXPECT_EQ(std::filesystem::last_write_time(file), modified);

    CVars::s_soundvol.value = 30;
    ASSERT_TRUE(CVar::SaveConfigFile("user.cfg", CVar::FlagSave));
    // The changed text arrives as a new file under the old name, so the two names now lead to
    // different files and the link keeps the old content.
    EXPECT_FALSE(std::filesystem::equivalent(file, link));
    EXPECT_NE(ReadFile(file).find("s_soundvol = 30\n"), std::string::npos);
    EXPECT_EQ(ReadFile(link).find("s_soundvol = 30\n"), std::string::npos);  // the old file stayed whole
    // No temporary file may be left in the folder after the saves.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find("_#temp_"), std::string::npos);
}

TEST_F(CVarFileTest, LoadReadsTheUserFolderFirst)
{
    // The third statement fails, so the two before it are applied and s_musicvol keeps its default
    // of 50.
    WriteFile(folder / "user.cfg", "s_soundvol = 12\ndifficulty = 3\nunknown = 1\ns_musicvol = 9\n");
    EXPECT_FALSE(CVar::LoadConfigFile("user.cfg"));
    EXPECT_EQ(CVars::s_soundvol.value, 12);
    EXPECT_EQ(CVars::difficulty.value, 3);
    EXPECT_EQ(CVars::s_musicvol.value, 50);

    EXPECT_FALSE(CVar::LoadConfigFile("missing.cfg"));
    const std::filesystem::path elsewhere = folder / "sub";
    std::filesystem::create_directories(elsewhere);
    // The text has no final line break; a statement may end with the file.
    WriteFile(elsewhere / "given.cfg", "r_maxdecals = 77");
    EXPECT_TRUE(CVar::LoadConfigFile((elsewhere / "given.cfg").string().c_str()));  // the path as given
    EXPECT_EQ(CVars::r_maxdecals.value, 77);
}

TEST_F(CVarFileTest, SavedFileLoadsBack)
{
    // Both values differ from their defaults, 0.25 and 1, so the new registry cannot supply them
    // by itself.
    CVars::i_gamepad_deadzone.value = 0.5f;
    CVars::difficulty.value = -4;
    ASSERT_TRUE(CVar::SaveConfigFile("user.cfg", CVar::FlagSave));
    CVarRegistry::Destroy();
    CVarRegistry::Create();
    EXPECT_TRUE(CVar::LoadConfigFile("user.cfg"));
    EXPECT_EQ(CVars::i_gamepad_deadzone.value, 0.5f);
    EXPECT_EQ(CVars::difficulty.value, -4);
}

TEST(ValueText, FormatsIntsAndFloats)
{
    struct IntCase {
        int32_t value;
        const char* text;
    };
    // INT32_MIN is the edge case: its positive counterpart does not fit in 32 bits, so negating it
    // before printing the digits would overflow.
    const IntCase ints[] = {{0, "0"}, {-1, "-1"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const IntCase& c : ints) {
        MemoryStream stream;
        EXPECT_TRUE(WriteIntText(stream, &c.value));
        EXPECT_EQ(StreamText(stream), c.text);
    }
    struct FloatCase {
        float value;
        const char* text;
    };
    // Six significant digits with trailing zeros dropped: 100.0 prints as 100, and 1234567 is
    // rounded to 1.23457e+06. 0.1f prints as 0.1 although the stored float is slightly larger.
    const FloatCase floats[] = {{0.25f, "0.25"}, {100.0f, "100"}, {-1.5f, "-1.5"}, {1e-5f, "1e-05"}, {0.1f, "0.1"}, {1234567.0f, "1.23457e+06"}};
    for (const FloatCase& c : floats) {
        MemoryStream stream;
        EXPECT_TRUE(WriteFloatText(stream, &c.value));
        EXPECT_EQ(StreamText(stream), c.text);
    }
}

TEST(ValueText, OneWriteAndFalseWhenTheStreamTakesLess)
{
    const int32_t value = -12345;
    ShortStream full(100);
    EXPECT_TRUE(WriteIntText(full, &value));
    // The sign and the digits go out in a single Write call.
    EXPECT_EQ(full.writes, 1);
    EXPECT_EQ(full.text, "-12345");

    // "-12345" has six characters and only three fit. The stream still returns true, so the false
    // must come from checking the transferred count.
    ShortStream shortInt(3);
    EXPECT_FALSE(WriteIntText(shortInt, &value));
    const float f = 0.25f;
    ShortStream shortFloat(3);
    EXPECT_FALSE(WriteFloatText(shortFloat, &f));
    // "0.25" is one character too long for the room, and the missing one is not tried again.
    EXPECT_EQ(shortFloat.writes, 1);
}

}  // namespace
