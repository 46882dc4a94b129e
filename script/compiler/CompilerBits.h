#pragma once
// The bit words of the script compiler: the 64-bit qualifier and declaration
// word that nodes carry and types qualify with (QualType), and the 16-bit
// state word of every syntax-tree node.
//
// Qualifier word. The low 32 bits are the qualifier word of a declaration or
// type; the high 32 bits its extra flags. A few bits mean one thing on a
// function and another on a type (0x2000, 0x4000); both names are given.
#include <cstdint>

enum QualifierBits : uint64_t {
    QualConst = 0x1,
    QualStatic = 0x2,                       // the declaration is static
    QualNative = 0x4,                       // member of a native struct or class; native function
    QualVirtual = 0x8,
    QualWeak = 0x10,
    QualFinal = 0x20,                       // no type may derive from it; method not virtual
    QualPublic = 0x40,
    QualProtected = 0x80,
    QualPrivate = 0x100,
    QualMethod = 0x200,                     // non-static member function (and its function type)
    QualOverride = 0x400,
    QualTransient = 0x800,
    QualReference = 0x1000,                 // '&': the value is the address of the object
    QualConstructor = 0x2000,               // on a function
    QualNeedsConstruction = 0x2000,         // on a type
    QualDestructor = 0x4000,                // on a function
    QualNeedsDestruction = 0x4000,          // on a type
    QualQualified = 0x8000,                 // a name written with '::': called without virtual dispatch
    QualFormat = 0x10000,                   // __format: printf-style arguments
    QualLocal = 0x20000,                    // the value lives in the function's frame
    QualInline = 0x40000,
    QualBorrowed = 0x80000,                 // a pointer copied without a reference; never destroyed
    QualNoCopy = 0x100000,
    QualIntrinsic = 0x200000,
    QualNoInit = 0x400000,                  // storage not zero-filled
    QualAssert = 0x1000000,
    QualSetEntry = 0x2000000,
    QualEditable = 0x4000000,
    QualPlaceable = 0x8000000,
    QualLatent = 0x10000000,
    QualConstant = 0x20000000,              // constexpr sets it with QualConst
    QualState = 0x40000000,
    QualStateBreak = 0x80000000,

    // Extra flags (high word).
    QualTemplateDefinition = 0x1ull << 32,  // skipped by the resolve and initialisation walks
    QualAddressTaken = 0x2ull << 32,
    QualReturnTarget = 0x4ull << 32,        // compiler-made return target: may write a const variable
    QualTemplateInstance = 0x8ull << 32,
    QualScopedEnum = 0x20ull << 32,         // enum class, enum struct
    QualRaw = 0x40ull << 32,
    QualImplicitStateEnd = 0x80ull << 32,   // the end_state call a state function starts with
};

inline constexpr uint64_t kQualConstexpr = QualConstant | QualConst;
// The modifiers that belong to a function rather than to its return type.
inline constexpr uint64_t kFunctionQualifierMask = 0xd12567ee;
inline constexpr uint64_t kTypeQualifierMask = 0x2eda9811;
static_assert((kFunctionQualifierMask & kTypeQualifierMask) == 0);

// Node state word.
enum NodeFlags : uint16_t {
    NodeReferenced = 0x1,                   // some node resolved to this declaration
    NodeResolved = 0x2,                     // the node and its whole subtree are resolved
    NodeParenthesised = 0x4,
    NodeCodeGenerated = 0x8,                // the default code generation skips the node
    NodeInProgress = 0x10,
    NodeBuiltInPlace = 0x20,                // named return, or a struct literal built in place
    NodeDeferredPending = 0x40,             // an armed deferred statement
    NodeAliasMutates = 0x80,                // member alias: the method changes its object
    NodeDeferredSkip = 0x100,               // a deferred statement a state break leaves out
    NodeHasTemplateArgs = 0x4000,
    NodeChecked = 0x8000,
};
