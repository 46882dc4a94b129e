#pragma once
// SerializeContext: the state of one object-package load or save, carried by
// its stream (Stream::SetContext) from start to end. It holds the stream's
// Name dictionary (Stream::WriteName, Stream::ReadName), the pointer fixups
// recorded during a load, the script fixups, one shared copy of every string
// read, the package's version word and the hooks for the two value kinds the
// package code leaves to its caller (19 and 21).
//
// The package reader resolves the pointer fixups itself, before the
// load-finished hook runs. The script fixups belong to the script module
// host: its load hooks fill the list and its load-finished hook binds and
// empties it; the core only carries it.
//
// The dictionary numbers names per context and per direction: the first time
// a name passes it goes in full (varint index, varint length, text bytes),
// afterwards as its index alone; index 0 is always the none name.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/text/Name.h"
#include "core/text/NameTable.h"
#include "core/text/String.h"

class Stream;

// An object reference read during a load, filled in when the load resolves it.
struct PointerFixup {
    static constexpr uint32_t kStrong = 1;       // take a strong reference
    static constexpr uint32_t kWeak = 2;         // take a weak reference

    void** destination;                          // the reference field to fill
    Name package;
    Name object;
    uint32_t flags;                              // the pointer type's flags
};

// A script function pointer or delegate read during a load, bound by name
// once the load has finished.
struct ScriptFixup {
    void* destination;                           // the function pointer or the delegate
    Name name;                                   // the function or method name
    uint8_t isFunctionPointer;                   // 1: a function pointer; 0: a delegate's method
    uint8_t isVirtual;                           // the delegate's method is called through the class
};

class SerializeContext {
public:
    static constexpr int32_t kHookedKinds = 2;   // hook slot 0: value kind 19, slot 1: kind 21
    static constexpr int32_t kMaxNameLength = 65536;

    using SaveHook = Delegate<bool(const void* value, Stream* stream)>;
    using LoadHook = Delegate<bool(void* destination, Stream* stream)>;
    using SkipHook = Delegate<bool(Stream* stream)>;
    using LoadFinishedHook = Delegate<void(SerializeContext* context)>;

    // Every hook starts empty: save, load and skip return false, the
    // load-finished call does nothing.
    SerializeContext() = default;
    SerializeContext(const SerializeContext&) = delete;
    SerializeContext& operator=(const SerializeContext&) = delete;

    // A non-empty string becomes the context's shared copy of its text,
    // which is added when new.
    void InternString(String& text);
    static int32_t HookSlot(int32_t kind) { return kind == 21 ? 1 : 0; }

    Array<PointerFixup> fixups;                  // in the order they were read
    Array<ScriptFixup> scriptFixups;             // in the order they were read
    NameTable nameTable;                         // texts of the names written; entry 0 is ""
    HashMap<Name, int32_t> writtenNames;         // global name -> index in nameTable
    Array<Name> readNames;                       // by dictionary index; 0 is the none name
    HashSet<String> strings;
    uint32_t version = 0;                        // third header word of the package loaded; 0 while saving
    SaveHook saveHooks[kHookedKinds];
    LoadHook loadHooks[kHookedKinds];
    SkipHook skipHooks[kHookedKinds];
    LoadFinishedHook loadFinished;
};
