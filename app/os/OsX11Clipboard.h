#pragma once
// X11Clipboard: the CLIPBOARD selection in UTF8_STRING for one window.
//
// Owning: the pump passes SelectionRequest, SelectionClear and PropertyNotify
// events here; TARGETS and UTF8_STRING are answered, a text longer than one
// chunk through the INCR protocol (the size first, then one chunk each time
// the requestor deletes the property, an empty chunk at the end). Up to
// kMaxTransfers such transfers run at once; a newer one ends the oldest.
//
// Reading another owner's text waits at most kWaitMs for each answer or
// chunk, leaving every other event in the queue for the pump; INCR texts are
// gathered by ClipboardChunks (refused past its limit).
#include <X11/Xlib.h>

#include "core/containers/Array.h"
#include "core/text/String.h"

class X11Clipboard {
public:
    static constexpr int32_t kWaitMs = 1000;
    static constexpr int32_t kMaxTransfers = 8;

    X11Clipboard(::Display* display, ::Window window);
    ~X11Clipboard();

    bool SetText(const String& text);                // false when the selection was refused
    String GetText();
    bool Handle(const XEvent& event);                // true when the event was the clipboard's
    int32_t ChunkBytes() const { return chunkBytes_; }

private:
    struct Transfer {
        ::Window requestor;
        ::Atom property;
        String text;
        int32_t offset;
    };

    void AnswerRequest(const XSelectionRequestEvent& request);
    bool StartTransfer(::Window requestor, ::Atom property);
    void ContinueTransfer(const XPropertyEvent& event);
    void EndTransfer(int32_t index);
    bool WaitForEvent(int type, ::Atom property, XEvent& event);
    String ReadIncremental();

    ::Display* display_;
    ::Window window_;
    ::Atom clipboard_;
    ::Atom utf8String_;
    ::Atom targets_;
    ::Atom incr_;
    ::Atom property_;
    int32_t chunkBytes_;
    String text_;
    bool owned_ = false;
    Array<Transfer> transfers_;
};
