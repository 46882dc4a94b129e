/*
 * Turns XDND client messages into steps of a DropSession and carries those steps out on the X
 * side. Enter records whether the source offers text/uri-list, each position is answered with a
 * status, and a drop either asks for the data or is finished with a refusal. The data arrives
 * later as a SelectionNotify, which ReceiveData parses, acknowledges to the source and passes to
 * the application. SendToSource takes its addressee from the session, so messages must go out
 * before session_.End().
 */
#include "app/os/OsX11DragDrop.h"

#include <X11/Xatom.h>

#include "app/application/DroppedFiles.h"
#include "app/application/GameApplication.h"
#include "app/os/OsX11ErrorTrap.h"
#include "app/os/OsX11Property.h"

X11DragDrop::X11DragDrop(::Display* display, ::Window window) : display_(display), window_(window)
{
    aware_ = XInternAtom(display_, "XdndAware", False);
    enter_ = XInternAtom(display_, "XdndEnter", False);
    position_ = XInternAtom(display_, "XdndPosition", False);
    status_ = XInternAtom(display_, "XdndStatus", False);
    leave_ = XInternAtom(display_, "XdndLeave", False);
    drop_ = XInternAtom(display_, "XdndDrop", False);
    finished_ = XInternAtom(display_, "XdndFinished", False);
    selection_ = XInternAtom(display_, "XdndSelection", False);
    typeList_ = XInternAtom(display_, "XdndTypeList", False);
    actionCopy_ = XInternAtom(display_, "XdndActionCopy", False);
    uriList_ = XInternAtom(display_, "text/uri-list", False);
    property_ = XInternAtom(display_, "GAME_APP_DROP", False);
}

void X11DragDrop::SetAccepting(bool accept)
{
    accepting_ = accept;
    if (accept) {
        // Xlib takes items of format 32 as longs, whatever the size of a long, so the version is
        // held in one.
        const long version = DropSession::kVersion;
        XChangeProperty(display_, window_, aware_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
    } else {
        XDeleteProperty(display_, window_, aware_);
    }
    XSync(display_, False);                          // sources look for it at once
}

bool X11DragDrop::Handle(const XEvent& event, GameApplication& application)
{
    // Tested ahead of accepting_, so data already asked for still gets to ReceiveData when
    // accepting is turned off in between.
    if (event.type == SelectionNotify) {
        if (event.xselection.selection != selection_)
            return false;
        ReceiveData(event.xselection, application);
        return true;
    }
    if (event.type != ClientMessage || event.xclient.format != 32)
        return false;
    const ::Atom type = event.xclient.message_type;
    if (type != enter_ && type != position_ && type != leave_ && type != drop_)
        return false;
    // The message is still XDND's, so it is reported as handled, though nothing is done with it.
    if (!accepting_)
        return true;
    uint32_t words[5];
    // Xlib hands the 32-bit items over as longs, which may be 64 bits wide; the cast keeps the 32
    // bits that were sent.
    for (int i = 0; i < 5; ++i)
        words[i] = uint32_t(event.xclient.data.l[i]);
    if (type == enter_) {
        session_.Enter(words, OffersUriList(words));
    } else if (type == position_) {
        if (session_.Position(words) == DropSession::Step::kSendStatus)
            SendToSource(status_, session_.Accepting() ? 1 : 0, session_.Accepting() ? long(actionCopy_) : None);
    } else if (type == leave_) {
        session_.Leave(words);
    } else {
        const DropSession::Step step = session_.Drop(words);
        if (step == DropSession::Step::kFetchData) {
            FetchData();
        } else if (step == DropSession::Step::kSendFinished) {
            // Nothing usable was offered, but the source still waits for XdndFinished before it
            // ends its drag. End() follows because the message needs the session's source.
            SendToSource(finished_, 0, None);
            session_.End();
        }
    }
    return true;
}

// The first three types ride in the message; more are in the source's XdndTypeList.
bool X11DragDrop::OffersUriList(const uint32_t words[5])
{
    if (!DropSession::MoreThanThreeTypes(words))
        return words[2] == uriList_ || words[3] == uriList_ || words[4] == uriList_;
    // words[0] is a window of another client, which may disappear before its type list is read. An
    // error then counts as not offered.
    X11ErrorTrap trap(display_);
    const bool offered =
        X11Property(display_, ::Window(words[0]), typeList_, kMaxOfferedTypes, false, XA_ATOM).HasAtom(uriList_);
    return offered && trap.FirstError() == 0;
}

// Accepting in a status gives the data {window, 1, 0, 0, XdndActionCopy}; refusing in a finished
// gives {window, 0, None, 0, 0}. The first item tells the source which target is answering.
void X11DragDrop::SendToSource(::Atom type, long accepted, long action)
{
    XEvent message = {};
    message.xclient.type = ClientMessage;
    message.xclient.window = ::Window(session_.Source());
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(window_);
    message.xclient.data.l[1] = accepted;
    // Status: an empty rectangle asks for every position; finished: the action taken.
    message.xclient.data.l[type == status_ ? 4 : 2] = action;
    X11ErrorTrap trap(display_);                     // the source may be gone
    XSendEvent(display_, ::Window(session_.Source()), False, NoEventMask, &message);
}

// A value left over from an earlier transfer is removed first, so it cannot be taken for this
// drop's list. The conversion uses the drop's own time stamp, and its answer comes as a
// SelectionNotify.
void X11DragDrop::FetchData()
{
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, selection_, uriList_, property_, window_, Time(session_.DropTime()));
    XFlush(display_);
}

void X11DragDrop::ReceiveData(const XSelectionEvent& event, GameApplication& application)
{
    // A notification the session was not waiting for ends here, so it sends no second
    // XdndFinished.
    if (session_.DataArrived() != DropSession::Step::kSendFinished)
        return;
    Array<String> paths;
    // None means the source could not convert its data; paths stays empty and the drop is reported
    // as refused.
    if (event.property != None) {
        // The limit is counted in 32-bit units: 16777216 bytes are 4194304 units. A longer list
        // leaves bytes in remaining and is refused whole, so no path cut in half gets through.
        const X11Property list(display_, window_, property_, kMaxListBytes / 4, true, AnyPropertyType);
        if (list.data && list.format == 8 && list.remaining == 0)
            paths = ParseDroppedFileList(reinterpret_cast<const char*>(list.data), int32_t(list.count));
    }
    // Source and session are finished with before the application runs, so slow work on the files
    // does not hold up the source.
    SendToSource(finished_, paths.IsEmpty() ? 0 : 1, paths.IsEmpty() ? None : long(actionCopy_));
    session_.End();
    if (!paths.IsEmpty())
        application.OnDropFiles(paths);
}
