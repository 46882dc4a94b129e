#pragma once
// The node classes that denote or define types: the builtin type keywords,
// auto, arrays, function-pointer and delegate types, enums, structs and
// classes. Nodes that build a DataType keep it (AstCustomType).
#include <cstdint>

#include "core/containers/HashMap.h"
#include "core/containers/StackArray.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/CompilerBits.h"

// A node that defines or declares a type and keeps the QualType it built. No
// node is of this class itself.
class AstCustomType : public AstNode {
public:
    static constexpr const char* kPoolName = "AstCustomType";
    using PoolRecord = AstCustomType;
    using AstNode::AstNode;

    void CopyTo(AstNode& destination) const override;
    AstNode* GetTarget() override { return this; }
    AstNode* GetTypeNode() override { return this; }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;

    QualType builtType;
};

// void, bool, ... string: one class per keyword. The node is its own target
// and type node, and writes its keyword.
template <uint16_t Kind>
class AstKeywordType : public AstNode {
public:
    static_assert(IsTypeKeywordKind(Kind));
    AstKeywordType() : AstNode(Kind, SourceLocation{0, 0, String()}) {}
    explicit AstKeywordType(const SourceLocation& where) : AstNode(Kind, where) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool AppendTypeText(StringBuilder& out) const override;
    AstNode* GetTarget() override { return this; }
    // The compiler's builtin record of the keyword with the node's words.
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override { return this; }
    bool BuildTypes(ScriptCompiler& compiler) override;  // string: PrepareStringType
};

// The first check of a string type names the compiler's string record
// "string", gives it its destructor and copies both into its entry of the
// type table; later ones find it done.
bool PrepareStringType(ScriptCompiler& compiler);

using AstTypeVoid = AstKeywordType<AST_TYPE_VOID>;
using AstTypeBool = AstKeywordType<AST_TYPE_BOOL>;
using AstTypeByte = AstKeywordType<AST_TYPE_BYTE>;
using AstTypeSByte = AstKeywordType<AST_TYPE_SBYTE>;
using AstTypeShort = AstKeywordType<AST_TYPE_SHORT>;
using AstTypeUShort = AstKeywordType<AST_TYPE_USHORT>;
using AstTypeChar = AstKeywordType<AST_TYPE_CHAR>;
using AstTypeInt = AstKeywordType<AST_TYPE_INT>;
using AstTypeUInt = AstKeywordType<AST_TYPE_UINT>;
using AstTypeLong = AstKeywordType<AST_TYPE_LONG>;
using AstTypeULong = AstKeywordType<AST_TYPE_ULONG>;
using AstTypeFloat = AstKeywordType<AST_TYPE_FLOAT>;
using AstTypeDouble = AstKeywordType<AST_TYPE_DOUBLE>;
using AstTypeName = AstKeywordType<AST_TYPE_NAME>;
using AstTypeString = AstKeywordType<AST_TYPE_STRING>;

// The keyword of a type-keyword kind ("void" .. "string"), or null.
const char* TypeKeywordText(uint32_t kind);
// The DataType kind of a type-keyword kind (no keyword names enum); -1 for
// other kinds.
int32_t DataKindOfTypeKeyword(uint32_t kind);

// auto: the type of its source (an initialiser or default value).
class AstTypeAuto : public AstNode {
public:
    static constexpr const char* kPoolName = "AstTypeAuto";
    using PoolRecord = AstTypeAuto;
    AstTypeAuto() = default;
    explicit AstTypeAuto(const SourceLocation& where) : AstNode(AST_TYPE_AUTO, where) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    AstNode* GetTarget() override { return this; }
    // Type nodes (script/compiler/TypeNodes.cpp): the source's type, a class
    // as its strong pointer, a pointer as the variant the node's qualifiers
    // ask for; "recursive auto declaration" once when the type needs itself.
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
    int32_t ResolveTree(ResolveContext& context) override;
    bool BuildTypes(ScriptCompiler& compiler) override;
    AstNode* FindSource();                                // the initialiser or default value's type

    AstNode* source = nullptr;                            // not owned
    uint8_t inProgress = 0;                               // its type is being asked for
    uint8_t reported = 0;                                 // "recursive auto declaration" was reported
};

// T[]: children (element). A {data, count} view of 8 bytes.
class AstTypeArrayRef : public AstCustomType {
public:
    using AstCustomType::AstCustomType;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool AppendTypeText(StringBuilder& out) const override;   // [](element)
    bool BuildTypes(ScriptCompiler& compiler) override;
};

// T[n]: children (element, size expression). n must be a positive int constant.
class AstTypeArray : public AstCustomType {
public:
    using AstCustomType::AstCustomType;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool BuildTypes(ScriptCompiler& compiler) override;
    bool PrepareCodegen(ScriptCompiler& compiler) override;  // its special functions
};

// array<T>: children (element).
class AstTypeDynamicArray : public AstCustomType {
public:
    static constexpr const char* kPoolName = "AstTypeDynamicArray";
    using PoolRecord = AstTypeDynamicArray;
    using AstCustomType::AstCustomType;
    ~AstTypeDynamicArray() override;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    bool AppendTypeText(StringBuilder& out) const override;   // array<element>
    bool BuildTypes(ScriptCompiler& compiler) override;
    bool PrepareCodegen(ScriptCompiler& compiler) override;
    int32_t ResolveTree(ResolveContext& context) override;

    // Owned: its array-ref type over the same element child (which it holds
    // without owning), made on demand; a copy makes its own.
    AstNode* arrayRefNode = nullptr;
};

// R function(params): children (return type, AST_ARG_LIST).
class AstTypeFuncPtr : public AstCustomType {
public:
    static constexpr const char* kPoolName = "AstTypeFuncPtr";
    using PoolRecord = AstTypeFuncPtr;
    using AstCustomType::AstCustomType;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool AppendTypeText(StringBuilder& out) const override;   // R function(A,B) / R delegate(A,B)
    bool BuildTypes(ScriptCompiler& compiler) override;
    virtual AstNode* GetArgList();                        // 34
};

// R delegate(params).
class AstTypeDelegate : public AstTypeFuncPtr {
public:
    using AstTypeFuncPtr::AstTypeFuncPtr;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// enum: children (name or AST_EMPTY, AST_ENUM_ITEM...). The running counter
// of implicit numbering lives in the value field while parsing.
class AstEnum : public AstCustomType {
public:
    using AstCustomType::AstCustomType;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool AppendTypeText(StringBuilder& out) const override;   // enum Name
    bool Declare(ScriptCompiler& compiler) override;          // [Analyze] its 4-byte type
    bool BuildTypes(ScriptCompiler& compiler) override;       // [Check] the items as members
    bool IsAnonymous() const;
};

// struct: children (name with its template parameter names, AST_BASE or
// AST_BASE_NONE, one AST_TYPEDEF per template parameter, members, and the
// implicit constructor when one is made).
class AstTypeStruct : public AstCustomType {
public:
    static constexpr const char* kPoolName = "AstTypeStruct";
    using PoolRecord = AstTypeStruct;

    struct TemplateParam {
        String name;
        AstNode* typedefNode;                             // not owned: the parameter's AST_TYPEDEF
    };

    using AstCustomType::AstCustomType;
    ~AstTypeStruct() override;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;

    // [StructNode::FindTemplateParam]
    const TemplateParam* FindTemplateParam(const String& paramName) const;

    // Definitions (script/compiler/StructDefinitions.cpp, StructLayout.cpp,
    // DefinitionPreparation.cpp). A template definition is skipped by every pass.
    bool AppendTypeText(StringBuilder& out) const override;   // "struct Name"; a class: Name
    bool Resolve(ResolveContext& context) override;           // the base's scope becomes the base scope
    int32_t ResolveTree(ResolveContext& context) override;
    bool Declare(ScriptCompiler& compiler) override;          // [Analyze] its DataType
    bool FoldConstants(ScriptCompiler& compiler) override;    // the alignment expression
    bool BuildTypes(ScriptCompiler& compiler) override;       // [Check] base, members, layout
    bool PrepareCodegen(ScriptCompiler& compiler) override;   // [Prepare] special functions
    bool GenerateCode(ScriptCompiler& compiler) override;     // the member functions
    bool IsTemplateDefinition() const { return (qualifiers & QualTemplateDefinition) != 0; }
    String DefinitionName(ScriptCompiler& compiler) const;    // explicit, else qualified
    AstTypeStruct* BaseDefinition() const;                    // through typedefs; null without base

protected:
    bool CheckLayout(ScriptCompiler& compiler);               // steps shared by structs and classes
    bool CheckBase(ScriptCompiler& compiler, DataType& type);
    bool CheckMembers(ScriptCompiler& compiler, DataType& type);
    bool CheckNativeClass(ScriptCompiler& compiler, DataType& type);
    bool PrepareCopyFunction(ScriptCompiler& compiler, DataType& type);
    bool PrepareSpecialFunctions(ScriptCompiler& compiler);

public:

    StackArray<TemplateParam, 4> templateParams;
    String explicitName;                                  // a template instance's full name, else empty
    AstNode* alignExpression = nullptr;                   // owned: alignas(...)
    int32_t alignValue = 0;
    int32_t checkCounter = 0;
    StackArray<AstNode*, 16> nestedClasses;               // filled by the types pass; not copied
    // The preparation pass ran: sizeof may prepare a definition while
    // folding, before the pass reaches it.
    bool prepared = false;
};

// A class member that takes a virtual slot: a method neither static, final,
// a constructor nor a destructor. (script/compiler/ClassDefinitions.cpp)
bool HasVirtualSlot(const AstNode* member);
const String& MethodNameOf(const AstNode* function);   // the name child's text

// class: a struct with a virtual table.
class AstTypeClass : public AstTypeStruct {
public:
    static constexpr const char* kPoolName = "AstTypeClass";
    using PoolRecord = AstTypeClass;
    using AstTypeStruct::AstTypeStruct;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;

    // Classes (script/compiler/ClassDefinitions.cpp, VirtualTables.cpp).
    bool DeclarePointerTypes(ScriptCompiler& compiler);       // [Analyze] the class map, raw, weak, strong
    bool BuildTypes(ScriptCompiler& compiler) override;       // [Check] also the virtual slots
    bool PrepareCodegen(ScriptCompiler& compiler) override;   // also the pointer destructors
    bool BuildVirtualTables(ScriptCompiler& compiler) override;  // [Finalize] the table in global data
    AstTypeClass* BaseClass() const;
    int32_t* VtableEntries(ScriptCompiler& compiler) const;  // null until allocated

private:
    bool AssignVirtualSlots(ScriptCompiler& compiler);
    bool AllocateVtable(ScriptCompiler& compiler);
    bool FillVtable(ScriptCompiler& compiler);

public:
    HashMap<String, int32_t> vtableSlots;                 // method name -> virtual slot
    StackArray<String, 16> ignoredNames;                  // from `ignores`
    QualType rawPointer;                                  // "r^" + name; not copied
    QualType strongPointer;                               // "^" + name
    QualType weakPointer;                                 // "w^" + name
    Name className;                                       // interned
    int32_t virtualSlotCount = 1;                         // slot 0 is the destructor
    int32_t vtableOffset = -1;                            // in global data
    bool slotsAssigned = false;                           // the class part of the types pass ran
};
