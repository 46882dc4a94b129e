// The engine's build half: compiling sources into the program (the prelude
// first), the build with its flags, the copy of the resolved tree, and the
// program view published once the code is final.
#include "core/containers/HashMap.h"
#include "core/system/Log.h"
#include "core/io/MemoryStream.h"
#include "core/io/VfsFile.h"
#include "script/compiler/AstWalks.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/ScriptPrelude.h"

namespace {

constexpr uint32_t kScriptEngineOpenForReading = 1;
constexpr uint32_t kScriptEngineShareAll = 7;

// A clone whose resolved links point into itself: the source tree and the
// clone are walked side by side (children sit at the same positions) to map
// every source node to its copy, then each link into the source tree is
// moved to the copy. Links that leave the tree (shared type nodes, the
// parser's member aliases) stay as they are. Iterative, since long operator
// chains nest as deep as they are long.
AstPtr CloneResolvedTree(const AstNode* root)
{
    AstPtr clone(root->Clone());
    if (!clone)
        return nullptr;
    HashMap<const AstNode*, AstNode*> copies;
    Array<std::pair<const AstNode*, AstNode*>> pending;
    Array<AstNode*> cloned;
    pending.Add({root, clone.get()});
    while (!pending.IsEmpty()) {
        auto [source, copy] = pending.Last();
        pending.Resize(pending.count - 1);
        copies.FindOrAdd(source).Value() = copy;
        cloned.Add(copy);
        const int32_t count = source->ChildCount() < copy->ChildCount() ? source->ChildCount() : copy->ChildCount();
        for (int32_t i = 0; i < count; ++i)
            if (source->Child(i) && copy->Child(i))
                pending.Add({source->Child(i), copy->Child(i)});
    }
    for (AstNode* node : cloned) {
        if (!node->target)
            continue;
        if (AstNode** copy = copies.FindValue(node->target))
            node->target = *copy;
    }
    return clone;
}

}  // namespace

// The two generated lines, then the stored text, parsed as "*internal".
void ScriptEngine::CompilePrelude()
{
    const char* flag = compiler->release ? "false" : "true";
    prelude = String::FromFormat("constexpr bool DEBUG = %s;\nconstexpr bool OS_WINDOWS=%s;\n", flag, "true");
    prelude.Append(kScriptPreludeText, kScriptPreludeText + kScriptPreludeLength);
    MemoryStream stream = MemoryStream::FromBuffer(prelude.CStr(), prelude.Length());
    CompileStream(stream, String(kPreludeUnitName));
}

bool ScriptEngine::CompileFile(const String& path)
{
    VfsFile file(path, kScriptEngineOpenForReading, kScriptEngineShareAll);
    const bool compiled = CompileStream(file, path);
    file.Close();
    return compiled;
}

bool ScriptEngine::CompileStream(Stream& source, const String& unitName)
{
    if (!parser)
        return false;
    return parser->AppendProgram(parser->ParseUnit(source, unitName, nullptr));
}

bool ScriptEngine::Build(int32_t flags)
{
    if (!parser)
        return false;
    astClone.reset();
    if (!parser->ResolveSymbols(false))
        return false;
    if (flags & kBuildKeepAst) {
        astClone = CloneResolvedTree(parser->ProgramList());
        if (!astClone)
            return false;
    }
    if (!(flags & kBuildResolveOnly)) {
        if (!parser->GenerateCode(*compiler))
            return false;
        // The translation places its constants in global data, which must
        // not move afterwards: the program view is published after it.
        if (jit && !jit->Compile(*compiler)) {
            LogLine::Printf("Script build: the JIT could not translate the program");
            return false;
        }
        if (mode == kModeDebug || mode == kModeDebugCodeFastLoop) {
            ScriptCompiler& c = *compiler;
            c.opcodeCopy.Resize(c.code.count);
            for (int32_t i = 0; i < c.code.count; ++i)
                c.opcodeCopy[i] = uint8_t(c.code[i]);
        }
        PublishProgram();
    }
    if (!(flags & kBuildKeepParser))
        parser.reset();
    return true;
}

AstNode* ScriptEngine::GetAst() const
{
    if (astClone)
        return astClone.get();
    return parser ? parser->ProgramList() : nullptr;
}

void ScriptEngine::PublishProgram()
{
    ScriptCompiler& c = *compiler;
    NativeRegistry& tables = c.tables;
    program.code = c.code.items;
    program.codeCount = c.code.count;
    program.opcodeCopy = c.opcodeCopy.IsEmpty() ? nullptr : c.opcodeCopy.items;
    program.intConstants = tables.intPool.items;
    program.floatConstants = tables.floatPool.items;
    program.doubleConstants = tables.doublePool.items;
    program.globalData = tables.GlobalBase();
    program.stringConstants = tables.stringPool.items;
    program.stringConstantCount = tables.stringPool.count;
    program.stringGlobals = &tables.stringGlobals;
    const FunctionEntry* ctor = c.functions.FindValue(String("$$global_ctor"));
    const FunctionEntry* dtor = c.functions.FindValue(String("$$global_dtor"));
    program.globalCtor = ctor ? ctor->codePosition : -1;
    program.globalDtor = dtor ? dtor->codePosition : -1;
    PublishNatives();
    PublishProgramInfo();
    // Contexts made before the build read the tables through their stacks.
    MutexLock guard(contextLock);
    for (ScriptContext* context : contexts)
        context->runner.SetProgram(&program);
}

namespace {

void ScriptEnginePrintValue(StringBuilder& out, const DataType* type, const void* value, int32_t limit,
                            const ScriptCompiler* compiler)
{
    type->FormatValue(out, value, limit, compiler);
}

}  // namespace

void ScriptEngine::PublishProgramInfo()
{
    const ScriptCompiler& c = *compiler;
    programInfo.Clear();
    for (const auto& entry : c.functions)
        programInfo.AddFunction(entry.key, entry.value.name, entry.value.codePosition);
    for (const LineEntry& line : c.lineTable)
        programInfo.AddLine(line.codePosition, line.line, line.file);
    for (const auto& entry : c.localDebugInfo) {
        const LocalInfo& local = entry.value;
        const int32_t end = local.lastPosition < 0 ? c.code.count : local.lastPosition;
        programInfo.AddLocal(VmLocalRecord{local.name, local.type, local.offset, local.firstPosition, end});
    }
    for (int32_t target : c.jumpTargets)
        programInfo.AddLabel(target);
    for (int32_t i = 0; i + 1 < c.switchTables.count; i += 2)
        programInfo.AddSwitchTable(c.switchTables[i], c.switchTables[i + 1]);
    for (const DataType* type : c.types)
        if (type && type->kind == DataType::KindClass)
            programInfo.AddClass(type);
    for (const auto& entry : c.tables.globalsByName)
        programInfo.AddGlobal(entry.key, entry.value);
    programInfo.printValue = ScriptEnginePrintValue;
}
