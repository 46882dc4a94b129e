#pragma once
// How compile errors and warnings travel: every message goes, with the source
// position it is about, to an error delegate (message, position) or a warning
// delegate (message, position, warning number 0 to 7). The parser, the
// compiler and the resolution context each begin with such a pair; the
// default receivers log the messages.
//
// The reporting calls return false so that a failing operation can return
// their result. Reports may come from job workers during symbol resolution:
// receivers must tolerate that.
//
// Warning numbers: 0 unreferenced label, ignored inline, unreachable code;
// 1 unreferenced variable; 2 lossy conversion; 3 missing override specifier;
// 4 private or protected inheritance; 5 ignored noinit; 6 a declaration that
// shadows a variable; 7 integer constant overflow.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/lex/Token.h"
#include "core/text/String.h"

class AstNode;
class SymbolScope;

using CompileErrorDelegate = Delegate<void(const String&, const SourceLocation&)>;
using CompileWarningDelegate = Delegate<void(const String&, const SourceLocation&, int32_t)>;

enum CompileWarning : int32_t {
    WarningUnreferencedLabel = 0,
    WarningUnreferencedVariable = 1,
    WarningPrecisionLoss = 2,
    WarningMissingOverride = 3,
    WarningInheritanceAccess = 4,
    WarningNoInitIgnored = 5,
    WarningShadowedVariable = 6,
    WarningConstantOverflow = 7,
};

// The default receivers: "Error: %s at line %d near col %d in file %s" and
// "Warning (%d): %s at line %d near col %d in file %s" to the log.
void FormatCompileError(const String& message, const SourceLocation& position);
void FormatCompileWarning(const String& message, const SourceLocation& position, int32_t number);

class CompileReporter {
public:
    // At the node's position, or at {0, 0, empty} without a node. printf-style.
    bool ReportError(const AstNode* node, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    bool ReportErrorAt(const SourceLocation& position, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));
    void ReportWarning(const AstNode* node, int32_t number, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));

    CompileErrorDelegate errorDelegate;
    CompileWarningDelegate warningDelegate;
};

// What the resolution operations of the tree get in place of a compiler: the
// parser's reporting and its builtin member scopes.
class ResolveContext : public CompileReporter {
public:
    ResolveContext() = default;
    ~ResolveContext();                          // deletes the retired nodes
    ResolveContext(const ResolveContext&) = delete;
    ResolveContext& operator=(const ResolveContext&) = delete;

    // A node that replaced itself in the tree: the walks in progress may
    // still hold it, so it lives until the resolution ends. Never called
    // while parallelStep is set.
    void Retire(AstNode* node) { retired.Add(node); }

    SymbolScope* stringMembers = nullptr;
    SymbolScope* arrayRefMembers = nullptr;
    SymbolScope* staticArrayMembers = nullptr;
    SymbolScope* dynamicArrayMembers = nullptr;
    uint8_t secondTry = 0;                      // 1 on a node's second attempt in one sweep
    // 1 while programs resolve side by side on the job system: a step that
    // changes a node of another program waits for the sweeps.
    uint8_t parallelStep = 0;
    Array<AstNode*> retired;
};
