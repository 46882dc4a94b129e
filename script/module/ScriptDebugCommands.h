#pragma once
// The script debugger's commands: one message of a client carried out
// against the module's engine and contexts. A command that uses the engine
// runs under the module's engineLock: one that comes during a reload waits
// for it and then runs against the new engine.
//
// A message is text whose first line is the command word. Commands with
// arguments are recognised by the word and "\n" at the start, then split at
// "\n" with empty parts dropped; those without must equal the word exactly.
// Any other text, a command with too few arguments, a number argument that
// is not whole decimal text within int range, and a context description that
// matches no context do nothing (except "getcallstack", which then answers
// its first line alone).
//
//   command                      arguments             reply
//   "reload_shaders"             -                     -  (r_reload_shaders := 1)
//   "query_file"                 path                  "file\n<path>\n<content>" to all
//   "get_project_folder"         -                     "project_folder\n<current dir>" to all
//   "goto_definition"            file, column, line    "goto_definition\n<file>\n<line>\n<column>" to all
//   "reload_scripts"             -                     -  (only when a variable "reload_scripts" exists)
//   "getcontexts"                -                     "getcontexts\n" + "<context>\n" each
//   "getinternalscript"          -                     "internalscript\n<prelude>"
//   "disassemble"                -                     "disassembly\n" + "<word>\n" each
//   "toggle_breakpoint"          file, line            -
//   "continue_context"           context               -
//   "getcallstack"               context               "getcallstack\n" + "<line>\n" each while paused
//   "break_all", "resume_all"    -                     -
//   "delete_all_breakpoints"     -                     -
//   "getfiles"                   -                     "getfiles\n" + "<file>\n" each, byte-wise sorted
//   "step_over", "step_into", "step_out"   context     -
// Replies without "to all" go to the client that asked.
//
// "query_file" answers only for a relative, normalised path without ".."
// (IsProjectPath), read through the virtual file system, of at most
// kMaxFileSize bytes: the debugger may read the game's own files, nothing
// else the process can open. Replies are built by appending, so a long file
// or listing goes out whole.
#include <cstdint>

#include "core/text/String.h"
#include "core/text/StringView.h"

class ScriptModule;

// Where a command's replies go.
class ScriptDebugReplies {
public:
    virtual void ToRequester(StringView text) = 0;
    virtual void ToAll(StringView text) = 0;

protected:
    ~ScriptDebugReplies() = default;
};

namespace ScriptDebugCommands {

constexpr int32_t kMaxFileSize = 8 * 1024 * 1024;    // bytes of a file "query_file" sends

void Execute(ScriptModule& module, const String& message, ScriptDebugReplies& replies);

// Optional '-', then decimal digits only, within int32 range.
bool ParseNumber(const String& text, int32_t& value);
// Relative, already normalised, with no empty, "." or ".." component.
bool IsProjectPath(const String& path);

}  // namespace ScriptDebugCommands
