#pragma once
// Test support of the compiler's back end: a stand-in for the script
// engine's part in a build, and a listing of code words.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/compiler/ScriptCompiler.h"

namespace ScriptTest {

// The engine's construction as far as the compiler sees it: mode 0 sets
// jitMode, modes 0 and 1 release; the 128 builtins (handlers that do
// nothing) under their names and numbers, then the intrinsic natives
// "__da_fromaref", "__da_reset" and "__da_assign". Messages are recorded as
// "line:column: text" (warnings "wN line:column: text").
class TestEngine {
public:
    explicit TestEngine(int32_t mode = 2);

    ScriptCompiler& Compiler() { return *compiler; }
    std::string Messages() const;                   // errors, then warnings, one per line

    std::unique_ptr<ScriptCompiler> compiler;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// One word: its opcode name and operand; fused fields as a:, b:, c:; a
// bcall names its builtin in quotes, ncall and nmcall their native.
std::string ListWord(const ScriptCompiler& compiler, uint32_t word);
// Words [first, end) (end -1: the code end), separated by "; ".
std::string ListCode(const ScriptCompiler& compiler, int32_t first, int32_t end = -1);

// Words fed to Emit; kLabel calls MarkLabel(false) instead.
inline constexpr uint32_t kLabel = 0xffffffffu;
void EmitAll(ScriptCompiler& compiler, const std::vector<uint32_t>& words);

}  // namespace ScriptTest
