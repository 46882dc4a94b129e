#pragma once
// The records of the compiler's program tables: what the runtime, its error
// reports, listings and debugger read of a compiled program besides the code
// words and the NativeRegistry.
//
//   FunctionEntry  every generated function by name, and by code position
//                  through ScriptCompiler::functionAt
//   LineEntry      {code position, line, file}, ascending, one per change of
//                  source line
//   LocalInfo      debug modes: a local's name, type, byte offset from the
//                  slot of the function's return address (arguments positive,
//                  body locals negative) and live range [first, last)
//   GlobalDtorRing the words of $$global_dtor, added at the front so that
//                  the last registered global is destroyed first
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"
#include "core/lex/Token.h"
#include "core/text/String.h"
#include "script/compiler/DataType.h"

class AstNode;
class SymbolScope;

struct FunctionEntry {
    AstNode* node = nullptr;                   // not owned; null for generated functions
    String name;                               // the display name (function type text)
    int32_t codePosition = -1;
};

struct LineEntry {
    int32_t codePosition;
    int32_t line;
    String file;
};

// Key of a local's debug record: the scope it lives in and its offset.
struct LocalKey {
    int32_t scopeId;
    int32_t offset;
    bool operator==(const LocalKey& other) const = default;
};

template <>
struct Hasher<LocalKey> : BytewiseHasher<LocalKey> {};

struct LocalInfo {
    int32_t scopeId = -1;
    int32_t keyOffset = 0;
    String name;
    QualType type;
    int32_t offset = 0;                        // bytes from the return-address slot
    int32_t firstPosition = 0;                 // first code position where it is live
    int32_t lastPosition = -1;                 // first position where it is not; -1 while live
    bool live = false;
};

// Code generation scope stack entry.
struct ScopeStackEntry {
    SymbolScope* previous;
    int32_t frameSizeAtEntry;
    int32_t previousId;
};

// A call word of $$global_dtor whose operand is patched when the function is
// generated: the callee's position and the ring count before the word.
struct GlobalDtorCall {
    int32_t functionPosition;
    int32_t ringCount;
};

// Words added only at the front. When full, the contents are rotated so the
// first word sits at index 0, then the capacity becomes 3/2 of the count
// (count + 1 while the count is at most 1).
class GlobalDtorRing {
public:
    bool PushFront(uint32_t word);             // false without memory
    int32_t Count() const { return count_; }
    uint32_t At(int32_t i) const { return words_[(start_ + i) % words_.count]; }  // 0 = first

private:
    Array<uint32_t> words_;                    // count is the capacity of the ring
    int32_t count_ = 0;
    int32_t start_ = 0;
};
