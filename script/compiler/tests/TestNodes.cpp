/*
 * Gives fake syntax nodes scripted answers so that tests can watch the compiler's passes and the
 * resolver. TestNode operations go through Record, which logs the call and then answers from
 * failingPass; FoldConstants ignores that answer and uses its own counter. TestResolveNode counts
 * its attempts and compares them with the configured ones.
 */
#include "script/compiler/tests/TestNodes.h"

#include <cstring>

#include "script/compiler/CompileReporter.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmOpcodes.h"

namespace ScriptTest {

std::string PassLog::Joined() const
{
    std::string text;
    for (const std::string& call : calls)
        text += (text.empty() ? "" : " ") + call;
    return text;
}

void TestNode::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    TestNode& copy = static_cast<TestNode&>(destination);
    copy.id = id;
    // The log is shared, so a clone's calls land in the same list. The counters below are copied
    // at their current values, not as first configured.
    copy.log = log;
    copy.failingPass = failingPass;
    copy.foldsLeft = foldsLeft;
    copy.unwindsAll = unwindsAll;
    copy.logsScopeKind = logsScopeKind;
    copy.vtableWordOffset = vtableWordOffset;
    copy.vtableWordValue = vtableWordValue;
    copy.vtableCallsBeforeWrite = vtableCallsBeforeWrite;
}

bool TestNode::Record(const char* pass)
{
    if (log)
        log->calls.push_back(std::to_string(id) + ":" + pass);
    return !failingPass || std::strcmp(failingPass, pass) != 0;
}

bool TestNode::GenerateCode(ScriptCompiler& compiler)
{
    compiler.Emit(VmWord(VmOp::chkstk, id));
    if (logsScopeKind && log && compiler.scope)
        log->calls.push_back("kind:" + std::to_string(compiler.scope->kind));
    if (unwindsAll && log)
        log->calls.push_back(std::string("unwind:") + (compiler.UnwindAll() ? "1" : "0"));
    return Record("code");
}

bool TestNode::Declare(ScriptCompiler&) { return Record("declare"); }

bool TestNode::FoldConstants(ScriptCompiler&)
{
    Record("fold");
    if (foldsLeft == 0)
        return false;
    --foldsLeft;
    return true;
}

bool TestNode::ResolveTypedefs(ScriptCompiler&) { return Record("typedefs"); }
bool TestNode::BuildTypes(ScriptCompiler&) { return Record("types"); }
bool TestNode::PrepareCodegen(ScriptCompiler&) { return Record("prepare"); }

bool TestNode::BuildVirtualTables(ScriptCompiler& compiler)
{
    // The counter drops after the comparison: with vtableCallsBeforeWrite at 1, the first call
    // only lowers it to 0 and the second writes. A negative offset skips both count and write.
    if (vtableWordOffset >= 0 && vtableCallsBeforeWrite-- <= 0)
        *reinterpret_cast<int32_t*>(compiler.tables.GlobalBase() + vtableWordOffset) = vtableWordValue;
    return Record("vtables");
}

bool TestNode::GenerateGlobalInit(ScriptCompiler&) { return Record("globalinit"); }

bool TestResolveNode::Resolve(ResolveContext& context)
{
    ++attempts;
    secondTries += char('0' + context.secondTry);
    // Attempts count from 1, so a setting of 0 never matches. The fatal check wins when both
    // settings name the same attempt.
    if (attempts == fatalOnAttempt)
        return false;
    if (attempts == resolveOnAttempt)
        SetFlags(NodeResolved);
    return true;
}

String& TestResolveNode::Dump(String& out) const
{
    out = String::FromFormat("[%s] %s", AstKindName(kind), text);
    return out;
}

}  // namespace ScriptTest
