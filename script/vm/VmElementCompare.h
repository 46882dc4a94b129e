#pragma once
// The element comparator of dynamic arrays, chosen by the element kind:
// negative, 0 or positive as a sorts before, equal to or after b.
//
//   bool, byte                          unsigned 8-bit
//   sbyte; short, ushort                signed 8-bit; signed, unsigned 16-bit
//   char, enum, int, name               signed 32-bit (a name by its index)
//   uint, raw and function pointers,    unsigned 32-bit: addresses lie above
//   weak and strong references          2 GiB on Linux i386
//   long, ulong                         signed, unsigned 64-bit
//   float, double                       (a > b) - (a < b): NaN equals all
//   string                              bytes, a proper prefix first
//   delegate                            object words unsigned, then the
//                                       function words unsigned
//   struct with __cmp                   the script function, run with slot 0
//                                       a and slot 1 b, its int in slot 2
//   anything else                       no comparator
//
// A script comparison may do anything, even change the array being worked
// on, or end in a VM error. The array under work can be watched: when a
// comparison has moved its storage or changed its count, or its run did not
// end normally, the comparator is broken from then on (answers 0 and runs no
// more script), and every operation stops at its next comparison instead of
// touching elements that may have gone or trusting an answer never given.
#include <cstdint>

class DataType;
class ScriptContext;

enum class VmCompareKind : uint8_t {
    None, U8, S8, S16, U16, S32, U32, S64, U64, Float, Double, String, Delegate, Script,
};

class VmElementComparator {
public:
    VmElementComparator(const DataType* type, ScriptContext* context);

    bool Exists() const { return kind_ != VmCompareKind::None; }
    VmCompareKind Kind() const { return kind_; }
    int32_t operator()(const void* a, const void* b) const;

    // items and count: the first two words of the array or reference worked
    // on; each script comparison must leave them as it found them.
    void Watch(const void* arrayWords);
    bool Broken() const { return broken_; }

private:
    int32_t RunScript(const void* a, const void* b) const;

    VmCompareKind kind_;
    ScriptContext* context_;
    int32_t function_;
    const uint32_t* watched_ = nullptr;
    mutable bool broken_ = false;
};
