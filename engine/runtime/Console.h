#pragma once
// Console: the in-game console, a drop-down panel over the game. It shows
// every log line of the process (it is a log callback, so any thread may
// print to it), edits one line with history and tab completion over the
// console variables, runs a few built-in commands and reads and sets console
// variables by name. One process-wide instance exists from before the
// Runtime's start-up, which hands it the drawing targets, resizes it, routes
// input to it while it is open, ticks it and draws it.
//
// Concurrency: Print runs on any logging thread (under the log's mutex, then
// `lock`); GetLines, Clear, the scroll keys and Render's layout take `lock`
// on the main thread, and Render draws without it (drawing may log). The
// line editor, the history and the sizes are main-thread state without a
// lock; AddLine takes none either and suits only places where no other
// thread prints.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/RingQueue.h"
#include "core/system/Log.h"
#include "core/text/String.h"
#include "core/threads/Mutex.h"
#include "engine/runtime/OverlayTargets.h"
#include "image/Color.h"

class Console {
public:
    static constexpr int32_t kMaxLines = 10000;      // scroll-back kept
    static constexpr int32_t kMaxHistory = 100;      // submitted lines kept
    static constexpr int32_t kRowHeight = 16;        // pixels at text scale 1
    static constexpr int32_t kMarkerLength = 59;     // "^" shown while scrolled up
    static constexpr float kSlideSpeed = 4.0f;       // visibility per second: a full slide takes 0.25 s

    // One text Render draws, at a pen position with a uniform scale.
    struct TextRow {
        String text;
        float x = 0.0f;
        float y = 0.0f;
        float scale = 1.0f;
    };
    // What Render draws: the panel from (0, 0) to (width, panelHeight), then
    // the texts in order (the marker when scrolled up, the scroll-back lines
    // from the newest shown upwards, the input line with its "_" last).
    struct Layout {
        int32_t panelHeight = 0;
        Image::Color panelColor{16, 16, 64, 0};
        Image::Color textColor{255, 255, 255, 0};
        Array<TextRow> texts;
    };

    // The singleton: Create constructs, registers with the log, then
    // publishes (null when the allocation fails; the existing one when there
    // is one); Destroy undoes that in reverse order.
    static Console* Create();
    static void Destroy();
    static Console* Get() { return instance_; }

    void SetDevice(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program);
    // textScale: 1 when the smaller side is below 1024 pixels, else that side / 1024 (whole numbers).
    void SetSize(int32_t width, int32_t height);

    // Scroll-back (ConsoleLines.cpp).
    void Print(const String& text);                  // split at CR and LF, empty parts kept
    void AddLine(const String& text);                // one line as is, without the lock
    Array<String> GetLines();                        // a copy, oldest first
    void Clear();                                    // scroll-back emptied; scroll and caret 0

    // Sliding in and out.
    void Toggle();                                   // aims at hidden while any part shows, else at open
    void Tick(float realSeconds);

    // The line editor (ConsoleEditor.cpp); key codes are the shell's.
    void OnChar(int32_t character);
    void OnKey(int32_t key, bool down);
    void SubmitLine(bool addToHistory);              // the line emptied, pushed first with the flag
    void PushHistory();
    void StepHistory(int32_t step);                  // clamped to the history; loads the entry

    // Built-in commands (ConsoleCommands.cpp); false when tokens name none.
    bool RunCommand(const Array<String>& tokens);

    // Drawing (ConsoleRender.cpp).
    void Render();                                   // nothing while hidden
    Layout BuildLayout();                            // what Render draws now, under the lock

    // The members, in order.
    Mutex lock{true};                                // scrollback, scroll and drawing
    String line;                                     // the text being edited
    RingQueue<String> scrollback;                    // printed lines, oldest first
    Array<String> history;                           // submitted lines, oldest first
    int32_t historyCursor = 0;
    int32_t scroll = 0;                              // the line drawn in the first line row
    int32_t caret = 0;
    float visibility = 0.0f;                         // 0 hidden .. 1 open
    float targetVisibility = 0.0f;                   // 0 or 1
    int32_t width = 0;
    int32_t height = 0;
    float textScale = 1.0f;
    OverlayTargets targets;                          // drawn with; none owned
    LogCallback printDelegate;                       // Print on this console

private:
    Console();
    ~Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void PushLine(const String& text);               // caller holds lock or is alone
    void SubmitTokens(const Array<String>& tokens);
    void CompleteLine();
    void SpawnActor(const String& className);
    Layout BuildLayoutLocked() const;

    static inline Console* instance_ = nullptr;
};
