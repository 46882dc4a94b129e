#pragma once
// ScriptCompiler: the code-generation state of one script engine and, after
// the build, the compiled program: code words, global data, constant pools,
// the function table with the natives, the type registry and the bookkeeping
// of functions, scopes and jumps.
//
// Type registry: the 27 builtin records (one per kind, builtinTypes) and
// every registered type in types, where a type's id is its index. Array,
// pointer, function-pointer and delegate types and enum-item ints are shared
// by name: registering a second record of an existing name destroys the new
// one and answers the first. Structs, classes and builtins always get a new id.
//
// Code: word 0 is halt and word 1 ret 0 (a run pushes the address of word 0
// as its return address, so the outermost ret halts); the first function
// starts at word 2. Positions 1 and 2 are jump targets.
//
// Reporting: ReportError and ReportWarning (CompileReporter) at a node's
// position through the two delegates the engine binds.
#include <cstdint>
#include <initializer_list>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/containers/IndexAllocator.h"
#include "core/lex/Token.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/CompilerRecords.h"
#include "script/compiler/DataType.h"
#include "script/compiler/NativeRegistry.h"
#include "script/vm/VmOpcodes.h"

class AstNode;
class ScriptEngine;
class SymbolScope;
class VmJitX86;

// Conversion class of a type kind: bool 0, char 1, the int-like kinds 2,
// uint 3, long 4, ulong 5, float 6, double 7, name 8, string 9, null 10,
// anything else 11 (no table conversion).
int32_t ConversionClass(int32_t kind);

class ScriptCompiler : public CompileReporter {
public:
    explicit ScriptCompiler(bool jit);
    ~ScriptCompiler();
    ScriptCompiler(const ScriptCompiler&) = delete;
    ScriptCompiler& operator=(const ScriptCompiler&) = delete;

    // Types and names.
    DataType* RegisterType(DataType* owned);            // the record to use from now on
    DataType* FindClass(const String& internedName) const;  // intern the text first (Intern)
    void AddClass(const String& internedName, DataType* type);
    String Intern(StringView text);                     // the one String of that spelling
    DataType* BuiltinType(int32_t kind) { return &builtinTypes[kind]; }
    const String& SpecialName(int32_t i) const { return i == 0 ? initName : copyName; }
    // Hands the address of that global-data offset to the engine, which
    // writes itself and its class callback into the two words before it.
    void BindClassVtable(int32_t offset);

    // Emitter: every word goes through Emit, which may fuse it with the last
    // one or two words (script/compiler/CodeEmitter.cpp); never across a jump
    // target. Jumps: EmitJumpTo for a known target, EmitForwardJump and
    // ResolveJump for the code end; the resolvers answer false when a
    // distance does not fit 24 bits.
    void Emit(uint32_t word);
    bool EmitJumpTo(VmOp opcode, int32_t target);      // false, nothing emitted, when too far
    int32_t EmitForwardJump(uint32_t word);             // the label identifier
    bool ResolveJump(int32_t label);                    // lands on the code end; frees the label
    bool ResolveJumpList(Array<int32_t>& labels);       // last position first; empties the list
    bool ResolvePendingJumps() { return ResolveJumpList(pendingJumps); }
    void AddPendingJump(int32_t label) { pendingJumps.Add(label); }
    void MarkLabel(bool quiet);                         // the code end is a jump target
    int32_t CodeSize() const { return code.count; }

    // Constants and memory access. An operand that does not fit 24 bits
    // takes a pool entry (push constants) or the global's address (global
    // accesses); any other word with such an operand is a compile error at
    // the current line. A call whose distance does not fit fails (false).
    uint32_t IntOperand(int32_t value);                 // push_iconst v or pushc_iconst (pool index)
    void EmitPushInt(int32_t value);
    void EmitPushFloat(float value);
    void EmitPushDouble(double value);
    void EmitPushLong(int64_t value);
    void EmitPushULong(uint64_t value);
    void EmitPushName(Name value);
    void EmitBuiltin(int32_t builtin);                  // bcall of a builtin (VmBuiltin)
    bool EmitNativeCall(VmOp op, StringView native);    // ncall or nmcall of a registered native
    bool EmitWithOperand(uint32_t word, int32_t value); // [EmitGlobalAccess]
    bool EmitGlobalAccess(uint32_t word, int32_t offset) { return EmitWithOperand(word, offset); }
    void EmitGlobalAddress(int32_t offset);             // gloadadr, split beyond 24 bits
    bool EmitCall(int32_t functionPosition);
    void EmitAddRef(const QualType& type);
    bool EmitConstructLocal(const QualType& type);      // the value on top of the stack
    bool EmitConstructGlobal(const QualType& type, int32_t offset);
    bool EmitDestroyLocal(const DataType* type, int32_t byteOffset);  // byteOffset from the top
    void EmitDeleteLocalString(int32_t slot);
    bool EmitArrayRefToDynamic(const QualType& target);
    void EmitProfileEnter(const String& functionName);
    void EmitProfileExit();

    // Frames and scopes (script/compiler/FrameScopes.cpp has the model: the
    // type stack's bytes d = frameOffset; a local scope's frameSize is its
    // frame including temporaries; a variable ending at frame offset e is
    // at slot (frameSize - e) / 4 = SlotOfLocal(e)).
    void AllocLocal(const QualType& type);              // a value just pushed: onto the type stack
    int32_t LocalCount() const { return localTypes.count; }
    int32_t SlotOfLocal(int32_t frameEnd) const;
    bool PopLocal(bool noCode);                         // destroys it unless noCode; emits no pop
    bool ExitScope(int32_t level);                      // destroys and pops down to level [DiscardTo]
    int32_t PushScope(SymbolScope* entered);            // [EnterScope]
    bool PopScope(bool noCode);                         // [ExitScope]
    SymbolScope* UnwindForJump(bool continueOnly);      // the loop or switch reached, or null
    bool UnwindToScope(SymbolScope* target);
    bool UnwindForReturn(bool allowShort);              // true: the caller may emit ret 0
    bool UnwindAll();                                   // [UnwindForStateBreak] ends with ret
    void RecordLocal(const QualType& type, int32_t frameEnd, const String& localName);  // [AddVariableInfo]
    void ResetStackDepth() { stackDepth = 0; }          // [ClearFrameBase]
    void SyncStackDepth();                              // [SetFrameBase] at function entry
    void ResetScopeSerial();                            // [SetStateFrameBase]
    int32_t NextScopeSerial();                          // [NextLatentLabel] -1 once the scope holds locals
    void ResetReachable(int32_t first, int32_t end);
    void MarkReachable(int32_t position);
    bool IsReachable(int32_t position) const;
    void AddStateAnchor(int32_t delta) { stateAnchors.Add(code.count + delta); }  // [AddReturnPoint]

    // Conversions of the value on top of the stack (its type: the newest
    // type-stack entry), with "cannot convert from %s to %s" at the node and,
    // when warn is set (implicit conversions), warning 2 for a lossy one.
    bool ConvertValue(AstNode* node, const QualType& from, DataType* to, bool warn);
    // The value on top of the stack into a global ("unsupported type for
    // global copy" for kinds without a store).
    bool GenerateGlobalStore(AstNode* node, const DataType* type, int32_t offset);  // [GenerateGlobalCopy]
    DataType* CommonType(DataType* a, DataType* b);     // the builtin record of PromoteKinds

    // Function table and finishing.
    void BeginFunction(const String& functionName, AstNode* node, const String& displayName);  // [DefineEntry]
    void AddLineInfo(const SourceLocation& position);
    void AddVtableRange(int32_t offset, int32_t count);
    bool AddGlobalDestroy(const DataType* type, int32_t offset);   // false without destructor
    bool AddGlobalDtorCall(int32_t functionPosition);   // [RegisterExitFunction]
    void GenerateGlobalDtor();
    bool IsComplete() { return IncompleteVtableEntries() == 0; }
    int32_t IncompleteVtableEntries();                  // vtable entries still negative
    void ThreadJumps();                                 // then $$global_dtor
    void RebaseVtables();                               // entry p -> address of code word p
    // JIT: entry (address of a code word) -> nativeBase + nativeOffsets[word].
    void RemapVtables(const int32_t* nativeOffsets, uint32_t nativeBase);  // [PublishCodeAddresses]
    bool IsInSwitchTable(int32_t position) const;       // [IsDataWord]
    bool IsCodeAddress(uint32_t address) const;
    bool SetBreakpoint(int32_t position, bool set);     // false without opcode copy or outside the code

    // The program tables come first so that they are destroyed last: the
    // rest of the compiler's state goes before the tables it was built
    // over (the delegates sit in the base and outlive both).
    NativeRegistry tables;
    HashMap<String, FunctionEntry> functions;           // every generated function by name
    HashMap<int32_t, int32_t> functionAt;               // code position -> index in functions
    Array<uint32_t> code;                               // instruction words
    Array<uint8_t> opcodeCopy;                          // debug modes: the opcode byte of every word
    Array<int32_t> jumpTargets;                         // ascending
    Array<int32_t> switchTables;                        // pairs {first, end}, ascending
    Array<int32_t> stateAnchors;                        // positions for the latent-code checks
    Array<int32_t> loopHeads;                           // JIT mode; ended by the code size
    Array<LineEntry> lineTable;
    GlobalDtorRing globalDtorWords;
    Array<DataType*> types;                             // owned
    HashMap<String, DataType*> typesByName;
    HashMap<const char*, DataType*> classes;            // by the text address of the interned name
    HashSet<String> names;                              // interned texts
    DataType builtinTypes[DataType::KindCount];
    // The compile-time type stack: one entry per value the code has pushed
    // and not yet consumed, mirroring the VM stack word for word.
    Array<QualType> localTypes;
    Array<int32_t> localOffsets;                        // frameOffset before each entry
    int32_t frameOffset = 0;                            // bytes on the type stack
    int32_t dataOffset = 0;
    int32_t lastForwardJump = -1;
    SymbolScope* scope = nullptr;                       // current code-generation scope
    int32_t scopeId = -1;
    int32_t scopeCounter = 0;
    int32_t globalCtorPos = -1;
    int32_t globalDtorPos = -1;
    HashMap<String, AstNode*> namedNodes;
    HashMap<LocalKey, LocalInfo> localDebugInfo;        // debug modes (not JIT)
    Array<LocalKey> liveLocalKeys;                      // records of localDebugInfo still live
    VmJitX86* jit = nullptr;
    int32_t pointerHelpers[4] = {-1, -1, -1, -1};       // strong dtor, strong vdtor, weak dtor, weak vdtor
    String initName;                                    // "__init"
    String copyName;                                    // "__copy"
    ScriptEngine* engine = nullptr;
    Delegate<void(uint8_t* vtableAddress)> bindVtableHeader;  // bound by the engine
    IndexAllocator labelIds;
    Array<int32_t> labelPositions;                      // by label identifier: the jump's position
    Array<int32_t> pendingJumps;                        // label identifiers
    Array<int32_t> vtableRanges;                        // pairs {global-data offset, entry count}
    Array<GlobalDtorCall> globalDtorCalls;
    Array<ScopeStackEntry> scopeStack;
    int32_t stackDepth = 0;                             // frame size at function entry (debug offsets)
    int32_t labelBarrier = 0;                           // position of the latest jump target
    int32_t lastLabel = 0;                              // position of the latest resolved label
    uint8_t release = 0;                                // engine modes 0 and 1
    uint8_t jitMode = 0;                                // engine mode 0
    uint8_t profiling = 0;
    uint8_t inlineEnabled = 1;
    int32_t inlineDepth = 0;                            // non-zero while an inline body is generated
    // Above zero while an operator expression generates code; its operator
    // nodes remember their types for operatorPass, which the outermost
    // operator advances (script/compiler/BinaryOperatorCode.cpp).
    int32_t operatorNesting = 0;
    uint32_t operatorPass = 0;
    int32_t scopeSerial = 0;
    int32_t scopeSerialFrame = 0;
    int32_t unwindDepth = 0;
    Array<uint32_t> reachable;                          // bit set over [reachableBase, +reachableCount)
    int32_t reachableCount = 0;
    int32_t reachableBase = 0;
    Array<String> profileNames;
    SourceLocation linePosition{0, 0, String()};       // the latest AddLineInfo: where emit errors go
    uint8_t fusion = 1;                                 // 0: Emit appends every word as it comes
    // Sticky: a word could not be stored or an operand did not fit; the
    // build fails (GenerateCode).
    uint8_t codeFailed = 0;

private:
    void RegisterBuiltinTypes();
    void DropJumpToNextWord();
    void InvertBranchOverJump();
    bool DestroyTopValue(const QualType& type);
    bool GenerateArmedDeferred(SymbolScope* owner, bool skipMarked);
    bool ReleaseFrame(SymbolScope* owner, int32_t frameSizeAtEntry);
    void CloseLocalRecords(int32_t closedScopeId);
    SymbolScope* ScopeAt(int32_t stackIndex) const;
    bool UnwindScope(int32_t stackIndex, bool skipMarked);
    bool GenerateDeferredWhileUnwinding(int32_t stackIndex, bool skipMarked);
    int32_t* VtableEntry(int32_t range, int32_t entry);
    void RetypeTop(DataType* to);
    bool ReportConversionError(AstNode* node, const DataType* from, const DataType* to);
    int32_t ConvertScalar(AstNode* node, const QualType& from, DataType* to, bool warn);
    bool ConvertPointerToBool(DataType* source);
    bool ConvertPointer(DataType* source, DataType* to);
    bool PushGlobalDtorWords(std::initializer_list<uint32_t> words);
    bool PushGlobalAddressFront(int32_t offset);
    int32_t FollowJumpChain(int32_t target, VmOp opcode) const;
};
