#pragma once
// X11DragDrop: the window as an XDND drop target (version 5) taking
// text/uri-list. While accepting, the window carries XdndAware; the pump
// passes client messages and SelectionNotify events here. DropSession keeps
// the protocol's state; the dropped list becomes paths (ParseDroppedFileList)
// for GameApplication::OnDropFiles, in order.
#include <X11/Xlib.h>

#include "app/application/DropSession.h"

class GameApplication;

class X11DragDrop {
public:
    static constexpr int32_t kMaxOfferedTypes = 1024;    // read of a source's XdndTypeList
    static constexpr int32_t kMaxListBytes = 16 << 20;   // read of the dropped list

    X11DragDrop(::Display* display, ::Window window);

    void SetAccepting(bool accept);
    bool IsAccepting() const { return accepting_; }
    bool Handle(const XEvent& event, GameApplication& application);  // true when the event was XDND's

private:
    bool OffersUriList(const uint32_t words[5]);
    void SendToSource(::Atom type, long accepted, long action);
    void FetchData();
    void ReceiveData(const XSelectionEvent& event, GameApplication& application);

    ::Display* display_;
    ::Window window_;
    bool accepting_ = false;
    DropSession session_;
    ::Atom aware_;
    ::Atom enter_;
    ::Atom position_;
    ::Atom status_;
    ::Atom leave_;
    ::Atom drop_;
    ::Atom finished_;
    ::Atom selection_;
    ::Atom typeList_;
    ::Atom actionCopy_;
    ::Atom uriList_;
    ::Atom property_;
};
