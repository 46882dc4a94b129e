// Fuzz target: the text form of reflected values (TypeDesc::ParseText, as
// PropertyDesc::SetFromText reaches it and as a reader taking several values
// from one definition-mode lexer does) over a struct with a field of every
// basic kind, two enums of different widths, a nested struct, a fixed and a
// dynamic array. The first byte picks the first field; the rest is the text.
//
// Besides the sanitizers' checks it traps when a failed parse changed the
// field, when a kind without a text form parsed, or when a value of a kind
// whose text is exact (all but the floating kinds) does not come back equal
// from its own ToString text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/containers/Array.h"
#include "core/io/MemoryStream.h"
#include "core/lex/Lexer.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"

namespace TypeTextFuzz {

struct Float3 {
    float x = 1.0f, y = 2.0f, z = 3.0f;
};
const char* ReflectedTypeName(const Float3*) { return "Fuzz::Float3"; }

enum class Shape : int32_t { Box = 0, Sphere = 3, Cone = -7 };
const char* ReflectedTypeName(const Shape*) { return "Fuzz::Shape"; }

enum class Level : uint8_t { Low = 1, High = 200 };
const char* ReflectedTypeName(const Level*) { return "Fuzz::Level"; }

struct Record {
    bool flag = false;
    uint8_t byte = 7;
    int8_t signedByte = -7;
    uint16_t unsignedShort = 700;
    int16_t signedShort = -700;
    uint32_t unsignedInt = 70000;
    int32_t signedInt = -70000;
    uint64_t unsignedLong = 7000000000ull;
    int64_t signedLong = -7000000000ll;
    float single = 0.5f;
    double precise = 0.25;
    Name tag;
    String label = "label";
    Shape shape = Shape::Sphere;
    Level level = Level::High;
    Float3 point;
    Float3 corners[2];
    Array<int32_t> values;
};

}  // namespace TypeTextFuzz

namespace {

using TypeTextFuzz::Record;

StructDesc* recordScope = nullptr;

void RegisterTypes()
{
    StructDesc* root = ClassRegistry::Get()->GetRootScope();
    TypeTextFuzz::Float3 v;
    StructDesc* vector = new StructDesc("Fuzz::Float3", "", sizeof(v), alignof(TypeTextFuzz::Float3), nullptr);
    vector->AddProperty(&v, &v.x, "x", 0, nullptr).AddProperty(&v, &v.y, "y", 0, nullptr).AddProperty(&v, &v.z, "z", 0, nullptr);
    root->AddType(TypeDesc::FromStruct(vector, Name("Fuzz::Float3"), TypeKind::kStruct, TypeFlags::kFlat));
    root->AddType((new TypeDesc(TypeKind::kEnum, Name("Fuzz::Shape"), 4, 4))
                      ->AddEnumItem("Box", 0)
                      ->AddEnumItem("Sphere", 3)
                      ->AddEnumItem("Cone", -7));
    root->AddType((new TypeDesc(TypeKind::kEnum, Name("Fuzz::Level"), 1, 1))
                      ->AddEnumItem("Low", 1)
                      ->AddEnumItem("High", 200));

    Record r;
    recordScope = new StructDesc("Fuzz::Record", "", sizeof(Record), alignof(Record), nullptr);
    recordScope->AddProperty(&r, &r.flag, "flag", 0, nullptr)
        .AddProperty(&r, &r.byte, "byte", 0, nullptr)
        .AddProperty(&r, &r.signedByte, "signedByte", 0, nullptr)
        .AddProperty(&r, &r.unsignedShort, "unsignedShort", 0, nullptr)
        .AddProperty(&r, &r.signedShort, "signedShort", 0, nullptr)
        .AddProperty(&r, &r.unsignedInt, "unsignedInt", 0, nullptr)
        .AddProperty(&r, &r.signedInt, "signedInt", 0, nullptr)
        .AddProperty(&r, &r.unsignedLong, "unsignedLong", 0, nullptr)
        .AddProperty(&r, &r.signedLong, "signedLong", 0, nullptr)
        .AddProperty(&r, &r.single, "single", 0, nullptr)
        .AddProperty(&r, &r.precise, "precise", 0, nullptr)
        .AddProperty(&r, &r.tag, "tag", 0, nullptr)
        .AddProperty(&r, &r.label, "label", 0, nullptr)
        .AddProperty(&r, &r.shape, "shape", 0, nullptr)
        .AddProperty(&r, &r.level, "level", 0, nullptr)
        .AddProperty(&r, &r.point, "point", 0, nullptr)
        .AddProperty(&r, &r.corners, "corners", 0, nullptr)
        .AddProperty(&r, &r.values, "values", 0, nullptr);
    root->AddType(TypeDesc::FromStruct(recordScope, Name("Fuzz::Record"), TypeKind::kStruct, 0));
}

bool InitializeTypeText()
{
    Core::Init(nullptr);
    RegisterTypes();
    return true;
}

bool HasTextForm(int32_t kind) { return kind >= TypeKind::kBool && kind <= TypeKind::kEnum; }

bool ExactText(int32_t kind) { return HasTextForm(kind) && kind != TypeKind::kFloat && kind != TypeKind::kDouble; }

// One field set from the text, as a property editor or a setting does.
void SetOneField(const PropertyDesc& property, const char* text)
{
    Record record;
    Record untouched;
    const TypeDesc* type = property.type;
    if (!property.SetFromText(&record, text)) {
        FuzzCheck(TypeDesc::Equals(type, property.FieldOf(&record), property.FieldOf(&untouched)));
        return;
    }
    FuzzCheck(HasTextForm(type->kind));
    if (!ExactText(type->kind))
        return;
    const String shown = type->ToString(property.FieldOf(&record), false);
    Record again;
    FuzzCheck(property.SetFromText(&again, shown.CStr()));
    FuzzCheck(TypeDesc::Equals(type, property.FieldOf(&again), property.FieldOf(&record)));
}

// The fields from the first on, in their order, from one lexer until a
// value does not parse.
void ReadFields(int32_t first, const uint8_t* text, size_t size)
{
    MemoryStream stream = MemoryStream::FromBuffer(text, int32_t(size));
    Lexer lexer(Lexer::ModeDefinition);
    lexer.Open(stream, String("fuzz"));
    Record record;
    for (int32_t i = first; i < recordScope->properties.count; ++i) {
        const PropertyDesc& property = *recordScope->properties[i];
        if (!property.type->ParseText(property.FieldOf(&record), lexer))
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeTypeText();
    (void)initialized;
    if (size < 1 || size > (1u << 16))
        return 0;
    const int32_t first = data[0] % recordScope->properties.count;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto pass = [&] {
        SetOneField(*recordScope->properties[first], text.c_str());
        ReadFields(first, data + 1, size - 1);
    };
    // The name table caches the texts it builds and empties the cache whole
    // at its limit: a pass that empties it makes the next one refill it. A
    // first pass outside the count leaves the counted ones nothing to add.
    pass();
    FuzzTrapOnLeak(pass);
    return 0;
}
