// Reading stored values into reflected fields. A value whose stored type no
// longer matches its destination is skipped, so files survive the removal and
// retyping of properties.
#include <algorithm>

#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/reflect/PropertyDesc.h"
#include "core/object/SerializeContext.h"
#include "core/containers/StackArray.h"
#include "core/io/Stream.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/reflect/ValueEncoding.h"

namespace ValueEncoding {

namespace {

// Stored type names are looked up from here, so a null scope still finds the global types while
// the registry exists.
StructDesc* ScopeOrRoot(StructDesc* scope)
{
    if (scope)
        return scope;
    return ClassRegistry::Get() ? ClassRegistry::Get()->GetRootScope() : nullptr;
}

bool ReadString(void* destination, Stream& stream)
{
    String text;
    // The text goes to a local first, so a failed read leaves the field's old string in place.
    if (!text.Read(stream))
        return false;
    if (SerializeContext* context = stream.GetContext())
        context->InternString(text);
    *static_cast<String*>(destination) = text;
    return true;
}

// An item no type of that name knows leaves the field as it is.
bool ReadEnum(const TypeDesc& type, StructDesc* scope, void* destination, Stream& stream, Name typeName)
{
    // Items are stored by name, so a renumbered enum still loads: an item saved when its value was
    // 1 is written as 3 if that is its value now. The name is consumed before any look-up, which
    // leaves the stream behind the value even when the item is unknown.
    Name itemName;
    if (!stream.ReadName(itemName))
        return false;
    StructDesc* where = ScopeOrRoot(scope);
    const TypeDesc* stored = where ? where->FindType(typeName) : nullptr;
    if (const EnumItem* item = stored ? stored->FindEnumItem(itemName) : nullptr)
        type.WriteEnumValue(destination, item->value);
    return true;
}

// Reads one of two layouts. Flat members follow each other in declaration order with neither names
// nor headers, so the member list must match the one that was saved. Otherwise each member is a
// name and a value with its own header, and a none name ends the list; members may then come in
// another order or be missing, and missing ones keep their value.
bool ReadStruct(const TypeDesc& type, void* destination, Stream& stream, bool flat, int32_t depth)
{
    StructDesc* members = type.structDesc;
    uint8_t* base = static_cast<uint8_t*>(destination);
    if (flat) {
        if (!members)
            return true;
        for (PropertyDesc* member : members->properties) {
            // Unsaved members take no bytes in the flat layout; reading one would shift the
            // members after it.
            if (member->flags & PropertyFlags::kNotSaved)
                continue;
            if (!member->type ||
                !ReadValue(*member->type, members, base + member->offset, stream, member->type, depth + 1))
                return false;
        }
        return true;
    }
    // A member stored twice is read once: the second copy is skipped.
    StackArray<const PropertyDesc*, 16> seen;
    for (;;) {
        Name memberName;
        if (!stream.ReadName(memberName))
            return false;
        if (memberName.IsNone())
            return true;
        // Searching the outer scopes too finds members declared in a parent.
        const PropertyDesc* member = members ? members->FindProperty(memberName, true) : nullptr;
        // A repeated member must not be read again: refilling an array could move storage that
        // fixups from the first copy still point into. Unknown and repeated members are skipped by
        // the header in the stream, which keeps the next name in step.
        if (member && member->type && seen.IndexOf(member) < 0) {
            if (seen.Add(member) < 0 ||
                !ReadValue(*member->type, members, base + member->offset, stream, nullptr, depth + 1))
                return false;
        } else if (!SkipValue(stream, 0, Name(), nullptr, depth + 1)) {
            return false;
        }
    }
}

// The field is filled when the package load resolves the reference.
bool ReadPointer(const TypeDesc& type, void* destination, Stream& stream)
{
    Name package, object;
    if (!stream.ReadName(package) || !stream.ReadName(object))
        return false;
    // Two none names stand for no reference: no fixup is recorded and the field keeps what it
    // holds.
    if (package.IsNone() && object.IsNone())
        return true;
    SerializeContext* context = stream.GetContext();
    // The fixup keeps the field's address, not a value, so the field must stay where it is until
    // the fixup is resolved, or be followed by MoveFixups.
    return context->fixups.Add(PointerFixup{static_cast<void**>(destination), package, object, type.flags}) >= 0;
}

// Storage of a dynamic array moved: object references and script values
// recorded into its elements since the array began move with them.
template <typename Fixup, typename Destination>
void MoveFixupList(Array<Fixup>& fixups, Destination Fixup::*destination, int32_t first, const uint8_t* from,
                   int64_t bytes, uint8_t* to)
{
    // The range is half open, and old addresses are only compared, not read through, since the old
    // block may be gone. With 32 bytes moved from 1000 to 5000, a destination of 1008 becomes
    // 5008; one at 1032 lies outside and stays.
    for (int32_t i = first; i < fixups.count; ++i) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(fixups[i].*destination);
        if (at >= from && at < from + bytes)
            fixups[i].*destination = reinterpret_cast<Destination>(to + (at - from));
    }
}

// Lengths of the two fixup lists when an array begins; records before these marks belong to
// earlier values and are not visited.
struct FixupMarks {
    int32_t pointers = 0;
    int32_t scripts = 0;
};

FixupMarks MarkFixups(const SerializeContext* context)
{
    return context ? FixupMarks{context->fixups.count, context->scriptFixups.count} : FixupMarks{};
}

void MoveFixups(SerializeContext* context, const FixupMarks& first, const uint8_t* from, int64_t bytes, uint8_t* to)
{
    if (!context)
        return;
    MoveFixupList(context->fixups, &PointerFixup::destination, first.pointers, from, bytes, to);
    MoveFixupList(context->scriptFixups, &ScriptFixup::destination, first.scripts, from, bytes, to);
}

// Reads one array value in a single call of Read. The header gives the count and the element type,
// which must match the destination's or the elements are skipped. A fixed array is then filled in
// place, while a dynamic one is sized through its accessor, at once when the bytes left are known
// and in steps otherwise. ReadRange does the element reading for all three paths.
class ArrayReader {
public:
    ArrayReader(const TypeDesc& type, StructDesc* scope, void* destination, Stream& stream, int32_t depth)
        : type_(type), scope_(scope), destination_(destination), stream_(stream), depth_(depth)
    {
    }

    bool Read()
    {
        uint32_t count = 0;
        Name elementName;
        if (!ReadArrayHeader(stream_, count, elementKind_, elementName))
            return false;
        StructDesc* where = ScopeOrRoot(scope_);
        const TypeDesc* stored = where ? where->FindType(elementName) : nullptr;
        const bool flat = (elementKind_ & kFlatBit) != 0;
        // Flat elements have no headers, so without their type their extent is unknown and they
        // cannot even be skipped; the whole read fails instead.
        if (flat && !stored) {
            LogLine::Printf("Mandatory type %s not found => aborting", elementName.ToString().CStr());
            return false;
        }
        element_ = type_.element;
        const int32_t kind = elementKind_ & kKindMask;
        // The element's kind and name must agree in the stream, the scope and the destination. The
        // positive size is needed by the later division and stride, and a dynamic array needs its
        // accessor to be resized.
        const bool matches = stored && element_ && element_->size > 0 && stored->kind == kind &&
                             element_->kind == kind && stored->name == element_->name &&
                             (type_.kind == TypeKind::kFixedArray || !type_.arrayOps.IsEmpty());
        if (!matches)
            return SkipElements(stream_, count, elementKind_, elementName, stored, depth_);
        raw_ = kind == TypeKind::kByte || kind == TypeKind::kSByte;
        known_ = flat ? element_ : nullptr;
        if (type_.kind == TypeKind::kFixedArray) {
            // With 5 stored elements and room for 3, three are read and two skipped; with 2
            // stored, the third keeps its old value.
            const int32_t taken = std::min(int32_t(count), type_.ElementCount(destination_));
            return ReadRange(static_cast<uint8_t*>(destination_), 0, taken) &&
                   SkipElements(stream_, count - uint32_t(taken), elementKind_, elementName, stored, depth_);
        }
        // The fewest bytes one element can take: a raw byte is one, a headed value has at least
        // its kind byte, and a flat one depends on its type.
        const int32_t minBytes = raw_ || !flat ? 1 : MinPayloadSize(element_);
        if (!CountFits(stream_, count, minBytes))
            return false;
        return stream_.BytesLeft() >= 0 ? ReadAll(int32_t(count)) : ReadGrowing(int32_t(count));
    }

private:
    // Sets the element count through the array's accessor; false when it could not.
    bool Resize(int32_t count, uint8_t*& storage)
    {
        // The accessor's result is ignored; reading the count back shows whether the resize
        // worked.
        type_.arrayOps.Invoke(ArrayOp::kSetCount, destination_, nullptr, count);
        if (type_.ElementCount(destination_) != count)
            return false;
        // Cleared first, so an accessor that stores no address is noticed; a null address is
        // accepted for an empty array.
        storage = nullptr;
        type_.arrayOps.Invoke(ArrayOp::kStorage, destination_, &storage, 0);
        return count == 0 || storage;
    }

    // The count fits the bytes left, so storage for all of it is backed by data.
    bool ReadAll(int32_t count)
    {
        uint8_t* storage = nullptr;
        // Storage is sized once before any element is read, so no fixup recorded here needs
        // moving.
        return Resize(count, storage) && ReadRange(storage, 0, count);
    }

    // The extent of the data is unknown: storage grows only as elements
    // arrive, each step at most doubling what was read, so a corrupt count
    // ends at the end of the data instead of in one huge allocation.
    bool ReadGrowing(int32_t count)
    {
        uint8_t* storage = nullptr;
        // An empty stored array must still drop the elements the destination already holds.
        if (count == 0)
            return Resize(0, storage);
        SerializeContext* context = stream_.GetContext();
        const FixupMarks firstFixup = MarkFixups(context);
        // An element larger than the first piece would divide to 0, so at least one is taken and
        // the loop advances.
        const int32_t firstPiece = std::max(1, kFirstPieceBytes / element_->size);
        int32_t taken = 0;
        while (taken < count) {
            // With a first piece of 4 and a count of 20, the steps end at 4, 8, 16 and 20.
            const int32_t next = taken + std::min(count - taken, std::max(taken, firstPiece));
            uint8_t* const before = storage;
            if (!Resize(next, storage))
                return false;
            // Only the elements already read can hold fixups, hence the length in taken. This runs
            // before the next elements are read, so that their new addresses are not mistaken for
            // old ones.
            if (before && storage != before)
                MoveFixups(context, firstFixup, before, int64_t(taken) * element_->size, storage);
            if (!ReadRange(storage, taken, next))
                return false;
            taken = next;
        }
        return true;
    }

    bool ReadRange(uint8_t* storage, int32_t from, int32_t to)
    {
        // An empty range returns before the stream is touched, as storage may be null then.
        if (raw_)
            return from == to || stream_.ReadExact(storage + from, to - from);
        for (int32_t i = from; i < to; ++i) {
            // The index is widened before the multiplication so that a large array's byte offset
            // does not overflow 32 bits.
            if (!ReadValue(*element_, scope_, storage + int64_t(i) * element_->size, stream_, known_, depth_ + 1))
                return false;
        }
        return true;
    }

    const TypeDesc& type_;
    StructDesc* scope_;
    void* destination_;
    Stream& stream_;
    int32_t depth_;
    uint8_t elementKind_ = 0;
    const TypeDesc* element_ = nullptr;           // the destination's element type
    const TypeDesc* known_ = nullptr;             // flat elements carry no header
    bool raw_ = false;                            // bytes, moved in one piece
};

}  // namespace

bool ReadValue(const TypeDesc& type, StructDesc* scope, void* destination, Stream& stream, const TypeDesc* known,
               int32_t depth)
{
    // Members and elements each go one level deeper, so this bounds the recursion that nested or
    // corrupt data can cause.
    if (depth > kMaxValueDepth)
        return false;
    uint8_t kindByte = 0;
    Name typeName;
    if (known) {
        // Nothing is read from the stream here: the surroundings already fixed the kind and the
        // name.
        kindByte = KindByte(known);
        typeName = known->name;
    } else {
        if (!stream.ReadExact(&kindByte, 1))
            return false;
        const int32_t kind = kindByte & kKindMask;
        // Arrays carry no type name of their own; their element type comes in the array header
        // that ArrayReader reads.
        if (kind != TypeKind::kFixedArray && kind != TypeKind::kDynamicArray && !stream.ReadName(typeName))
            return false;
    }
    const int32_t kind = kindByte & kKindMask;
    const bool isArray = kind == TypeKind::kFixedArray || kind == TypeKind::kDynamicArray;
    // A mismatch is not an error if the skip succeeds: a stored Int, kind 7, meeting a Float
    // field, kind 10, is passed over and the field keeps its value.
    if (kind != type.kind || (!isArray && typeName != type.name))
        return SkipValue(stream, kindByte, typeName, known, depth);
    if (kind == TypeKind::kBool) {
        // Read through a byte because a bool may hold only 0 or 1; a stored 2 becomes true.
        uint8_t byte = 0;
        if (!stream.ReadExact(&byte, 1))
            return false;
        *static_cast<bool*>(destination) = byte != 0;
        return true;
    }
    if (const int32_t bytes = NumberBytes(kind))
        return stream.ReadExact(destination, bytes);
    switch (kind) {
    case TypeKind::kName:
        return stream.ReadName(*static_cast<Name*>(destination));
    case TypeKind::kString:
        return ReadString(destination, stream);
    case TypeKind::kEnum:
        return ReadEnum(type, scope, destination, stream, typeName);
    case TypeKind::kStruct:
        // The layout follows the flat bit of the value's header, not the flags of the destination
        // type.
        return ReadStruct(type, destination, stream, (kindByte & kFlatBit) != 0, depth);
    case TypeKind::kPointer:
        return ReadPointer(type, destination, stream);
    case TypeKind::kFixedArray:
    case TypeKind::kDynamicArray:
        return ArrayReader(type, scope, destination, stream, depth).Read();
    case TypeKind::kHooked4:
    case TypeKind::kHooked8: {
        SerializeContext* context = stream.GetContext();
        // The hook consumes the value itself; without a context there is no hook to call and the
        // read fails.
        return context && context->loadHooks[SerializeContext::HookSlot(kind)].Invoke(destination, &stream);
    }
    default:
        return false;                              // class values carry no data
    }
}

}  // namespace ValueEncoding

bool TypeDesc::Read(StructDesc* scope, void* destination, Stream& stream, const TypeDesc* known) const
{
    // Nesting is counted from 0 for each outermost value.
    return ValueEncoding::ReadValue(*this, scope, destination, stream, known, 0);
}
