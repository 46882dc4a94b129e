/*
 * Serves the clipboard to other programs and reads it from them. As owner, Handle passes requests
 * to AnswerRequest, which writes short texts at once and starts a Transfer for long ones, and each
 * later property deletion moves its transfer on. As reader, GetText has the owner write into
 * property_ on window_, then waits for the answer and, for long texts, for each piece. owned_
 * tells which side applies.
 */
#include "app/os/OsX11Clipboard.h"

#include <X11/Xatom.h>
#include <ctime>

#include "app/application/ClipboardChunks.h"
#include "app/os/OsX11ErrorTrap.h"
#include "app/os/OsX11Property.h"

namespace {

constexpr int32_t kX11ClipboardChunkLimit = 256 * 1024;

// XCheckIfEvent hands its predicate a single pointer, so both values travel in one struct.
struct X11PropertyWanted {
    ::Window window;
    ::Atom property;
};

// Here the property field holds the selection's atom, which WaitForEvent puts there for this
// predicate.
Bool IsX11ClipboardAnswer(::Display*, XEvent* event, XPointer wanted)
{
    const X11PropertyWanted& w = *reinterpret_cast<const X11PropertyWanted*>(wanted);
    return event->type == SelectionNotify && event->xselection.requestor == w.window &&
           event->xselection.selection == w.property;
}

// Asking for PropertyNewValue skips the notices that this program's own deletions cause.
Bool IsX11NewPropertyValue(::Display*, XEvent* event, XPointer wanted)
{
    const X11PropertyWanted& w = *reinterpret_cast<const X11PropertyWanted*>(wanted);
    return event->type == PropertyNotify && event->xproperty.window == w.window &&
           event->xproperty.atom == w.property && event->xproperty.state == PropertyNewValue;
}

}  // namespace

// The window must already have PropertyChangeMask selected, since ReadIncremental depends on its
// PropertyNotify events and only requestors' windows are selected here.
X11Clipboard::X11Clipboard(::Display* display, ::Window window) : display_(display), window_(window)
{
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    property_ = XInternAtom(display_, "GAME_APP_CLIPBOARD", False);
    // A property change is one request: a chunk stays well below the largest.
    const long maxRequestBytes = XMaxRequestSize(display_) * 4 - 1024;
    // XMaxRequestSize counts units of 4 bytes, and 1024 bytes are left for the request's own
    // fields. A maximum of 65535 units gives 262140 - 1024 = 261116 bytes, just under the limit of
    // 262144.
    chunkBytes_ = maxRequestBytes < kX11ClipboardChunkLimit ? int32_t(maxRequestBytes) : kX11ClipboardChunkLimit;
}

X11Clipboard::~X11Clipboard()
{
    // EndTransfer still talks to the server, so the display must be open when this runs.
    while (!transfers_.IsEmpty())
        EndTransfer(0);
}

bool X11Clipboard::SetText(const String& text)
{
    text_ = text;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    // XSetSelectionOwner reports no result, so the server is asked who the owner is now.
    owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XFlush(display_);
    return owned_;
}

bool X11Clipboard::Handle(const XEvent& event)
{
    switch (event.type) {
    case SelectionRequest: AnswerRequest(event.xselectionrequest); return true;
    case SelectionClear:
        if (event.xselectionclear.selection == clipboard_)
            owned_ = false;
        return true;
    case PropertyNotify:
        // Changes on this window belong to GetText's reading, not to a transfer.
        if (event.xproperty.window == window_)
            return false;
        ContinueTransfer(event.xproperty);
        return true;
    default: return false;
    }
}

void X11Clipboard::AnswerRequest(const XSelectionRequestEvent& request)
{
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor that it was refused. It is replaced only on the paths that write an
    // answer.
    reply.xselection.property = None;
    // Older clients may name no property, and the target's atom then serves as its name.
    const ::Atom property = request.property != None ? request.property : request.target;
    // The requestor is another program's window and may be gone already.
    X11ErrorTrap trap(display_);
    if (owned_ && request.selection == clipboard_) {
        if (request.target == targets_) {
            // Xlib takes format 32 data as an array of long, which is the size of an Atom, so the
            // array passes as it is.
            const ::Atom offered[] = {targets_, utf8String_};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        } else if (request.target == utf8String_ && text_.Length() > chunkBytes_) {
            if (StartTransfer(request.requestor, property))
                reply.xselection.property = property;
        } else if (request.target == utf8String_) {
            XChangeProperty(display_, request.requestor, property, utf8String_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.CStr()), text_.Length());
            reply.xselection.property = property;
        }
    }
    // Sent for a refusal as well, so that the requestor does not wait in vain.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

bool X11Clipboard::StartTransfer(::Window requestor, ::Atom property)
{
    if (transfers_.count >= kMaxTransfers)
        EndTransfer(0);
    // Selected before the property is written, so that the first deletion cannot be missed.
    XSelectInput(display_, requestor, PropertyChangeMask);
    const long size = text_.Length();
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.Add(Transfer{requestor, property, text_, 0});
    return true;
}

// The requestor deleted the property: the next chunk, or the empty end.
void X11Clipboard::ContinueTransfer(const XPropertyEvent& event)
{
    // This program's own writes to the property also raise events, with state PropertyNewValue.
    if (event.state != PropertyDelete)
        return;
    for (int32_t i = 0; i < transfers_.count; ++i) {
        Transfer& transfer = transfers_[i];
        if (transfer.requestor != event.window || transfer.property != event.atom)
            continue;
        // With chunks of 262144 bytes, a text of 600000 goes out as 262144, 262144 and 75712
        // bytes, and a fourth deletion gets the empty piece that ends the transfer.
        const int32_t length = ClipboardChunks::PieceLength(transfer.text.Length(), transfer.offset, chunkBytes_);
        X11ErrorTrap trap(display_);
        XChangeProperty(display_, transfer.requestor, transfer.property, utf8String_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(transfer.text.CStr() + transfer.offset), length);
        transfer.offset += length;
        if (trap.FirstError() != 0 || length == 0)
            EndTransfer(i);
        return;
    }
}

void X11Clipboard::EndTransfer(int32_t index)
{
    // Copied first, because the entry is gone after RemoveAt.
    const ::Window requestor = transfers_[index].requestor;
    transfers_.RemoveAt(index);
    // One window may have several transfers running, so its events are given up only with the last
    // of them.
    for (const Transfer& other : transfers_) {
        if (other.requestor == requestor)
            return;
    }
    X11ErrorTrap trap(display_);
    XSelectInput(display_, requestor, NoEventMask);
}

// Waits for the answer about the clipboard (type SelectionNotify) or a new
// value of property on this window; other events stay queued.
bool X11Clipboard::WaitForEvent(int type, ::Atom property, XEvent& event)
{
    X11PropertyWanted wanted = {window_, type == SelectionNotify ? clipboard_ : property};
    // XCheckIfEvent does not block, so the wait is up to 1000 rounds with a pause of 1 ms each.
    for (int32_t waited = 0; waited < kWaitMs; ++waited) {
        const bool arrived = XCheckIfEvent(display_, &event,
                                           type == SelectionNotify ? IsX11ClipboardAnswer : IsX11NewPropertyValue,
                                           reinterpret_cast<XPointer>(&wanted));
        if (arrived)
            return true;
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

String X11Clipboard::GetText()
{
    // Asking itself would only time out, because the request would stay in the queue while this
    // thread waits.
    if (owned_)
        return text_;
    if (XGetSelectionOwner(display_, clipboard_) == None)
        return String();
    // Removes a value left by an earlier read, so that it cannot pass for the new answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, utf8String_, property_, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!WaitForEvent(SelectionNotify, None, event) || event.xselection.property == None)
        return String();
    // The answer's own property change came before it: only later ones are pieces.
    X11PropertyWanted answer = {window_, property_};
    // A notice left in the queue would be taken by ReadIncremental for the first piece. This must
    // come before the deletion below, after which real pieces may arrive.
    while (XCheckIfEvent(display_, &event, IsX11NewPropertyValue, reinterpret_cast<XPointer>(&answer))) {
    }
    ClipboardChunks text;
    bool incremental = false;
    {
        // Deleting the property starts an INCR transfer.
        const X11Property value(display_, window_, property_, ClipboardChunks::kMaxBytes / 4, true, AnyPropertyType);
        if (!value.read)
            return String();
        incremental = value.type == incr_;
        // A text that is of another type or does not fit in one read gives an empty string, not a
        // part of it.
        if (!incremental && value.data && value.format == 8 && value.type == utf8String_ && value.remaining == 0)
            text.Append(value.data, int32_t(value.count));
    }
    return incremental ? ReadIncremental() : text.Text();
}

String X11Clipboard::ReadIncremental()
{
    ClipboardChunks text;
    XEvent event;
    // The time limit starts anew for each piece, so a long text may take longer than kWaitMs in
    // all.
    while (WaitForEvent(PropertyNotify, property_, event)) {
        const X11Property piece(display_, window_, property_, ClipboardChunks::kMaxBytes / 4, true, AnyPropertyType);
        if (!piece.read)
            return String();
        // Noted apart from accepted, because an empty piece is the normal end even when it carries
        // no data.
        const bool end = piece.count == 0;
        const bool accepted =
            piece.data && piece.format == 8 && piece.remaining == 0 && text.Append(piece.data, int32_t(piece.count));
        if (end)
            return text.Text();
        if (!accepted)
            return String();
    }
    // The owner fell silent before the empty piece, so what was gathered is dropped.
    return String();
}
