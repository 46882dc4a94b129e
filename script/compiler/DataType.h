#pragma once
// DataType and QualType: the types of the script language.
//
// A DataType describes one type: a builtin value type, a pointer, an array, a
// function or delegate signature, an enum, a struct or a class. A QualType is
// a DataType with a 64-bit set of qualifier bits (script/compiler/CompilerBits.h);
// it is what every expression answers as its result type and the type of
// every member, parameter and element.
//
// The compiler owns 27 builtin records, one per kind, and every other type it
// registered (ScriptCompiler::RegisterType); the type-defining nodes fill
// records while the types are built. Records come from the "DataType" pools.
//
// The none type is one static record of kind 0 whose element and base are
// itself: an unset QualType is {none, 0}, and being kind 0 it ends every
// walk along bases and elements.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/StackArray.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"

class AstNode;
class DataType;
class ScriptCompiler;
class StringBuilder;
class SymbolScope;

// Placement constructor of a native class instance in given memory, and its
// destructor (the runtime's "*NATIVE_CTOR" and "*NATIVE_DTOR" call them).
using NativeClassFactory = void (*)(void* memory);
using NativeClassDestroy = void (*)(void* object);

struct QualType {
    DataType* type;
    uint64_t qualifiers = 0;

    QualType();                                           // {none type, 0}
    explicit QualType(DataType* t) : type(t) {}
    QualType(DataType* t, uint64_t q) : type(t), qualifiers(q) {}
    static QualType MakeConst(DataType* t);

    int32_t Kind() const;
    int32_t Alignment() const;                            // 4 for a reference
    int32_t Size() const;                                 // 4 for a reference
    bool IsConst() const { return (qualifiers & 0x1) != 0; }
    bool IsReference() const { return (qualifiers & 0x1000) != 0; }
    QualType StripReference() const { return QualType(type, qualifiers & ~uint64_t(0x1000)); }
    bool IsPointer() const;                               // raw, weak, strong
    bool IsArray() const;                                 // static, dynamic, array ref
    bool IsArithmetic() const;                            // bool .. double
    bool IsLong() const;
    bool IsStruct() const;
    bool IsSequence() const;                              // string, dynamic array, array ref
    bool IsSimpleValue() const;                           // switchable
    bool IsSimpleValueOrStruct() const;                   // a value for the conditional operator
    bool IsMethodPointer() const;
    bool IsUniformStruct() const;                         // indexable like an array
    bool HasMutableArrayRef() const;
    bool RequiresZeroFill() const;                        // [MustZeroFill]

    String Text() const;
    // Whether a value of source may be stored here. The usual call passes
    // loose false and exactAggregate true. [DataType::IsAssignableFrom]
    bool AcceptsFrom(const QualType& source, bool loose, bool exactAggregate) const;
    bool Equals(const QualType& other) const;             // const and reference bits, exact match
    bool Compatible(const QualType& other) const;         // the same with array widening
};

class DataType {
public:
    enum Kind : int32_t {
        KindVoid, KindBool, KindByte, KindSByte, KindShort, KindUShort, KindChar, KindEnum, KindInt,
        KindUInt, KindLong, KindULong, KindFloat, KindDouble, KindNameType, KindRawPtr, KindFunctionPtr,
        KindString, KindDelegate, KindNull, KindWeakPtr, KindStrongPtr, KindStruct, KindClass,
        KindStaticArray, KindDynamicArray, KindArrayRef,
        KindCount
    };

    struct Member {
        String name;
        AstNode* declaration;                             // not owned
        QualType type;
        int32_t offset;                                   // bytes from the start of the aggregate
    };

    // A script delegate value: the object and its function word (odd: virtual
    // slot, even: code address).
    struct DelegateValue {
        const void* object;
        uint32_t function;
    };

    DataType() = default;
    DataType(const DataType& other) = default;            // the builtin records are copied when registered
    DataType& operator=(const DataType&) = delete;

    static void* operator new(size_t size) noexcept;      // the "DataType" pools; null when empty
    static void operator delete(void* record);

    static DataType* None();
    static const char* KindName(int32_t kind);            // "unknown" outside 0..26
    static bool IsPointerKind(int32_t kind)               // raw, weak, strong
    {
        return kind == KindRawPtr || kind == KindWeakPtr || kind == KindStrongPtr;
    }

    // [TypeText] The spelled form used in messages and registered names.
    String TypeText() const;

    const Member* FindMember(const String& memberName) const;   // this type, then its bases
    int32_t FindMethod(HashedName& methodName) const;     // 0 when absent; stores the name's hash
    String MethodName(int32_t index) const;               // empty for 0 or no match
    String MethodNameOfDelegate(const DelegateValue& delegate, const ScriptCompiler& compiler) const;
    DataType* GetPointerVariant(int32_t pointerKind);     // null for non-pointer kinds
    bool IsBaseOf(const DataType* other) const;           // this is other or one of its bases
    uint32_t IsA(uint32_t classId) const;                 // low byte 1 when found; upper bits of classId
    bool ReachesMembersFirst(const DataType* other) const;
    void BuildAncestorIds();

    // The special member functions (script/compiler/SpecialFunctions.cpp):
    // "$ctor$" and, except for classes, "$vctor$"; "$dtor$" and, except for
    // classes, "$vdtor$", "$copy$" and "$vcopy$". The types they depend on
    // get theirs first. True at once when the indices are set (and for the
    // destructors of strings and raw pointers); false when a dependency
    // fails or a call does not reach its target.
    bool GenerateConstructors(ScriptCompiler& compiler);
    bool GenerateDestructors(ScriptCompiler& compiler);

    // Appends a one-line rendering of the value at the address as this type
    // (script/compiler/ValuePrinter.cpp), following pointers one level; past
    // the length limit members and elements end with "...". Unreadable memory
    // prints "?"; with a compiler, an object's class is shown only when the
    // word before its vtable holds one of the compiler's class types.
    void FormatValue(StringBuilder& out, const void* value, int32_t limit, const ScriptCompiler* compiler) const;

    static bool NeedsConstruction(const QualType& type);  // [NeedsConstructor]
    static bool NeedsDestruction(const QualType& type);   // [NeedsDestructor]
    static bool Matches(const DataType* d, const DataType* other, bool widen);
    static bool Contains(const QualType& start, const DataType* wanted);
    static int32_t PromoteKinds(int32_t a, int32_t b);    // 0: no common kind
    // A new function-pointer or delegate record named by its signature; the
    // caller registers it (RegisterType keeps one record per name).
    static DataType* MakeFunctionType(AstNode* owner, ScriptCompiler& compiler, AstNode* returnType,
                                      AstNode* parameterList, bool isDelegate);

    int32_t kind = KindVoid;
    int32_t alignment = 0;                                // bytes
    int32_t size = 0;                                     // bytes
    int32_t vtableOffset = -1;                            // class: in the program's global data
    int32_t vtableLength = 0;                             // class: entries
    int32_t elementCount = 0;                             // static array
    int32_t typeIndex = -1;                               // in the compiler's type list
    int32_t classId = 0;                                  // class: the Name index of its name
    QualType element;                                     // array element, pointer target, return type
    String name;
    QualType base;                                        // aggregate: base type; int: the enum of an item
    uint32_t aggregateFlags = 0;                          // the definition's qualifier word (native 0x4, ...)
    uint32_t extraFlags = 0;                              // the definition's extra-flag word
    Array<QualType> parameters;                           // function and delegate types
    DataType* siblings[2] = {nullptr, nullptr};           // pointers: other kinds; dynamic array: [0] its array ref
    AstNode* destructorNode = nullptr;                    // aggregate: user destructor; function type: its owner
    AstNode* constructorNode = nullptr;                   // aggregate: user constructor
    SymbolScope* definitionScope = nullptr;               // aggregate: the scope of its definition
    Array<Member> members;                                // aggregate: data members in declaration order
    HashMap<String, int32_t> methods;                     // positive: function index, negative: virtual slot
    int32_t constructorFunction = -1;                     // "$ctor$%s"
    int32_t arrayConstructorFunction = -1;                // "$vctor$%s"
    int32_t copyFunction = -1;                            // "$copy$%s"
    int32_t arrayCopyFunction = -1;                       // "$vcopy$%s"
    int32_t destructorFunction = -1;                      // "$dtor$%s"
    int32_t arrayDestructorFunction = -1;                 // "$vdtor$%s"
    int32_t cmpFunction = -1;                             // "__cmp"
    NativeClassFactory nativeConstruct = nullptr;         // native class: its construct function, or null
    NativeClassDestroy nativeDestroy = nullptr;           // native class: its destroy function, or null
    HashMap<String, int32_t> stateLabels;                 // state class: resume-label text -> code position
    StackArray<int32_t, 16> ancestorIds;                  // class: ids of itself and its bases, ascending

private:
    struct NoneTag {};
    // The printer's recursive form: inner prints a base part without braces,
    // follow prints a pointer's object after the pointer.
    void FormatValueAs(StringBuilder& out, const void* value, int32_t limit, bool inner, bool follow,
                       const ScriptCompiler* compiler) const;
    void FormatEnumItem(StringBuilder& out, int32_t itemValue) const;
    void FormatPointer(StringBuilder& out, uint32_t pointer, int32_t limit, bool follow,
                       const ScriptCompiler* compiler) const;
    void FormatFunctionValue(StringBuilder& out, const void* value) const;
    void FormatAggregate(StringBuilder& out, const void* value, int32_t limit, bool inner,
                         const ScriptCompiler* compiler) const;
    void FormatElements(StringBuilder& out, const void* first, int32_t count, int32_t limit,
                        const ScriptCompiler* compiler) const;
    static void FormatStored(StringBuilder& out, const QualType& stored, const void* at, int32_t limit,
                             const ScriptCompiler* compiler);
    explicit DataType(NoneTag);                           // the none record: element and base are itself
};
