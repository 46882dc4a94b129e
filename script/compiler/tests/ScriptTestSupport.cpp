/*
 * Parses script text held in memory, records each reported error and warning as a formatted line,
 * and turns syntax trees into short strings that tests can compare. A RecordingParser binds its
 * delegates on construction, and its two lists then grow over all of its parses until a test
 * clears them. The printing and searching helpers only read a tree and take null as input; found
 * nodes stay owned by the tree. A global test environment starts the core before the first test
 * runs and shuts it down after the last.
 */
#include "script/compiler/tests/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string_view>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"

namespace ScriptTest {

namespace {

// The compiler needs the core: names, the file system, the log.
class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Core::Init(nullptr); }
    void TearDown() override { Core::Shutdown(); }
};

// Registration happens during static initialisation, before the tests are started. The test
// framework takes ownership of the environment and deletes it, so it must not be deleted here.
const ::testing::Environment* const kCoreEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// Cuts the four characters of AST_ and then one operator prefix, so AST_CONST_BOOL gives
// CONST_BOOL. Kind names must have at least four characters, since remove_prefix past the end is
// undefined.
std::string KindLabel(uint16_t kind)
{
    std::string_view name = AstKindName(kind);
    name.remove_prefix(4);
    if (name.substr(0, 3) == "OP_")
        name.remove_prefix(3);
    else if (name.substr(0, 4) == "UOP_")
        name.remove_prefix(4);
    return std::string(name);
}

// Decides which nodes PrintTree may cast to AstText, so a kind listed here must always be built as
// one. AST_NONE occurs both with and without text, which is why it alone needs the dynamic_cast.
bool IsTextNode(const AstNode* node)
{
    return node->kind == AST_IDENT || node->kind == AST_NPROP || node->kind == AST_NPROP_METHOD ||
           node->kind == AST_NAMESPACE || node->kind == AST_IMPORT || node->kind == AST_GOTO ||
           node->kind == AST_LABEL || node->kind == AST_ENUM_ITEM ||
           (node->kind == AST_NONE && dynamic_cast<const AstText*>(node));
}

}  // namespace

RecordingParser::RecordingParser()
{
    // The delegates capture this, so the object must stay where it was constructed.
    parser.errorDelegate.BindLambda([this](const String& message, const SourceLocation& where) {
        errors.push_back(String::FromFormat("Error: %s at line %d near col %d in file %s", message.CStr(), where.line,
                                            where.column, where.file.CStr())
                             .CStr());
    });
    parser.warningDelegate.BindLambda([this](const String& message, const SourceLocation& where, int32_t number) {
        warnings.push_back(String::FromFormat("Warning (%d): %s at line %d near col %d in file %s", number,
                                              message.CStr(), where.line, where.column, where.file.CStr())
                               .CStr());
    });
}

AstPtr RecordingParser::Parse(const std::string& source, const char* name)
{
    MemoryStream stream = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    return parser.ParseUnit(stream, String(name), nullptr);
}

bool RecordingParser::ParseAndAppend(const std::string& source, const char* name)
{
    // The tree is handed over to the parser; afterwards it is reached through ProgramList.
    return parser.AppendProgram(Parse(source, name));
}

// All errors come before all warnings, so the order in which the two kinds arrived is not kept.
std::string RecordingParser::Messages() const
{
    std::string text;
    for (const std::string& line : errors)
        text += line + "\n";
    for (const std::string& line : warnings)
        text += line + "\n";
    return text;
}

std::string PrintTree(const AstNode* node)
{
    if (!node)
        return "null";
    std::string text;
    if (node->kind == AST_STRING_LIT) {
        text = "\"" + std::string(static_cast<const AstText*>(node)->name.CStr()) + "\"";
    } else if (node->kind == AST_CONST_INT) {
        // The stored bits are narrowed to 32 and read as signed: 0x80000000 prints as -2147483648.
        text = std::to_string(int32_t(uint32_t(node->value)));
    } else if (IsTextNode(node)) {
        const String& name = static_cast<const AstText*>(node)->name;
        text = name.IsEmpty() ? "$result" : name.CStr();
    } else {
        text = KindLabel(node->kind);
    }
    if (node->ChildCount() > 0) {
        text += "(";
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            text += (i ? ", " : "") + PrintTree(node->Child(i));
        text += ")";
    }
    return text;
}

std::string PrintChildren(const AstNode* node)
{
    std::string text;
    for (int32_t i = 0; node && i < node->ChildCount(); ++i)
        text += (i ? "; " : "") + PrintTree(node->Child(i));
    return text;
}

// A node is tested before its children, and children from left to right, so the first match in
// source order wins over deeper or later ones.
const AstNode* FindKind(const AstNode* root, uint16_t kind)
{
    if (!root)
        return nullptr;
    if (root->kind == kind)
        return root;
    for (int32_t i = 0; i < root->ChildCount(); ++i)
        if (const AstNode* found = FindKind(root->Child(i), kind))
            return found;
    return nullptr;
}

// A program without a function passes null to the outer search, which returns null in turn.
const AstNode* FirstFunctionBody(const AstNode* program)
{
    return FindKind(FindKind(program, AST_FUNC), AST_FUNC_BODY);
}

}  // namespace ScriptTest
