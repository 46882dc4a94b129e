// The value printer: renderings by kind, length limits, pointers with their
// objects, and memory that cannot be read.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "core/os/OsMemory.h"
#include "core/text/StringBuilder.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::TestEngine;

// Lays out values in plain memory, describes them with built-in or hand-made DataType records and
// compares the text that FormatValue gives. Script pointers are 32-bit words, so host addresses
// are narrowed to 32 bits, and the tests that follow pointers need the process's memory to lie
// below 4 GiB. Without a compiler argument a pointer prints its address and counts but not its
// object, since the compiler's registered types decide which class records are believed. The later
// tests put values against an inaccessible page to check that unreadable memory gives a question
// mark and not a crash.
std::string Print(const DataType& type, const void* value, int32_t limit = 1024,
                  const ScriptCompiler* compiler = nullptr)
{
    StringBuilder out;
    type.FormatValue(out, value, limit, compiler);
    return out.CStr();
}

// Matches the printer's form of an address: eight upper-case digits with leading zeros, so 0x1000
// becomes 00001000.
std::string Hex(const void* address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", uint32_t(reinterpret_cast<uintptr_t>(address)));
    return text;
}

// Fills in only what the kinds have in common. Members, base and element are left for the caller,
// and the record is unknown to any compiler until it is registered.
DataType Record(int32_t kind, const char* name, int32_t size)
{
    DataType type;
    type.kind = kind;
    type.name = name;
    type.size = size;
    type.alignment = 4;
    return type;
}

// A script object: native vtable, script vtable, strong and weak counts,
// then one int field.
struct TestObject {
    // The field order is the layout the printer reads: four 4-byte words put x at offset 16, which
    // the member records below rely on, and make the object 20 bytes long.
    uint32_t nativeVtable = 0;
    uint32_t scriptVtable = 0;
    int32_t strong = 1;
    int32_t weak = 1;
    int32_t x = 3;
};

class ValuePrinter : public ::testing::Test {
protected:
    DataType* B(int32_t kind) { return engine.Compiler().BuiltinType(kind); }

    TestEngine engine;
};

TEST_F(ValuePrinter, ScalarsByKind)
{
    const int32_t minusTwo = -2;
    const uint32_t big = 4000000000u;
    const int64_t longValue = -5000000000LL;
    const uint8_t yes = 1;
    const uint8_t byteValue = 200;
    const int16_t shortValue = -7;
    const double real = 0.25;
    const int32_t letter = 0x00e9;
    const uint32_t noName = 0;
    EXPECT_EQ(Print(*B(DataType::KindInt), &minusTwo), "-2");
    EXPECT_EQ(Print(*B(DataType::KindUInt), &big), "4000000000");
    EXPECT_EQ(Print(*B(DataType::KindLong), &longValue), "-5000000000");
    EXPECT_EQ(Print(*B(DataType::KindBool), &yes), "true");
    EXPECT_EQ(Print(*B(DataType::KindByte), &byteValue), "200");
    // The same byte as above read as signed: 200 - 256 = -56.
    EXPECT_EQ(Print(*B(DataType::KindSByte), &byteValue), "-56");
    EXPECT_EQ(Print(*B(DataType::KindShort), &shortValue), "-7");
    const uint16_t ushortValue = 65535;
    EXPECT_EQ(Print(*B(DataType::KindUShort), &ushortValue), "65535");
    EXPECT_EQ(Print(*B(DataType::KindDouble), &real), "0.25");
    // The character is written as its escaped UTF-8 bytes: 0xe9 becomes c3 a9.
    EXPECT_EQ(Print(*B(DataType::KindChar), &letter), "u'\\xc3\\xa9'");
    EXPECT_EQ(Print(*B(DataType::KindNameType), &noName), "'' #0");
    const String text("say \"hi\"");
    EXPECT_EQ(Print(*B(DataType::KindString), &text), "\"say \\\"hi\\\"\"");
    const String empty;
    EXPECT_EQ(Print(*B(DataType::KindString), &empty), "\"\"");

    DataType color = Record(DataType::KindEnum, "Color", 4);
    // An enum member keeps its value in the last field, the one that holds the offset for a
    // struct. Blue is found by the value 5, and 6 matches no member and prints nothing.
    color.members.Add(DataType::Member{String("Red"), nullptr, QualType(), 0});
    color.members.Add(DataType::Member{String("Blue"), nullptr, QualType(), 5});
    const int32_t blue = 5;
    const int32_t none = 6;
    EXPECT_EQ(Print(color, &blue), "Blue");
    EXPECT_EQ(Print(color, &none), "");
}

TEST_F(ValuePrinter, StructsAndBaseParts)
{
    DataType pair = Record(DataType::KindStruct, "Pair", 8);
    pair.members.Add(DataType::Member{String("a"), nullptr, QualType(B(DataType::KindInt)), 0});
    pair.members.Add(DataType::Member{String("b"), nullptr, QualType(B(DataType::KindFloat)), 4});
    const struct {
        int32_t a;
        float b;
    } value{1, 0.5f};
    EXPECT_EQ(Print(pair, &value), "{a=1, b=0.5}");
    // Past the limit after a member the members stop.
    EXPECT_EQ(Print(pair, &value, 3), "{a=1...}");
    EXPECT_EQ(Print(pair, &value, 4), "{a=1, b=0.5...}");

    DataType empty = Record(DataType::KindClass, "Empty", 16);
    DataType derived = Record(DataType::KindClass, "Derived", 20);
    // Base members come before the class's own. A base without members must leave no stray comma,
    // as the first expected text shows.
    derived.base = QualType(&empty);
    derived.members.Add(DataType::Member{String("x"), nullptr, QualType(B(DataType::KindInt)), 16});
    const TestObject object;
    EXPECT_EQ(Print(derived, &object), "{x=3}");
    DataType further = Record(DataType::KindClass, "Further", 24);
    further.base = QualType(&derived);
    // y has the same offset as x, so one TestObject serves both and prints 3 twice.
    further.members.Add(DataType::Member{String("y"), nullptr, QualType(B(DataType::KindInt)), 16});
    EXPECT_EQ(Print(further, &object), "{x=3, y=3}");
}

TEST_F(ValuePrinter, ArraysStopPastTheLimit)
{
    int32_t items[1000];
    for (int32_t i = 0; i < 1000; ++i)
        items[i] = i;
    DataType dynamic = Record(DataType::KindDynamicArray, "array<int>", 12);
    dynamic.element = QualType(B(DataType::KindInt));
    // The printer takes the data address from the first word and the count from the second.
    const uint32_t value[3] = {uint32_t(reinterpret_cast<uintptr_t>(items)), 1000, 1000};
    // Up to 10 the text has 39 characters, still within 40, so 11 is added and makes 43. Only then
    // do the dots end it.
    EXPECT_EQ(Print(dynamic, value, 40), "[1000]{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11...}");
    const uint32_t three[2] = {value[0], 3};
    EXPECT_EQ(Print(dynamic, three, 40), "[3]{0, 1, 2}");

    DataType fixed = Record(DataType::KindStaticArray, "[2](int)", 8);
    fixed.element = QualType(B(DataType::KindInt));
    fixed.elementCount = 2;
    // A static array has its elements in place, so the value's address is that of the first
    // element and the count comes from the type.
    EXPECT_EQ(Print(fixed, items), "[2]{0, 1}");
}

TEST_F(ValuePrinter, FunctionsAndDelegates)
{
    // The lowest bit of the second word tells the two forms apart. 7 is odd and gives vtable index
    // 7 >> 1 = 3, while the even 0x2000 below is printed as a function address.
    const uint32_t delegate[2] = {0x1000, 7};
    EXPECT_EQ(Print(*B(DataType::KindDelegate), delegate), "delegate obj: 00001000 vtblidx: 3");
    const uint32_t direct[2] = {0x1000, 0x2000};
    EXPECT_EQ(Print(*B(DataType::KindDelegate), direct), "delegate obj: 00001000 funptr: 00002000");
    const uint32_t none[2] = {0, 0};
    EXPECT_EQ(Print(*B(DataType::KindDelegate), none), "delegate null");
    DataType function = Record(DataType::KindFunctionPtr, "void function()", 4);
    const uint32_t code = 0xc0000010u;
    EXPECT_EQ(Print(function, &code), "void function() funptr: C0000010");
}

TEST_F(ValuePrinter, PointersShowTheirObjectOnlyThroughARegisteredClass)
{
    ScriptCompiler& compiler = engine.Compiler();
    DataType* thing = new DataType(Record(DataType::KindClass, "Thing", 20));
    compiler.RegisterType(thing);
    thing->members.Add(DataType::Member{String("x"), nullptr, QualType(B(DataType::KindInt)), 16});
    // The vtable: the class record in the word before the entries.
    uint32_t vtable[3] = {0, uint32_t(reinterpret_cast<uintptr_t>(thing)), 0};
    TestObject object;
    // The object points at the third word, so one word back lies vtable[1] with the class record.
    object.scriptVtable = uint32_t(reinterpret_cast<uintptr_t>(&vtable[2]));
    DataType strong = Record(DataType::KindStrongPtr, "Thing", 4);
    strong.element = QualType(thing);
    const uint32_t pointer = uint32_t(reinterpret_cast<uintptr_t>(&object));
    const std::string address = Hex(&object);
    EXPECT_EQ(Print(strong, &pointer, 1024, &compiler), address + "#1/1 Thing {x=3}");
    // Without the compiler nothing vouches for the record.
    EXPECT_EQ(Print(strong, &pointer), address + "#1/1");

    // A record the compiler does not know, and a garbage vtable.
    DataType stranger = Record(DataType::KindClass, "Stranger", 20);
    // The record is well formed and readable, and is turned down only because it was never
    // registered.
    vtable[1] = uint32_t(reinterpret_cast<uintptr_t>(&stranger));
    EXPECT_EQ(Print(strong, &pointer, 1024, &compiler), address + "#1/1");
    object.scriptVtable = 0x00000010u;
    EXPECT_EQ(Print(strong, &pointer, 1024, &compiler), address + "#1/1");
    object.scriptVtable = 0;
    EXPECT_EQ(Print(strong, &pointer, 1024, &compiler), address + "#1/1");

    // A weak pointer to a dead object: the counts and nothing of the object.
    object.scriptVtable = uint32_t(reinterpret_cast<uintptr_t>(&vtable[2]));
    // Both the vtable pointer and the record are restored first, so that the strong count of 0 is
    // the only reason left for the weak pointer not to show its object.
    vtable[1] = uint32_t(reinterpret_cast<uintptr_t>(thing));
    object.strong = 0;
    DataType weak = Record(DataType::KindWeakPtr, "w^Thing", 4);
    weak.element = QualType(thing);
    EXPECT_EQ(Print(weak, &pointer, 1024, &compiler), "weak " + address + "#0/1");
    const uint32_t null = 0;
    EXPECT_EQ(Print(weak, &null, 1024, &compiler), "weak null");
    DataType raw = Record(DataType::KindRawPtr, "r^Thing", 4);
    raw.element = QualType(thing);
    // A raw pointer does not go by the strong count: the same object with counts 0/1 is still
    // shown with its fields.
    EXPECT_EQ(Print(raw, &pointer, 1024, &compiler), "raw " + address + "#0/1 Thing {x=3}");
}

// Two pages, the second without access.
class GuardedValues : public ValuePrinter {
protected:
    // The set-up is here and not in a constructor because a failed ASSERT can then end it and skip
    // the test.
    void SetUp() override
    {
        page = OsMemory::PageSize();
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        // Stored before the protection is changed, so that TearDown can unmap both pages even if
        // mprotect fails.
        base = static_cast<uint8_t*>(p);
        ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base, 2 * page); }

    size_t page = 0;
    uint8_t* base = nullptr;
};

TEST_F(GuardedValues, UnreadableMemoryPrintsAQuestionMark)
{
    EXPECT_EQ(Print(*B(DataType::KindInt), base + page), "?");
    // The first 4 bytes of this double are readable and the last 4 are not, so checking only the
    // start address would not be enough. Eight bytes before the guard, the whole value fits and
    // prints.
    EXPECT_EQ(Print(*B(DataType::KindDouble), base + page - 4), "?");   // straddles into the guard
    std::memset(base, 0, page);
    EXPECT_EQ(Print(*B(DataType::KindDouble), base + page - 8), "0");
    // A pointer to the guard, a string whose block lies in it, elements there.
    const uint32_t intoGuard = uint32_t(reinterpret_cast<uintptr_t>(base + page));
    // The pointer word itself can be read here; it is the counts behind it that cannot, and the
    // question mark then replaces the address too.
    EXPECT_EQ(Print(*B(DataType::KindStrongPtr), &intoGuard), "?");
    EXPECT_EQ(Print(*B(DataType::KindString), &intoGuard), "?");
    const uint32_t garbage = 0x00000010u;
    EXPECT_EQ(Print(*B(DataType::KindString), &garbage), "?");
    DataType dynamic = Record(DataType::KindDynamicArray, "array<int>", 12);
    dynamic.element = QualType(B(DataType::KindInt));
    // The elements lie at 8 and 4 bytes before the guard and at its first byte, so two zeros print
    // and only the third fails.
    const uint32_t straddling[2] = {uint32_t(reinterpret_cast<uintptr_t>(base + page - 8)), 3};
    EXPECT_EQ(Print(dynamic, straddling), "[3]{0, 0, ?}");
    // An object with a vtable in the guard: address and counts only.
    TestObject* object = reinterpret_cast<TestObject*>(base);
    *object = TestObject();
    // The word before this vtable address, where the class record would be, is 4 bytes into the
    // guard. The object's own words are on the readable page, so its counts still print.
    object->scriptVtable = intoGuard + 8;
    const uint32_t pointer = uint32_t(reinterpret_cast<uintptr_t>(object));
    EXPECT_EQ(Print(*B(DataType::KindStrongPtr), &pointer, 1024, &engine.Compiler()), Hex(object) + "#1/1");
}

}  // namespace
