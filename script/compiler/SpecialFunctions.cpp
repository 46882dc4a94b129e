// The special member functions of a type: "$ctor$", "$vctor$", "$dtor$",
// "$vdtor$", "$copy$" and "$vcopy$" followed by the type's name.
//
// Arguments, r being the slots of a call's return address (1 in the
// interpreter modes, 0 under the JIT): the constructor and destructor take
// the object's address at slot r; the array forms the element count at r and
// the first element's address at r + 1; the copy two addresses at r and r + 1
// (the destination nearer the top); the array copy the count at r and the
// two arrays at r + 1 and r + 2. Each pushes its own copy of an address and
// returns with ret popping what it pushed.
//
// Weak pointer types share one destructor and one array destructor, strong
// ones another (ScriptCompiler::pointerHelpers).
#include "script/compiler/DataType.h"

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// Each index names the plain destructor's entry; the array form is at index + 1.
constexpr int32_t kStrongHelper = 0;      // pointerHelpers: strong dtor, strong vdtor, weak dtor, weak vdtor
constexpr int32_t kWeakHelper = 2;

bool IsPointerType(const DataType& type)
{
    return type.kind == DataType::KindWeakPtr || type.kind == DataType::KindStrongPtr || type.kind == DataType::KindRawPtr;
}

bool IsStaticOrDynamicArray(int32_t kind)
{
    return kind == DataType::KindStaticArray || kind == DataType::KindDynamicArray;
}

// Walks up while the base is a class: for C deriving from B deriving from A it answers A, and for
// a class without a base class null.
const DataType* TopmostBaseClass(const DataType& type)
{
    const DataType* top = nullptr;
    for (const DataType* at = type.base.type; at && at->kind == DataType::KindClass; at = at->base.type)
        top = at;
    return top;
}

// The native mark can sit on the member's type or on its declaration, so both are looked at.
bool IsNativeMember(const DataType::Member& member)
{
    return (member.type.qualifiers & QualNative) || (member.declaration && (member.declaration->qualifiers & QualNative));
}

// Emits the words of one generated function.
class SpecialWriter {
public:
    // Slot numbers throughout are written relative to r, and each word pushed moves the earlier
    // slots up by one. Code added between a push and a slot access must adjust the number.
    explicit SpecialWriter(ScriptCompiler& compiler) : c(compiler), r(compiler.jitMode ? 0 : 1) {}

    // Answers the position that calls to the new function jump to. A type without a name of its
    // own is named by its type text, and the finished name is interned because the local string
    // ends with this method.
    int32_t Begin(const char* prefix, const DataType& type)
    {
        const String& name = type.name.IsEmpty() ? type.TypeText() : type.name;
        c.MarkLabel(false);
        const int32_t position = c.CodeSize();
        const String functionName = String::FromFormat("%s%s", prefix, name.CStr());
        c.BeginFunction(c.Intern(StringView(functionName.CStr(), functionName.Length())), nullptr, String());
        return position;
    }
    void Word(VmOp op, int32_t operand = 0) { c.Emit(VmWord(op, operand)); }
    bool Call(int32_t position) { return c.EmitJumpTo(VmOp::call, position); }
    // A call of a user-written function: direct when its code exists, else
    // a forward call the function patches when its code starts.
    void CallUser(AstNode* function)
    {
        // A negative codePosition means that the function's code has not started yet, so the jump
        // label is kept in the function's fixups.
        if (function->codePosition >= 0) {
            ok = Call(function->codePosition) && ok;
            return;
        }
        const int32_t label = c.EmitForwardJump(VmWord(VmOp::call));
        if (function->kind == AST_FUNC)
            static_cast<AstFunc*>(function)->callFixups.Add(label);
    }
    // slot destination - 1 = slot source + increment (the lstore32 view).
    void AddToSlot(int32_t increment, int32_t source, int32_t destination)
    {
        // The instruction counts the destination one higher than the source, so AddToSlot(-1, r, r
        // + 1) lowers slot r in place.
        c.Emit(VmWordSlots(VmOp::liadd_iconst, uint32_t(destination - 1), uint32_t(source), increment));
    }
    // Count 0 returns at once; the loop body follows a label.
    int32_t LoopEntry()
    {
        // The branch skips one word, the ret, when the count is not 0. The loops test the count
        // only at their end, so without this check a count of 0 would still run the body once and
        // then go on from -1.
        Word(VmOp::lpush32, r);
        Word(VmOp::ibnz_p, 1);
        Word(VmOp::ret);
        c.MarkLabel(false);
        return c.CodeSize();
    }
    void LoopBack(int32_t countSlot, int32_t loopStart)
    {
        // The body must already have lowered the count: starting from 3 it runs with 3, 2 and 1,
        // and falls through at 0.
        Word(VmOp::lpush32, countSlot);
        ok = c.EmitJumpTo(VmOp::ibnz_p, loopStart) && ok;
    }

    ScriptCompiler& c;
    const int32_t r;
    // Gathers failures over the whole function. Callers write the call before "&& ok" so that the
    // code is still emitted after an earlier failure.
    bool ok = true;
};

// Generates the constructors that this type's constructor will call. It must run before Begin,
// because each function's words go straight to the end of the code and a dependency generated
// later would land inside the open function.
bool ConstructDependencies(DataType& type, ScriptCompiler& compiler)
{
    DataType* element = type.element.type;
    if (element && element->kind != DataType::KindVoid && element->constructorFunction < 0 &&
        DataType::NeedsConstruction(type.element) && !element->GenerateConstructors(compiler))
        return false;
    DataType* base = type.base.type;
    if (base && base->kind != DataType::KindVoid && base->constructorFunction < 0 &&
        DataType::NeedsConstruction(type.base) && !base->GenerateConstructors(compiler))
        return false;
    for (int32_t i = type.members.count - 1; i >= 0; --i) {
        DataType* member = type.members[i].type.type;
        const bool aggregate = member && (member->kind == DataType::KindStruct || member->kind == DataType::KindClass ||
                                          member->kind == DataType::KindStaticArray);
        if (aggregate && member->constructorFunction < 0 && DataType::NeedsConstruction(type.members[i].type) &&
            !member->GenerateConstructors(compiler))
            return false;
    }
    return true;
}

// The object's vtable pointer at byte 4; the object address is at slot
// `objectSlot` once the vtable address is pushed.
void StoreVtablePointer(SpecialWriter& w, const DataType& type, int32_t objectSlot)
{
    // The value goes below and the address on top, the order pstoreptr_imm takes them in. The
    // pushed vtable address is why objectSlot is one more than the slot the object had before.
    w.c.EmitGlobalAddress(type.vtableOffset);
    w.Word(VmOp::lpushptr, objectSlot);
    w.Word(VmOp::pstoreptr_imm, 4);
}

// Steps 4 and 5: the base or native part, then a class's vtable pointer.
void ConstructBaseAndNative(SpecialWriter& w, const DataType& type)
{
    const bool native = (type.aggregateFlags & QualNative) != 0;
    const bool isClass = type.kind == DataType::KindClass;
    if (!native) {
        const DataType* base = type.base.type;
        // The address pushed by the caller serves as the base constructor's argument as it is, so
        // the base part begins where the object does. The base constructor leaves it on the stack
        // for the steps that follow.
        if (base && base->kind != DataType::KindVoid && base->constructorFunction >= 0)
            w.ok = w.Call(base->constructorFunction) && w.ok;
    } else if (type.nativeConstruct) {
        w.c.EmitPushInt(type.typeIndex);
        w.c.EmitBuiltin(BuiltinNativeCtor);
        if (!isClass)
            return;
        // For a native class only the topmost base's constructor runs; the script constructors of
        // the classes in between are not called.
        const DataType* top = TopmostBaseClass(type);
        if (top && top->constructorFunction >= 0)
            w.ok = w.Call(top->constructorFunction) && w.ok;
    }
    // The base constructor has stored its own class's vtable pointer, so this store must come
    // after it. The slot is r + 2 because the address copy and the vtable address both lie above
    // the argument.
    if (isClass)
        StoreVtablePointer(w, type, w.r + 2);
}

// Step 6: members that need construction, walking the address over them.
void ConstructMembers(SpecialWriter& w, const DataType& type)
{
    // One address is moved from member to member by the difference of the offsets: for members at
    // 8 and 20 it is raised by 8 and then by 12. This works because each constructor leaves its
    // argument on the stack.
    int32_t previous = 0;
    bool any = false;
    for (const DataType::Member& member : type.members) {
        const DataType* memberType = member.type.type;
        if (!memberType || !DataType::NeedsConstruction(member.type) || IsNativeMember(member) ||
            memberType->constructorFunction < 0)
            continue;
        w.Word(VmOp::push_iconst, member.offset - previous);
        w.Word(VmOp::aadd, 1);
        w.ok = w.Call(memberType->constructorFunction) && w.ok;
        previous = member.offset;
        any = true;
    }
    // The walk left the address on the last member, so the object's own address is fetched again
    // for the user constructor. With the last member at offset 0 it has not moved.
    if (any && previous != 0) {
        w.Word(VmOp::pop, 1);
        w.Word(VmOp::lpushptr, w.r);
    }
}

void WriteArrayConstructor(SpecialWriter& w, DataType& type)
{
    type.arrayConstructorFunction = w.Begin("$vctor$", type);
    // The loop start this answers is not used: the index pushed next must be set up once, so the
    // loop gets its own label after it.
    w.LoopEntry();
    w.Word(VmOp::push_iconst, 0);
    w.c.MarkLabel(false);
    const int32_t loop = w.c.CodeSize();
    // With the index on top, the count is at r + 1 and the first element at r + 2. The element's
    // address is first + index * size, so with a size of 12 the third element is built at 24.
    // Elements are built in ascending order.
    w.Word(VmOp::lpushptr, w.r + 2);
    w.Word(VmOp::lpush32, 1);
    w.Word(VmOp::aadd, type.size);
    w.ok = w.Call(type.constructorFunction) && w.ok;
    w.Word(VmOp::pop, 1);
    // The index in slot 0 goes up while the caller's count slot goes down, so the count argument
    // is 0 on return.
    w.AddToSlot(1, 0, 1);
    w.AddToSlot(-1, w.r + 1, w.r + 2);
    w.LoopBack(w.r + 1, loop);
    w.Word(VmOp::ret, 1);
}

bool DestructDependencies(DataType& type, ScriptCompiler& compiler)
{
    DataType* element = type.element.type;
    // A pointer type does not ask for its element's destructor: the strong helper reaches it
    // through the vtable and the weak one only drops a count. This also keeps a class that holds a
    // pointer to itself from recursing here.
    if (!IsPointerType(type) && element && element->kind != DataType::KindVoid && element->kind != DataType::KindString &&
        element->destructorFunction < 0 && DataType::NeedsDestruction(type.element) &&
        !element->GenerateDestructors(compiler))
        return false;
    DataType* base = type.base.type;
    // The base is generated without asking whether it needs destruction, because a destructor of a
    // type that is not native ends by jumping to its base's.
    if (base && base->kind != DataType::KindVoid && base->destructorFunction < 0 &&
        !base->GenerateDestructors(compiler))
        return false;
    for (int32_t i = type.members.count - 1; i >= 0; --i) {
        DataType* member = type.members[i].type.type;
        if (!member || member->destructorFunction >= 0 || !DataType::NeedsDestruction(type.members[i].type))
            continue;
        const bool hasOwn = member->kind == DataType::KindStruct || member->kind == DataType::KindClass ||
                            IsStaticOrDynamicArray(member->kind) || member->kind == DataType::KindWeakPtr ||
                            member->kind == DataType::KindStrongPtr;
        if (hasOwn && !member->GenerateDestructors(compiler))
            return false;
    }
    return true;
}

// Step 5: members that need destruction, last first.
// Native members are the native object's own: its destroy callback tears
// them down. A native type gets the address walked over the members put
// back, since its native destroy reads the object from it.
void DestroyMembers(SpecialWriter& w, const DataType& type)
{
    // The address copy is walked downwards by negative steps: for members at 8 and 20 it moves by
    // 20 and then by -12. Both the string builtin and a member's destructor must leave the address
    // in place for the next step.
    w.Word(VmOp::lpushptr, w.r);
    int32_t previous = 0;
    for (int32_t i = type.members.count - 1; i >= 0; --i) {
        const DataType::Member& member = type.members[i];
        const DataType* memberType = member.type.type;
        if (!memberType || !DataType::NeedsDestruction(member.type) || IsNativeMember(member))
            continue;
        const bool isString = memberType->kind == DataType::KindString;
        if (!isString && memberType->destructorFunction < 0)
            continue;
        w.Word(VmOp::push_iconst, member.offset - previous);
        w.Word(VmOp::aadd, 1);
        if (isString)
            w.c.EmitBuiltin(BuiltinPDelStrNp);
        else
            w.ok = w.Call(memberType->destructorFunction) && w.ok;
        previous = member.offset;
    }
    if (previous != 0 && (type.aggregateFlags & QualNative)) {
        w.Word(VmOp::pop, 1);
        w.Word(VmOp::lpushptr, w.r);
    }
}

// Step 6: what the type's own kind needs; answers the ret operand.
int32_t DestroyOwnKind(SpecialWriter& w, const DataType& type)
{
    // On entry the address copy pushed by DestroyMembers is on top. The answer is how many pushed
    // slots remain, so a case that uses up the address answers 0, and one that leaves a count
    // above it answers 2.
    switch (type.kind) {
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr: {
        // The pointer is loaded above its own address. What the release leaves in its place is
        // written back through that address at the end, which uses up both slots.
        w.Word(VmOp::lpushptr, 0);
        w.Word(VmOp::ploadptr_imm, 0);
        if (type.kind == DataType::KindWeakPtr) {
            w.c.EmitBuiltin(BuiltinDecWeak);
        } else {
            // The last strong reference: the object's destructor (virtual
            // slot 0) with the object as this, then the memory's share.
            w.c.EmitBuiltin(BuiltinDecStrong);
            const int32_t alive = w.c.EmitForwardJump(VmWord(VmOp::ibnz_p));
            // The first pushthis saves the current this, which puts the pointer at slot 1 for
            // loadthis_imm. The second pushes the object as the destructor's address argument. The
            // first popthis takes that argument off and the second restores the saved this.
            w.Word(VmOp::pushthis);
            w.Word(VmOp::loadthis_imm, 1);
            w.Word(VmOp::pushthis);
            w.Word(VmOp::vcall, 0);
            w.Word(VmOp::popthis);
            w.Word(VmOp::popthis);
            w.c.EmitBuiltin(BuiltinStrongZero);
            w.ok = w.c.ResolveJump(alive) && w.ok;
        }
        w.Word(VmOp::lswapptr);
        w.Word(VmOp::pstoreptr_imm, 0);
        return 0;
    }
    case DataType::KindString:
        w.c.EmitBuiltin(BuiltinPDelStrNp);
        return 1;
    case DataType::KindDynamicArray:
        // The address on top trades places with this, and popthis later takes the saved one back,
        // so no slot remains to be popped.
        w.Word(VmOp::loadthis);
        w.c.EmitPushInt(type.element.type->typeIndex);
        w.ok = w.c.EmitNativeCall(VmOp::nmcall, "__da_reset") && w.ok;
        w.Word(VmOp::pop, 1);
        w.Word(VmOp::popthis);
        return 0;
    case DataType::KindStaticArray: {
        const DataType* element = type.element.type;
        if (element->kind == DataType::KindString) {
            w.c.EmitPushInt(type.elementCount);
            w.c.EmitBuiltin(BuiltinVDelStr);
            return 0;
        }
        if (element->arrayDestructorFunction < 0)
            return 1;
        // The count over the address is the argument order of the array destructor. It leaves
        // both, hence the 2 answered.
        w.c.EmitPushInt(type.elementCount);
        w.ok = w.Call(element->arrayDestructorFunction) && w.ok;
        return 2;
    }
    default:
        return 1;
    }
}

void WriteArrayDestructor(SpecialWriter& w, DataType& type)
{
    type.arrayDestructorFunction = w.Begin("$vdtor$", type);
    const int32_t loop = w.LoopEntry();
    // Elements are destroyed last first: a count of 3 and a size of 8 give the offsets 16, 8 and
    // 0. The count is read at r + 1 here because the address pushed just before moved it up from
    // r.
    w.Word(VmOp::lpushptr, w.r + 1);
    w.Word(VmOp::lpush32, w.r + 1);
    w.Word(VmOp::push_iconst, -1);
    w.Word(VmOp::iadd);
    w.Word(VmOp::aadd, type.size);
    w.ok = w.Call(type.destructorFunction) && w.ok;
    w.Word(VmOp::pop, 1);
    w.AddToSlot(-1, w.r, w.r + 1);
    w.LoopBack(w.r, loop);
    w.Word(VmOp::ret);
}

// A run of plain bytes copied between the two objects.
void FlushCopyRun(SpecialWriter& w, int32_t offset, int32_t bytes)
{
    if (bytes <= 0)
        return;
    // The same slot number serves both sides: the first push reads the source at r + 1, which
    // moves the destination from r to r + 1 for the second. The destination so ends on top, as
    // pcopy needs it.
    for (int32_t side = 0; side < 2; ++side) {
        w.Word(VmOp::lpushptr, w.r + 1);
        if (offset != 0)
            w.Word(VmOp::aadd_iconst, offset);
    }
    w.Word(VmOp::pcopy, bytes);
}

// Step 10: members as runs of bytes, with the members that need destruction
// copied by their own means.
void CopyMembers(SpecialWriter& w, const DataType& type)
{
    // Neighbouring plain members merge into one pcopy. With ints at 0 and 4, a string at 8 and an
    // int at 12, the code copies 8 bytes at 0, then the string, then 4 bytes at 12.
    int32_t runStart = 0;
    int32_t runBytes = 0;
    for (const DataType::Member& member : type.members) {
        const DataType* memberType = member.type.type;
        if (!memberType)
            continue;
        if (!DataType::NeedsDestruction(member.type)) {
            const int32_t size = member.type.IsReference() ? 4 : memberType->size;
            // A gap ends the run: after a byte at 0 an int at 4 starts a new one, so the padding
            // between them is not copied.
            if (runBytes > 0 && member.offset != runStart + runBytes) {
                FlushCopyRun(w, runStart, runBytes);
                runBytes = 0;
            }
            if (runBytes == 0)
                runStart = member.offset;
            runBytes += size;
            continue;
        }
        // The pending run is written before the member's own copy, which keeps the copies in
        // member order and stops the run from spanning a member that needs its own.
        FlushCopyRun(w, runStart, runBytes);
        runBytes = 0;
        const bool isPointer = memberType->kind == DataType::KindWeakPtr || memberType->kind == DataType::KindStrongPtr;
        for (int32_t side = 0; side < 2; ++side) {
            w.Word(VmOp::lpushptr, w.r + 1);
            if (member.offset != 0)
                w.Word(VmOp::aadd_iconst, member.offset);
            // A pointer's copy function takes the source as the pointer itself and only the
            // destination as an address, so the source side is loaded here.
            if (side == 0 && isPointer)
                w.Word(VmOp::ploadptr_imm, 0);
        }
        if (memberType->kind == DataType::KindString) {
            w.c.EmitBuiltin(BuiltinPCopyStr);
        } else if (memberType->copyFunction >= 0) {
            w.ok = w.Call(memberType->copyFunction) && w.ok;
            w.Word(VmOp::pop, 2);
        }
    }
    FlushCopyRun(w, runStart, runBytes);
}

// Step 11: what the type's own kind needs to be copied.
void CopyOwnKind(SpecialWriter& w, const DataType& type)
{
    const DataType* element = type.element.type;
    switch (type.kind) {
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr:
        // The new pointer gains its reference before the destructor releases the old one. In the
        // other order, assigning a pointer to itself could free the object first. The destructor
        // leaves the destination address on top, ready for the store.
        w.Word(VmOp::lpushptr, w.r + 1);
        w.c.EmitPushName(Name::FromString(element ? element->name : String()));
        w.c.EmitBuiltin(type.kind == DataType::KindWeakPtr ? BuiltinFixAddWeak : BuiltinFixAddStrong);
        w.Word(VmOp::lpushptr, w.r + 1);
        w.ok = w.Call(type.destructorFunction) && w.ok;
        w.Word(VmOp::pstoreptr_imm, 0);
        return;
    case DataType::KindString:
        w.Word(VmOp::lpushptr, w.r + 1);
        w.Word(VmOp::lpushptr, w.r + 1);
        w.c.EmitBuiltin(BuiltinPCopyStr);
        return;
    case DataType::KindDynamicArray:
        // The destination array becomes this; both addresses leave again.
        w.Word(VmOp::lpushptr, w.r + 1);
        w.Word(VmOp::lpushptr, w.r + 1);
        w.Word(VmOp::loadthis);
        w.c.EmitPushInt(element->typeIndex);
        w.ok = w.c.EmitNativeCall(VmOp::nmcall, "__da_assign") && w.ok;
        w.Word(VmOp::pop, 1);
        w.Word(VmOp::popthis);
        w.Word(VmOp::pop, 1);
        return;
    case DataType::KindStaticArray:
        if (element->kind == DataType::KindString) {
            w.Word(VmOp::lpushptr, w.r + 1);
            w.Word(VmOp::lpushptr, w.r + 1);
            w.c.EmitPushInt(type.elementCount);
            w.c.EmitBuiltin(BuiltinVCopyStr);
        } else if (element->arrayCopyFunction >= 0) {
            // The count goes on top of the two addresses, as the array copy expects. That function
            // leaves all three, while the string builtin above takes them off itself.
            w.Word(VmOp::lpushptr, w.r + 1);
            w.Word(VmOp::lpushptr, w.r + 1);
            w.c.EmitPushInt(type.elementCount);
            w.ok = w.Call(element->arrayCopyFunction) && w.ok;
            w.Word(VmOp::pop, 3);
        }
        return;
    default:
        return;
    }
}

void WriteCopy(SpecialWriter& w, DataType& type)
{
    const int32_t position = w.Begin("$copy$", type);
    // A copy function set earlier stays in force, and the calls written elsewhere go to it. A new
    // position is recorded before the body is written.
    if (type.copyFunction < 0)
        type.copyFunction = position;
    const DataType* base = type.base.type;
    if (base && base->kind != DataType::KindVoid && base->copyFunction >= 0) {
        w.Word(VmOp::lpushptr, w.r + 1);
        w.Word(VmOp::lpushptr, w.r + 1);
        w.ok = w.Call(base->copyFunction) && w.ok;
        w.Word(VmOp::pop, 2);
    }
    CopyMembers(w, type);
    CopyOwnKind(w, type);
    w.Word(VmOp::ret);
}

void WriteArrayCopy(SpecialWriter& w, DataType& type)
{
    type.arrayCopyFunction = w.Begin("$vcopy$", type);
    const bool isPointer = type.kind == DataType::KindWeakPtr || type.kind == DataType::KindStrongPtr;
    const int32_t loop = w.LoopEntry();
    for (int32_t side = 0; side < 2; ++side) {
        // On the first pass slot r + 2 is the source array; once its element address is pushed,
        // the same number reads the destination. The count moves up likewise, which is why its
        // slot includes side.
        w.Word(VmOp::lpushptr, w.r + 2);
        w.Word(VmOp::lpush32, w.r + 1 + side);
        w.Word(VmOp::push_iconst, -1);
        w.Word(VmOp::iadd);
        w.Word(VmOp::aadd, type.size);
        if (side == 0 && isPointer)
            w.Word(VmOp::ploadptr_imm, 0);
    }
    w.ok = w.Call(type.copyFunction) && w.ok;
    w.Word(VmOp::pop, 2);
    w.AddToSlot(-1, w.r, w.r + 1);
    w.LoopBack(w.r, loop);
    w.Word(VmOp::ret);
}

}  // namespace

bool DataType::GenerateConstructors(ScriptCompiler& compiler)
{
    // A position already set means the function exists, so repeated requests from other types cost
    // nothing.
    if (constructorFunction >= 0)
        return true;
    if (!ConstructDependencies(*this, compiler))
        return false;
    SpecialWriter w(compiler);
    constructorFunction = w.Begin("$ctor$", *this);
    // Only the constructor of the class named object counts, so a derived object whose
    // constructors chain to it is counted once.
    if (kind == KindClass && name == "object")
        compiler.EmitBuiltin(BuiltinIncObjCounter);
    w.Word(VmOp::lpushptr, w.r);
    ConstructBaseAndNative(w, *this);
    ConstructMembers(w, *this);
    int32_t returnWords = 1;
    // The user constructor runs after the base, the vtable pointer and the members are set up, so
    // it can rely on them. loadthis and popthis use up the address copy, which leaves nothing for
    // ret to pop.
    if (constructorNode) {
        w.Word(VmOp::loadthis);
        w.CallUser(constructorNode);
        w.Word(VmOp::popthis);
        returnWords = 0;
    }
    const DataType* elementType = element.type;
    if (kind == KindStaticArray && elementType && elementType->arrayConstructorFunction >= 0) {
        w.c.EmitPushInt(elementCount);
        w.ok = w.Call(elementType->arrayConstructorFunction) && w.ok;
        returnWords = 2;
    }
    w.Word(VmOp::ret, returnWords);
    if (kind != KindClass)
        WriteArrayConstructor(w, *this);
    // Most emitting calls answer nothing, so their failures show only in codeFailed; both must be
    // checked.
    return w.ok && !compiler.codeFailed;
}

bool DataType::GenerateDestructors(ScriptCompiler& compiler)
{
    if (destructorFunction >= 0 || kind == KindString || kind == KindRawPtr)
        return true;
    SpecialWriter w(compiler);
    const int32_t helper = kind == KindStrongPtr ? kStrongHelper : kind == KindWeakPtr ? kWeakHelper : -1;
    // Later pointer types reuse the destructors already written but still get copies of their own,
    // because a pointer's copy code contains the name of its element type.
    if (helper >= 0 && compiler.pointerHelpers[helper] >= 0) {
        destructorFunction = compiler.pointerHelpers[helper];
        arrayDestructorFunction = compiler.pointerHelpers[helper + 1];
        WriteCopy(w, *this);
        WriteArrayCopy(w, *this);
        return w.ok && !compiler.codeFailed;
    }
    if (!DestructDependencies(*this, compiler))
        return false;
    destructorFunction = w.Begin("$dtor$", *this);
    // A derived destructor jumps here with its own vtable still in the object. Storing this
    // class's pointer first makes virtual calls from the user destructor resolve at this level. No
    // address copy is pushed yet, hence r + 1.
    if (kind == KindClass)
        StoreVtablePointer(w, *this, w.r + 1);
    // Runs before the members are destroyed, so the user's code still finds them intact.
    if (destructorNode && (kind == KindStruct || kind == KindClass)) {
        w.Word(VmOp::lpushptr, w.r);
        w.Word(VmOp::loadthis);
        w.CallUser(destructorNode);
        w.Word(VmOp::popthis);
    }
    DestroyMembers(w, *this);
    const int32_t returnWords = DestroyOwnKind(w, *this);
    const bool native = (aggregateFlags & QualNative) != 0;
    bool isNativeStruct = false;
    if (native && nativeDestroy) {
        compiler.EmitPushInt(typeIndex);
        compiler.EmitBuiltin(BuiltinNativeDtor);
        isNativeStruct = kind != KindClass;
        const DataType* top = kind == KindClass ? TopmostBaseClass(*this) : nullptr;
        if (top && top->destructorFunction >= 0)
            w.ok = w.Call(top->destructorFunction) && w.ok;
    }
    if (kind == KindClass && name == "object" && !isNativeStruct)
        compiler.EmitBuiltin(BuiltinDecObjCounter);
    const DataType* baseType = base.type;
    // A native type returns here even with a base, since the topmost base's destructor was called
    // above where one was needed.
    if (!baseType || baseType->kind == KindVoid || native) {
        w.Word(VmOp::ret, returnWords);
    } else {
        // A tail jump: the base destructor's ret ends both.
        w.Word(VmOp::pop, 1);
        w.ok = compiler.EmitJumpTo(VmOp::br, baseType->destructorFunction) && w.ok;
    }
    // A class gets no array destructor and no copy functions here.
    if (kind == KindClass)
        return w.ok && !compiler.codeFailed;
    WriteArrayDestructor(w, *this);
    // Recorded for the next pointer type of the same strength only once both destructors are
    // written.
    if (helper >= 0) {
        compiler.pointerHelpers[helper] = destructorFunction;
        compiler.pointerHelpers[helper + 1] = arrayDestructorFunction;
    }
    // The copies come after the destructor because a pointer's copy calls it, and the array copy
    // comes last because it calls the copy function.
    WriteCopy(w, *this);
    WriteArrayCopy(w, *this);
    return w.ok && !compiler.codeFailed;
}
