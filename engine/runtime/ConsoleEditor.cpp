// Console: the line editor, its history and tab completion, and reading
// and setting console variables by name.
#include <algorithm>

#include "app/input/KeyCodes.h"
#include "core/containers/Sort.h"
#include "core/io/MemoryStream.h"
#include "core/lex/Lexer.h"
#include "core/system/CVar.h"
#include "engine/runtime/Console.h"

namespace {

// Typed characters (the keys have their own codes).
constexpr int32_t kBackquote = 96;
constexpr int32_t kTilde = 126;
constexpr int32_t kBackspace = 8;
constexpr int32_t kTab = 9;
constexpr int32_t kReturn = 13;

// Byte order, a name before every longer name it starts.
void SortCVarsByName(Array<CVar*>& variables)
{
    // QuickSort takes inclusive bounds, so an empty array would pass -1 as its last index.
    if (variables.count > 1)
        QuickSort(variables.items, 0, variables.count - 1,
                  [](const CVar* a, const CVar* b) { return a->GetNameString() < b->GetNameString(); });
}

// A hidden variable counts as absent, so asking for one gives the same "Unknown variable" message
// as a misspelt name.
CVar* FindVisibleCVar(const String& name)
{
    CVar* variable = CVar::Find(name);
    return variable && !(variable->GetFlags() & CVar::FlagHidden) ? variable : nullptr;
}

// Token 0 is the variable's name and is left out: {"size", "1", "2"} gives "1 2", and a name alone
// gives an empty text.
String JoinValueTokens(const Array<String>& tokens)
{
    String text;
    for (int32_t i = 1; i < tokens.count; ++i) {
        if (i > 1)
            text += " ";
        text += tokens[i];
    }
    return text;
}

}  // namespace

void Console::OnChar(int32_t character)
{
    // Backquote and tilde never enter the line. The range test keeps out zero, which would end the
    // C string early, and codes that do not fit a plain ASCII char.
    if (character == kBackquote || character == kTilde || character < 1 || character > 127)
        return;
    switch (character) {
    case kBackspace:
        line.Erase(caret - 1, 1);
        caret = std::max(caret - 1, 0);
        break;
    case kTab:
        CompleteLine();
        break;
    case kReturn:
        SubmitTokens(line.Split(" =", false));
        break;
    default: {
        const char byte = char(character);
        line.Append(&byte, &byte + 1);
        ++caret;
    }
    }
}

void Console::OnKey(int32_t key, bool down)
{
    if (!down)
        return;
    switch (key) {
    case Key::kUp:
        StepHistory(-1);
        break;
    case Key::kDown:
        StepHistory(1);
        break;
    case Key::kLeft:
        caret = std::max(caret - 1, 0);
        break;
    case Key::kRight:
        caret = std::min(caret + 1, line.Length());
        break;
    case Key::kPageUp: {
        // Print moves scroll under this same lock whenever a line arrives, possibly from another
        // thread.
        MutexLock locked(lock);
        scroll = std::max(scroll - 1, 0);
        break;
    }
    case Key::kPageDown: {
        MutexLock locked(lock);
        // Stops at the last line: with 10 lines, 9 stays 9. With no lines the result is -1, which
        // PushLine still takes as a view at the end, so the first line moves it to 0.
        scroll = std::min(std::max(scroll, -1) + 1, scrollback.Count() - 1);
        break;
    }
    default:
        break;
    }
}

void Console::SubmitLine(bool addToHistory)
{
    // The history copies the line, so this has to come before the line is emptied.
    if (addToHistory)
        PushHistory();
    line = String();
    caret = 0;
}

void Console::PushHistory()
{
    history.Add(line);
    // One past the newest entry, so the next step up shows the line just entered. Dropping the
    // oldest entry shifts all indices down by one, and the cursor follows.
    historyCursor = history.count;
    if (history.count > kMaxHistory) {
        history.RemoveAt(0);
        --historyCursor;
    }
}

void Console::StepHistory(int32_t step)
{
    // With 3 entries and the cursor at 3, up and down both give 2. With an empty history the clamp
    // gives 0, which the test below rejects, and the typed line stays.
    historyCursor = std::max(std::min(historyCursor + step, history.count - 1), 0);
    if (historyCursor < history.count) {
        line = history[historyCursor];
        caret = line.Length();
    }
}

void Console::CompleteLine()
{
    Array<CVar*> candidates = CVar::FindByPrefix(line);
    // A single match replaces the typed prefix; several are listed in name order and the line is
    // left for more typing.
    if (candidates.count == 1) {
        const String& name = candidates[0]->GetNameString();
        if (!line.StartsWith(name)) {
            line = name;
            caret = line.Length();
        }
        return;
    }
    SortCVarsByName(candidates);
    for (const CVar* candidate : candidates)
        Print(String::FromFormat("    %s", candidate->GetNameString().CStr()));
}

void Console::SubmitTokens(const Array<String>& tokens)
{
    if (tokens.IsEmpty())
        return;
    // SubmitLine empties the line, but the parse error at the end still has to quote it.
    const String submitted = line;
    SubmitLine(true);
    // Commands are tried first, so a variable with the same name as a command that runs cannot be
    // reached from here.
    if (RunCommand(tokens))
        return;
    CVar* variable = FindVisibleCVar(tokens[0]);
    if (!variable) {
        Print(String::FromFormat("Unknown variable: `%s'", tokens[0].CStr()));
        return;
    }
    if (tokens.count == 1) {
        Print(String::FromFormat("%s = %s, default %s", variable->GetNameString().CStr(),
                                 variable->ToString(false).CStr(), variable->ToString(true).CStr()));
        return;
    }
    const String value = JoinValueTokens(tokens);
    MemoryStream stream = MemoryStream::FromCString(value.CStr());
    Lexer lexer(Lexer::ModeCommand);
    lexer.Open(stream, String("console"));
    if (!variable->Parse(lexer))
        Print(String::FromFormat("failed to parse `%s'", submitted.CStr()));
}
