// Sources and imports: the import queue through the virtual file system
// (an archive mounted from memory), #line, namespaces, empty sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/Vfs.h"
#include "script/compiler/tests/ScriptArchive.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::ArchiveFile;
using ScriptTest::PrintChildren;
using ScriptTest::RecordingParser;

// Files served from an archive mounted for the length of a test.
class MountedScripts {
public:
    // The archive is built into bytes_ before the constructor body mounts it, because the mount is
    // given a pointer into that buffer.
    explicit MountedScripts(const std::vector<ArchiveFile>& files) : bytes_(ScriptTest::BuildStoredZip(files))
    {
        mounted_ = Vfs::Get()->MountMemory(bytes_.data(), int32_t(bytes_.size()), String("scripts-test.zip"), nullptr);
    }
    // The destructor body runs before the members are destroyed, so the archive is unmounted while
    // bytes_ still exists. Every instance uses the same mount name, so a test keeps just one alive
    // at a time.
    ~MountedScripts()
    {
        if (mounted_)
            Vfs::Get()->Unmount(String("scripts-test.zip"));
    }
    bool Mounted() const { return mounted_; }

private:
    std::string bytes_;
    bool mounted_ = false;
};

// The source names of the programs in the program list, in order.
std::vector<std::string> ProgramOrder(const ScriptParser& parser)
{
    // A parser that has had nothing appended may have no list; the loop condition then yields an
    // empty result instead of following null.
    std::vector<std::string> names;
    const AstNode* list = parser.ProgramList();
    for (int32_t i = 0; list && i < list->ChildCount(); ++i)
        names.push_back(list->Child(i)->position.file.CStr());
    return names;
}

TEST(ScriptSources, ImportsAreParsedLastQueuedFirstBeforeTheirImporter)
{
    // A and B import each other and C imports itself, so the parse ends only if a source already
    // known is not queued again.
    MountedScripts files(std::vector<ArchiveFile>{{"lib/A.script", "import \"B.script\"; int a;"},
                          {"lib/B.script", "import \"A.script\"; int b;"},
                          {"lib/C.script", "import \"C.script\"; int c;"}});
    ASSERT_TRUE(files.Mounted());
    RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("import \"A.script\"; import \"C.script\"; int m;", "lib/main.script"))
        << recorder.Messages();
    // The main source queues A and then C, and the last queued is taken first, so C leads. A
    // follows and queues B, which therefore lands after A although A imports it. The main source
    // closes the list once its imports are done.
    EXPECT_EQ(ProgramOrder(recorder.parser),
              (std::vector<std::string>{"lib/C.script", "lib/A.script", "lib/B.script", "lib/main.script"}));
    EXPECT_EQ(recorder.Messages(), "");
    const AstNode* main = recorder.parser.ProgramList()->Child(3);
    // An import node prints the path after it was joined to the importer's directory, so
    // "A.script" has become lib/A.script. Its only child is a plain node without text, which
    // prints as NONE.
    EXPECT_EQ(PrintChildren(main), "lib/A.script(NONE); lib/C.script(NONE); VAR_DECL_LIST(TYPE_INT, VAR_DECL(m))");
    // The placeholder under an import is placed at the start of the imported file, not at the
    // import statement in the main source.
    const AstNode* none = main->Child(0)->Child(0);
    EXPECT_EQ(none->position.line, 1);
    EXPECT_EQ(none->position.column, 1);
    EXPECT_EQ(std::string(none->position.file.CStr()), "lib/A.script");
    EXPECT_TRUE(main->Child(0)->HasFlags(NodeResolved));
}

TEST(ScriptSources, TwoImportsParseTheLaterFirst)
{
    MountedScripts files(std::vector<ArchiveFile>{{"A.script", "int a;"}, {"B.script", "int b;"}});
    ASSERT_TRUE(files.Mounted());
    RecordingParser recorder;
    // The second import is in single quotes, which must work just like double ones.
    ASSERT_TRUE(recorder.ParseAndAppend("import \"A.script\"; import 'B.script'; int m;", "main.script"));
    EXPECT_EQ(ProgramOrder(recorder.parser), (std::vector<std::string>{"B.script", "A.script", "main.script"}));
}

TEST(ScriptSources, AFileImportingItselfIsParsedOnce)
{
    MountedScripts files(std::vector<ArchiveFile>{{"self.script", "import \"self.script\"; int s;"}});
    ASSERT_TRUE(files.Mounted());
    RecordingParser recorder;
    // The archive holds no main.script, so opening it would fail as a missing import does. The
    // parse succeeds because the source being read already counts as known under its own name.
    ASSERT_TRUE(recorder.ParseAndAppend("import \"self.script\"; import \"main.script\";", "main.script"));
    EXPECT_EQ(ProgramOrder(recorder.parser), (std::vector<std::string>{"self.script", "main.script"}));
}

// The failure lies two levels down, in a file that an import brings in, and still makes the outer
// parse return null with a single error.
TEST(ScriptSources, AMissingImportFailsTheWholeFile)
{
    MountedScripts files(std::vector<ArchiveFile>{{"A.script", "import \"missing.script\"; int a;"}});
    ASSERT_TRUE(files.Mounted());
    RecordingParser recorder;
    EXPECT_FALSE(recorder.Parse("import \"A.script\"; int m;", "main.script"));
    ASSERT_EQ(recorder.errors.size(), 1u);
    // Only part of the text is searched for, since the recorded message also carries a prefix and
    // a position.
    EXPECT_NE(recorder.errors[0].find("Stream not open: missing.script"), std::string::npos) << recorder.errors[0];
    // Nothing of the failed file stays declared.
    EXPECT_FALSE(recorder.parser.GlobalScope()->symbols.Contains(String("m")));
    // A later source that reuses the name meets nothing left behind.
    EXPECT_TRUE(recorder.Parse("void f() { int m; int a; }", "later.script")) << recorder.Messages();
}

// Parts of a failed program that never joined its tree (an enum that failed
// half-way) leave nothing behind either.
TEST(ScriptSources, AFailedProgramLeavesNoDeclarationBehind)
{
    RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("namespace N { int kept; }", "one.script"));
    // The enum breaks off at the missing value of B, after A has already been read, so names may
    // have been declared that no finished tree owns.
    EXPECT_FALSE(recorder.Parse("namespace N { enum E { A, B = } }", "two.script"));
    // N itself must survive, since the first source created it and still has kept declared in it.
    SymbolScope* n = recorder.parser.GlobalScope()->FindNamedChild(String("N"));
    ASSERT_NE(n, nullptr);
    EXPECT_FALSE(n->symbols.Contains(String("A")));
    EXPECT_FALSE(n->symbols.Contains(String("E")));
    EXPECT_TRUE(n->symbols.Contains(String("kept")));
    // Only the errors are cleared. The warnings keep adding up, so the count below covers all
    // three sources.
    recorder.errors.clear();
    // The locals reuse one removed name and one live name. Just kept may draw a shadowing warning;
    // an A left over from the failed enum would add a second.
    EXPECT_TRUE(recorder.ParseAndAppend("namespace N { void f() { int A; int kept; } }", "three.script"));
    ASSERT_EQ(recorder.warnings.size(), 1u) << recorder.Messages();
    EXPECT_NE(recorder.warnings[0].find("declaration of kept shadows"), std::string::npos);
}

TEST(ScriptSources, ImportPathsAreRelativeToTheImportingSource)
{
    MountedScripts files(std::vector<ArchiveFile>{{"Plugins/Lib/util.script", "int u;"}});
    ASSERT_TRUE(files.Mounted());
    RecordingParser recorder;
    // The archive knows the file only by its full path, so the bare name must be joined to
    // Plugins/Lib/ to be found. The repeated import must not list it twice.
    ASSERT_TRUE(recorder.ParseAndAppend("import \"util.script\"; import \"util.script\";", "Plugins/Lib/a.script"))
        << recorder.Messages();
    EXPECT_EQ(ProgramOrder(recorder.parser),
              (std::vector<std::string>{"Plugins/Lib/util.script", "Plugins/Lib/a.script"}));
}

TEST(ScriptSources, LineDirectivesRenumberTheLinesThatFollow)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("int a;\n#line 100 \"gen.script\"\nint b;\nint c;\n#line 5\nint d;", "f.script");
    ASSERT_TRUE(program) << recorder.Messages();
    // Reads the position of the declared variable, child 1 of its declaration list, and not that
    // of the list.
    const auto where = [&](int index) {
        const SourceLocation& p = program->Child(index)->Child(1)->position;
        return std::string(p.file.CStr()) + ":" + std::to_string(p.line);
    };
    EXPECT_EQ(where(0), "f.script:1");
    EXPECT_EQ(where(1), "gen.script:100");
    EXPECT_EQ(where(2), "gen.script:101");
    EXPECT_EQ(where(3), "gen.script:5");
}

TEST(ScriptSources, NamespacesNestCloseAndReopen)
{
    RecordingParser recorder;
    // One closing brace ends all three namespaces opened by a::b::c, so y is declared globally
    // again.
    ASSERT_TRUE(recorder.ParseAndAppend("namespace a::b::c { int x; } int y;", "one.script")) << recorder.Messages();
    ASSERT_TRUE(recorder.ParseAndAppend("namespace a::b { int z; }", "two.script")) << recorder.Messages();
    // Without braces the namespace takes in the rest of its source, so w belongs to q.
    ASSERT_TRUE(recorder.ParseAndAppend("namespace q; int w;", "three.script")) << recorder.Messages();
    SymbolScope* global = recorder.parser.GlobalScope();
    EXPECT_TRUE(global->symbols.Contains(String("y")));
    SymbolScope* a = global->FindNamedChild(String("a"));
    ASSERT_NE(a, nullptr);
    SymbolScope* b = a->FindNamedChild(String("b"));
    ASSERT_NE(b, nullptr);
    SymbolScope* c = b->FindNamedChild(String("c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, SymbolScope::Namespace);
    EXPECT_TRUE(c->symbols.Contains(String("x")));
    // The second source opened a::b again. z must join the scope that already holds c, so x can
    // still be reached through it.
    EXPECT_TRUE(b->symbols.Contains(String("z"))) << "reopened namespace keeps its scope";
    EXPECT_TRUE(c->symbols.Contains(String("x")));
    EXPECT_TRUE(global->FindNamedChild(String("q"))->symbols.Contains(String("w")));
    EXPECT_EQ(b->owner->kind, AST_NAMESPACE);
}

TEST(ScriptSources, AnEmptySourceIsAnEmptyProgram)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("", "empty.script");
    // An empty source is no failure: the result is a program node without children, bound to the
    // global scope, where null would mean an error.
    ASSERT_TRUE(program);
    EXPECT_EQ(program->kind, AST_PROGRAM);
    EXPECT_EQ(program->ChildCount(), 0);
    EXPECT_EQ(program->scope, recorder.parser.GlobalScope());
}

TEST(ScriptSources, TheSourceBeginHookHearsEverySource)
{
    MountedScripts files(std::vector<ArchiveFile>{{"A.script", "int a;"}});
    ASSERT_TRUE(files.Mounted());
    RecordingParser recorder;
    std::vector<std::string> begun;
    recorder.parser.sourceBeginHook.BindLambda([&begun](const String& name) { begun.push_back(name.CStr()); });
    ASSERT_TRUE(recorder.Parse("import \"A.script\";", "main.script"));
    // The importer is heard first, because its imports are known only once it is being read. This
    // is the reverse of the order in the program list.
    EXPECT_EQ(begun, (std::vector<std::string>{"main.script", "A.script"}));
}

TEST(ScriptSources, ScriptModeOneReadsDirectivesToo)
{
    RecordingParser recorder;
    // The mode has to be set before the parse. In the default mode the same unsuffixed 1.5 gives a
    // float constant.
    recorder.parser.SetLexerMode(Lexer::ModeScriptDouble);
    AstPtr program = recorder.Parse("#line 7\nfloat x = 1.5;", "d.script");
    ASSERT_TRUE(program) << recorder.Messages();
    const AstNode* literal = program->Child(0)->Child(1)->Child(1);
    EXPECT_EQ(literal->kind, AST_CONST_DOUBLE) << "unsuffixed literals are doubles in mode 1";
    EXPECT_EQ(literal->position.line, 7);
}

}  // namespace
