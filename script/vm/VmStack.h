#pragma once
// VmStack: the script stack of 32-bit slots with its registers and run state.
// Compiled code, the three interpreter loops, the JIT, every builtin and
// native, and the engine code that calls scripts all share it; a native gets
// it as its only argument (script/vm/VmNative.h).
//
// The stack grows toward lower addresses. sp is the address of the top slot;
// sp[k] is the slot k words above the top. Pushing moves sp down one slot and
// writes the new top; popping n slots moves it up n slots. top is the value
// of sp when the stack is empty: the address of storage word n (n = the slot
// count asked for), rounded down to 16 bytes.
//
// A slot holds an int, float, bool, byte or Name widened to 32 bits; an
// address (as an unsigned 32-bit value: on Linux i386 stacks and mappings
// lie above 2 GiB, so every comparison of addresses is unsigned); one String
// handle, owning one reference (null for the empty string); or one half of
// a 64-bit value, the low half in the lower-addressed slot sp[k] and the high
// half in sp[k+1]. A struct passed by value takes consecutive slots, its
// first word at the lowest address.
//
// Calling convention of natives and builtins:
//  1. The caller reserves the result slots (one per 32 bits; a String slot
//     starts null), then pushes the arguments last first, so the first
//     argument ends nearest the top (String arguments as new references).
//  2. Plain call (ncall, bcall, static and global natives): the native finds
//     its first argument at sp[0] and its result slots above the last one.
//  3. Method call (nmcall, bmcall, natives declared in a class, the __str_
//     and __da_ intrinsics): the caller pushes the object last and runs
//     loadthis, which swaps it with thisObject; the native finds its object
//     in thisObject, the caller's this at sp[0] and its arguments from sp[1].
//     The __da_ intrinsics find one word more on top, pushed after loadthis:
//     the element type's index (the element size for __da_slice).
//  4. The native reads its arguments in place and writes its results into
//     the reserved slots. It returns with sp where it was; in between it may
//     push and pop below sp, for example to call back into the VM. Every loop
//     keeps the word just below sp across ncall and nmcall.
//  5. The caller reads the results, releases the Strings it pushed
//     (DestroyStringAt), pops the arguments and, after a method call, runs
//     popthis. Whoever consumes the results pops them.
//  6. While a native runs on a debug loop, nativeDepth is one higher, and for
//     ncall pc holds the address of the word after the call: a native that
//     calls back into the VM is thereby known to re-enter it.
//
// A stack is used by one thread at a time. pauseRequest alone is written by
// other threads (a debugger asking a run to stop): access it through
// PauseRequest(), a relaxed atomic, so a loop re-reads it at every test.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"

class String;
class NativeRegistry;
class ScriptCompiler;
class ScriptContext;

static_assert(sizeof(void*) == 4, "slots hold addresses: the VM runs in 32-bit processes");

class VmStack {
public:
    // Storage of slotCount + 3 zeroed words owned by the stack; a negative
    // count is 0. When the heap has no room the stack has no storage
    // (HasStorage false) and must not be run.
    explicit VmStack(int32_t slotCount);
    // On the caller's 16-byte aligned storage of slotCount + 3 words, which
    // the stack zeroes and never frees.
    VmStack(uint32_t* words, int32_t slotCount);
    VmStack(const VmStack&) = delete;
    VmStack& operator=(const VmStack&) = delete;

    uint32_t* At(int32_t i) const { return sp + i; }   // address of sp[i]
    void Push(uint32_t value) { *--sp = value; }
    void Pop(int32_t n) { sp += n; }
    void PushZeros(int32_t n);
    void PushString(const String& s);                  // one new reference
    void SetStringAt(int32_t i, const String& s);      // releases what sp[i] held
    void DestroyStringAt(int32_t i);                   // releases sp[i]; the slot becomes null

    bool HasStorage() const { return storage.items != nullptr; }
    int32_t Depth() const { return int32_t(top - sp); }                // slots in use
    uint32_t* Floor() const { return storage.items; }                 // lowest slot; chkstk's bound
    std::atomic_ref<uint32_t> PauseRequest() { return std::atomic_ref<uint32_t>(pauseRequest); }

    // Fields in this order and 32 bits wide (storage: 12 bytes); the JIT
    // addresses them by offset.
    uint32_t* sp = nullptr;             // top slot
    void* thisObject = nullptr;         // the this register; null at the outermost level
    Array<uint32_t> storage;            // slot count + 3 words, zeroed at creation
    uint32_t* top = nullptr;            // sp of the empty stack, 16-byte aligned
    NativeRegistry* tables = nullptr;   // program tables of the running program, set by every run
    ScriptCompiler* compiler = nullptr; // the program whose code the stack runs
    ScriptContext* context = nullptr;   // the owning context
    uint32_t* pc = nullptr;             // word after the last ncall (debug loops), or where a run broke or stopped
    int32_t stopIndex = -1;             // code word index where the last run halted, broke or stopped
    int32_t nativeDepth = 0;            // native calls in progress (debug loops)
    uint32_t pauseRequest = 0;          // non-zero: stop after the current instruction (RunDebugStop)
    // Translated code only: the native stack of the innermost entry into
    // it, where a failed check or halt ends the run (each entry saves the
    // one before it).
    void* jitExit = nullptr;

private:
    void SetEmpty(int32_t slotCount);
};

static_assert(offsetof(VmStack, sp) == 0 && offsetof(VmStack, thisObject) == 4 && offsetof(VmStack, storage) == 8);
static_assert(offsetof(VmStack, top) == 20 && offsetof(VmStack, tables) == 24 && offsetof(VmStack, compiler) == 28);
static_assert(offsetof(VmStack, context) == 32 && offsetof(VmStack, pc) == 36 && offsetof(VmStack, stopIndex) == 40);
static_assert(offsetof(VmStack, nativeDepth) == 44 && offsetof(VmStack, pauseRequest) == 48);
static_assert(offsetof(VmStack, jitExit) == 52);

// Slot values and addresses: code addresses, object pointers and return
// addresses travel through slots as unsigned 32-bit values.
inline uint32_t VmAddress(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
template <typename T = uint32_t>
inline T* VmPointer(uint32_t address) { return reinterpret_cast<T*>(uintptr_t(address)); }
