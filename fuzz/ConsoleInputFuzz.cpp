// Arbitrary bytes as what a player types into the in-game console: a byte
// below 0x80 is a typed character (return submits the line: a built-in
// command, a variable read or a variable set from the typed value; tab
// completes), a byte from 0x80 to 0xEF a press of one of the editor's keys
// (history, caret, scroll), and a byte from 0xF0 a new screen size, after
// which the drawing layout is built. After every event the editor keeps its
// bounds: the caret within the line, the history and the scroll-back within
// their sizes, and a layout of the rows the panel holds. Each input starts
// on a fresh console.
//
// Seeds: fuzz/seeds/ConsoleInputFuzz/ holds typed lines of each kind
// (commands, variables read and set, completion, history and scrolling).
// fuzz-libraries: engine_runtime
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "app/input/KeyCodes.h"
#include "core/system/Core.h"
#include "engine/runtime/Console.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kEditorKeys[] = {Key::kUp, Key::kDown, Key::kLeft, Key::kRight, Key::kPageUp, Key::kPageDown};
constexpr uint8_t kFirstKeyByte = 0x80;
constexpr uint8_t kFirstSizeByte = 0xF0;

void CheckConsoleInputFuzz(Console& console)
{
    FuzzCheck(console.caret >= 0 && console.caret <= console.line.Length());
    FuzzCheck(console.history.count <= Console::kMaxHistory);
    FuzzCheck(console.historyCursor >= 0 && console.historyCursor <= console.history.count);
    FuzzCheck(console.scrollback.Count() <= Console::kMaxLines);
}

void CheckLayoutConsoleInputFuzz(Console& console)
{
    const Console::Layout layout = console.BuildLayout();
    const int32_t rows = layout.panelHeight > 0 ? (layout.panelHeight - 1) / Console::kRowHeight : 0;
    // The marker, at most one line per row, and the input line last.
    FuzzCheck(layout.texts.count >= 1 && layout.texts.count <= rows + 2);
    FuzzCheck(layout.texts.Last().text == console.line + "_");
}

void TypeConsoleInputFuzz(const uint8_t* data, size_t size)
{
    Console* console = Console::Create();
    FuzzCheck(console != nullptr);
    console->visibility = console->targetVisibility = 1.0f;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte < kFirstKeyByte) {
            console->OnChar(byte);
        } else if (byte < kFirstSizeByte) {
            const int32_t key = kEditorKeys[(byte - kFirstKeyByte) % int32_t(std::size(kEditorKeys))];
            console->OnKey(key, (byte & 0x40) == 0);
        } else {
            // Up to 2048 pixels a side, so that the text scale changes too.
            const int32_t side = 1 << (byte - kFirstSizeByte) % 12;
            console->SetSize(side, 2 * side);
            CheckLayoutConsoleInputFuzz(*console);
        }
        CheckConsoleInputFuzz(*console);
    }
    CheckLayoutConsoleInputFuzz(*console);
    Console::Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 12))
        return 0;
    TypeConsoleInputFuzz(data, size);
    return 0;
}
