// Whole scripts: a corpus in the shapes of the plugin library parses without
// a message, its clones print like the originals, nothing leaks; and a trial
// parse longer than the token ring still rewinds to its start.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/Vfs.h"
#include "script/compiler/tests/ScriptArchive.h"
#include "script/compiler/tests/ScriptTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Switches on the exact heap-byte comparison in NothingOutlivesTheParser; without the sanitizer
// that test counts nodes only.
#define SCRIPT_TEST_COUNTS_BYTES 1
#endif

namespace {

using ScriptTest::FirstFunctionBody;
using ScriptTest::PrintChildren;
using ScriptTest::PrintTree;
using ScriptTest::RecordingParser;

const char* const kCorpusFiles[] = {"Containers.script", "Natives.script", "Plugin.script"};

// Reads below ENGINE_SOURCE_DIR, or below the working directory when it is not set. A file that
// can't be opened gives an empty string, which SetUp turns into a failure.
std::string ReadCorpusFile(const char* name)
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    std::ifstream file(std::string(root ? root : ".") + "/script/compiler/tests/corpus/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ScriptCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<ScriptTest::ArchiveFile> files;
        for (const char* name : kCorpusFiles) {
            // The stored name carries the "corpus/" prefix, in line with the path under which the
            // plugin itself is parsed.
            files.emplace_back(std::string("corpus/") + name, ReadCorpusFile(name));
            ASSERT_FALSE(files.back().second.empty()) << name;
        }
        archive_ = ScriptTest::BuildStoredZip(files);
        ASSERT_TRUE(Vfs::Get()->MountMemory(archive_.data(), int32_t(archive_.size()), String("corpus.zip"), nullptr));
    }
    void TearDown() override { Vfs::Get()->Unmount(String("corpus.zip")); }

    // The plugin with its imports, appended as the engine does.
    static bool ParseCorpus(RecordingParser& recorder)
    {
        // The plugin's own text comes from disk; its imports are served by the archive that SetUp
        // mounted.
        return recorder.ParseAndAppend(ReadCorpusFile("Plugin.script"), "corpus/Plugin.script");
    }

    // The bytes behind the mount. As a member they stay in place until TearDown has unmounted the
    // archive.
    std::string archive_;
};

// Adds up the live nodes over all shards of the listed pools. Node classes outside the list are
// not counted, so the result is for comparing before and after, not a total.
int32_t LiveNodes()
{
    int32_t live = 0;
    for (PoolShards* shards : {&gAstNodePool<AstNode>, &gAstNodePool<AstText>, &gAstNodePool<AstFunc>,
                               &gAstNodePool<AstBlock>, &gAstNodePool<AstCustomType>, &gAstNodePool<AstTypeStruct>,
                               &gAstNodePool<AstTypeClass>, &gAstNodePool<AstCall>, &gAstNodePool<AstConstInt>,
                               &gAstNodePool<AstBinaryOp>})
        for (uint32_t i = 0; i < Pool::kShardCount; ++i)
            live += shards->Shard(i).LiveCount();
    return live;
}

TEST_F(ScriptCorpus, ParsesWithoutAMessageAndClonesPrintAlike)
{
    RecordingParser recorder;
    ASSERT_TRUE(ParseCorpus(recorder)) << recorder.Messages();
    EXPECT_EQ(recorder.Messages(), "");
    const AstNode* list = recorder.parser.ProgramList();
    // One program per file, with the imports ahead of the script that imports them: Natives,
    // Containers, Plugin.
    ASSERT_EQ(list->ChildCount(), 3);
    EXPECT_EQ(std::string(list->Child(0)->position.file.CStr()), "corpus/Natives.script");
    EXPECT_EQ(std::string(list->Child(2)->position.file.CStr()), "corpus/Plugin.script");
    for (int32_t i = 0; i < list->ChildCount(); ++i) {
        AstPtr copy(list->Child(i)->Clone());
        ASSERT_TRUE(copy);
        EXPECT_EQ(PrintTree(copy.get()), PrintTree(list->Child(i)));
        // Two empty trees would also print alike, so the depth shows that there was something to
        // copy.
        EXPECT_GT(copy->Depth(), 4);
    }
    const AstNode* circle = ScriptTest::FindKind(list->Child(2), AST_CLASS);
    ASSERT_NE(circle, nullptr);
    // The class sits in Plugin.script, but a #line directive there sets the file and line its
    // nodes report.
    EXPECT_EQ(std::string(circle->position.file.CStr()), "Plugins/Brush/Circle.script") << "#line";
    EXPECT_EQ(circle->position.line, 4);
    EXPECT_EQ(PrintTree(circle->Child(1)), "BASE(BrushBuilder)");
}

TEST_F(ScriptCorpus, TemplatesInstantiateBesideTheirDefinitions)
{
    RecordingParser recorder;
    ASSERT_TRUE(ParseCorpus(recorder)) << recorder.Messages();
    ResolveContext context;
    // Errors from instantiation go to the same recorder as parse errors, so its messages explain a
    // failure here.
    context.errorDelegate = recorder.parser.errorDelegate;
    ASSERT_TRUE(recorder.parser.InstantiateTemplates(context)) << recorder.Messages();
    const AstNode* containers = recorder.parser.ProgramList()->Child(1);
    std::vector<std::string> instances;
    for (int32_t i = 0; i < containers->ChildCount(); ++i) {
        const AstNode* node = containers->Child(i);
        // The flag tells an instance from an ordinary struct in the same program.
        if (node->kind == AST_STRUCT && (node->qualifiers & QualTemplateInstance))
            instances.push_back(static_cast<const AstTypeStruct*>(node)->explicitName.CStr());
    }
    // Sorted so that the check doesn't depend on the order of instantiation.
    std::sort(instances.begin(), instances.end());
    EXPECT_EQ(instances, (std::vector<std::string>{"map<string,int>", "optional<int>", "set<int>"}));
}

TEST_F(ScriptCorpus, NothingOutlivesTheParser)
{
    const int32_t nodesBefore = LiveNodes();
    {
        // Whatever the first parse allocates once and keeps has to exist before the byte count is
        // taken, or it would look like a leak.
        RecordingParser warmUp;                 // first-use tables and interned names of the name table
        ASSERT_TRUE(ParseCorpus(warmUp)) << warmUp.Messages();
    }
    EXPECT_EQ(LiveNodes(), nodesBefore);
#ifdef SCRIPT_TEST_COUNTS_BYTES
    const size_t bytesBefore = __sanitizer_get_current_allocated_bytes();
#endif
    {
        RecordingParser recorder;
        ASSERT_TRUE(ParseCorpus(recorder));
        // A parse that breaks off in the middle of a class must also release the nodes it had
        // built by then.
        RecordingParser failing;
        EXPECT_FALSE(failing.Parse("class A { int x; void f() { int y = ; } }"));
    }
#ifdef SCRIPT_TEST_COUNTS_BYTES
    // Both parsers are destroyed at the end of the block above, so their memory must be back by
    // now.
    EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), bytesBefore);
#endif
    EXPECT_EQ(LiveNodes(), nodesBefore);
}

// x < y0, y1, ..., y70 > z + 1; is first tried as a declaration of z with a
// 71-argument template type, which fails at '+' more than 128 tokens in.
TEST(ScriptTrials, ATrialLongerThanTheTokenRingRewindsToItsStart)
{
    std::string statement = "x < y0";
    std::string expected = "LT(x, y0)";
    for (int i = 1; i < 70; ++i) {
        statement += ", y" + std::to_string(i);
        // Commas group to the left, so each operand wraps the text so far: after i = 1 it is
        // COMMA(LT(x, y0), y1).
        expected = "COMMA(" + expected + ", y" + std::to_string(i) + ")";
    }
    statement += ", y70 > z + 1;";
    // The last operand is not y70 alone, because > binds tighter than the comma and + tighter than
    // >. Before the '+' stand 145 tokens: x and <, 71 names, 70 commas, > and z.
    expected = "EXPR(COMMA(" + expected + ", GT(y70, ADD(z, 1))))";
    RecordingParser recorder;
    AstPtr program = recorder.Parse("void f() {\n" + statement + "\n}");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* body = FirstFunctionBody(program.get());
    EXPECT_EQ(PrintChildren(body), expected);
    // The failed trial read z as a declared variable; rewinding must leave no such symbol in the
    // scope.
    EXPECT_FALSE(body->scope->symbols.Contains(String("z")));
    EXPECT_EQ(recorder.Messages(), "");
}

}  // namespace
