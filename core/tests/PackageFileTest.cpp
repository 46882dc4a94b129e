/*
 * Checks how packages are saved to and loaded from files: the exact bytes, full round trips,
 * values that no longer fit their class, and damaged or absurd input. A test either builds live
 * objects and saves them, or writes a body by hand with BodyWriter and has Wrap put a header
 * around it in one of four forms. Load then has to rebuild the tree or return false, and after a
 * failure the tree must hold no null child slots. The fixture keeps a reference to every package
 * it creates until TearDown and collects log lines, so messages can be compared too.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/object/CoreClasses.h"
#include "core/system/Log.h"
#include "core/io/MemoryStream.h"
#include "core/text/NameTable.h"
#include "core/object/Object.h"
#include "core/memory/ObjectHeap.h"
#include "core/object/Package.h"
#include "core/object/PackageFile.h"
#include "core/reflect/PropertyDesc.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/tests/PackageTestClasses.h"


namespace {

using namespace PkgTest;

Name N(const char* text) { return Name(text); }

// Takes the length from the stream, since the bytes may contain zeros that would end a C string
// early.
std::string StreamText(MemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

std::string Compress(const std::string& data)
{
    // The bound is the worst case for this input. compress2 replaces it with the real size, and
    // the string is cut to that afterwards.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        uLong(data.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// Unpacks a whole zlib stream. The flag ends up true only if the stream reached its own end and no
// input bytes were left over, so both cut and padded bodies are noticed.
std::string InflateBody(const std::string& data, bool& ok)
{
    z_stream z{};
    ok = inflateInit(&z) == Z_OK;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    char piece[4096];
    int result = Z_OK;
    // A cut stream ends the loop as well: with no input left and no progress possible, inflate
    // returns an error code instead of Z_OK.
    while (ok && result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof(piece);
        result = inflate(&z, Z_NO_FLUSH);
        // What is left of the output space tells how much of the piece was filled; the last piece
        // is usually a partial one.
        out.append(piece, sizeof(piece) - z.avail_out);
    }
    ok = ok && result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

// How a hand-made body is wrapped into a package file.
struct Form {
    const char* label;
    bool sized;                                 // the body size precedes the body
    bool compressed;
};
const Form kForms[] = {{"sized", true, false},
                       {"sized compressed", true, true},
                       {"direct", false, false},
                       {"direct compressed", false, true}};

// Writes the header, the name's length and text, the 64-bit body size if the form has one, then
// the body. The object count is the caller's and is not checked against the body, so a test can
// claim any number.
std::string Wrap(const std::string& body, const Form& form, uint32_t objectCount, const std::string& name)
{
    const std::string stored = form.compressed ? Compress(body) : body;
    MemoryStream out;
    const PackageFile::PackageHeader header{PackageFile::kMagic, objectCount, form.sized ? 1u : 0u,
                                            form.compressed ? PackageFile::kFlagCompressed : 0u};
    out.WriteAll(&header, sizeof(header));
    out.WriteValue(uint32_t(name.size()));
    out.WriteAll(name.data(), int32_t(name.size()));
    // The size counts the bytes as stored, so after compression if there is any.
    if (form.sized)
        out.WriteValue(uint64_t(stored.size()));
    out.WriteAll(stored.data(), int32_t(stored.size()));
    return StreamText(out);
}

// A package body written by hand: the records section, then the objects
// section with a dictionary of its own.
class BodyWriter {
public:
    // Names go through the context that is current when they are written, so the records section
    // has to come first.
    BodyWriter() { stream_.SetContext(&records_); }
    BodyWriter& U32(uint32_t v) { stream_.WriteValue(v); return *this; }
    BodyWriter& Var(uint32_t v) { stream_.WriteVarUInt(v); return *this; }
    BodyWriter& Byte(uint8_t v) { stream_.WriteAll(&v, 1); return *this; }
    BodyWriter& Text(const char* name) { stream_.WriteName(Name(name)); return *this; }
    BodyWriter& None() { stream_.WriteName(Name()); return *this; }
    // Writes no length. A string is therefore made of two calls, U32 with the length and then Raw
    // with the text.
    BodyWriter& Raw(const std::string& bytes) { stream_.WriteAll(bytes.data(), int32_t(bytes.size())); return *this; }
    // From here on names use a second, empty dictionary; one already written in the records
    // section counts as new again.
    BodyWriter& Objects() { stream_.SetContext(&objects_); return *this; }
    // An object header: class, child count; properties follow, then None().
    BodyWriter& Object(const char* className, uint32_t children) { return Text(className).Var(children); }
    std::string Bytes() { return StreamText(stream_); }

private:
    SerializeContext records_;
    SerializeContext objects_;
    MemoryStream stream_;
};

// The core classes and the test types over a fresh registry and object heap.
class PackageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ownsTable_ = NameTable::Global() == nullptr;
        if (ownsTable_)
            NameTable::Create();
        ownsLog_ = Log::Get() == nullptr;
        if (ownsLog_)
            Log::Create();
        // The log may have existed before this fixture and may outlive it, so the callback bound
        // to this object has to come off again in TearDown.
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &PackageFileTest::OnLine));
        ASSERT_EQ(ClassRegistry::Get(), nullptr);
        ClassRegistry::Create();
        ObjectHeap::Init();
        CoreClasses::RegisterAll();
        RegisterTypes();
    }

    void TearDown() override
    {
        // Includes packages whose load failed, so whatever a failed load left behind must also be
        // freed for the live count to reach 0.
        for (Core::Package* package : packages_)
            package->Release();
        EXPECT_EQ(ObjectHeap::LiveCount(), 0);
        UnregisterClasses();
        CoreClasses::UnregisterAll();
        ObjectHeap::Shutdown();
        ClassRegistry::Destroy();
        // The callback is built again from the same object and method, which identifies the one
        // added in SetUp.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &PackageFileTest::OnLine));
        if (ownsLog_)
            Log::Destroy();
        if (ownsTable_)
            NameTable::Destroy();
    }

    void OnLine(const String& line) { lines_.push_back(line.CStr()); }

    void RegisterTypes() { ASSERT_TRUE(Register()); }

    // The fixture owns the reference taken here, so tests do not release packages themselves.
    // Packages meant for loading mostly get an empty name, so that the name checked later must
    // come from the file.
    Core::Package* NewPackage(const char* name)
    {
        auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(N("Core::Package")));
        package->AddRef();
        package->name = N(name);
        packages_.push_back(package);
        return package;
    }

    Node* NewNode(Core::Package* package) { return static_cast<Node*>(package->CreateObject(N("PkgTest::Node"), false)); }

    std::string Save(Core::Package* package, bool compress)
    {
        MemoryStream out;
        EXPECT_TRUE(package->Save(out, compress));
        return StreamText(out);
    }

    bool Load(Core::Package* package, const std::string& file)
    {
        MemoryStream in = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        return package->Load(in);
    }

    // The tree walks that a null child slot would break, over the whole package.
    void ExpectNoNullSlots(Core::Object* object)
    {
        for (Core::Object* child : object->children) {
            // A failed assertion leaves just this call, before the recursion would follow the null
            // pointer.
            ASSERT_NE(child, nullptr);
            ExpectNoNullSlots(child);
        }
    }

    // Three objects: A (with child C) and B at the top; A points at B.
    Core::Package* BuildTree()
    {
        Core::Package* package = NewPackage("Tree");
        Node* a = NewNode(package);
        Node* b = NewNode(package);
        Node* c = static_cast<Node*>(package->CreateObject(N("PkgTest::Node"), true));
        a->AddChild(c);
        // A new node has a count of 5 and mode Off. Values other than these make sure that a
        // property lost on the way cannot pass as the default.
        a->count = -42;
        a->ratio = 2.25;
        a->mode = Mode::Auto;
        a->position = {1.5f, -2.0f, 3.25f};
        // Gives -3, -2, 1, 6, 13, so both signs are stored.
        for (int32_t i = 0; i < 5; ++i)
            a->values.Add(i * i - 3);
        a->label = String("a label");
        a->target = b;
        a->tag = N("Tagged7");
        const uint8_t raw[] = {0, 1, 0xFE, 0xFF};
        a->bytes.Append(raw, 4);
        a->points.Add(Vec3{1, 2, 3});
        a->points.Add(Vec3{4, 5, 6});
        a->labels.Add(String("one"));
        // An empty string between two others checks that an element without text does not shift
        // its neighbours.
        a->labels.Add(String(""));
        a->labels.Add(String("three"));
        a->enabled = true;
        b->mode = Mode::On;
        b->label = String("b");
        c->count = 77;
        c->values.Add(9);
        // A nested object pointing at a top-level one: this direction can be resolved on load,
        // while a pointer to a nested object cannot.
        c->target = b;
        package->ReleaseName(a->name);            // a free name goes into the records too
        package->MakeUniqueName(N("Other"));
        return package;
    }

    std::vector<std::string> lines_;
    std::vector<Core::Package*> packages_;

private:
    bool ownsTable_ = false;
    bool ownsLog_ = false;
};

TEST_F(PackageFileTest, EmptyPackageHasTheDocumentedBytes)
{
    Core::Package* package = NewPackage("Empty");
    const std::string file = Save(package, false);
    // The same layout as Wrap writes for an uncompressed body with a size. With no objects and no
    // name records, the body is just the four zero bytes of the record count.
    const unsigned char expected[] = {0x70, 0x6B, 0x67, 0x1A, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                      5, 0, 0, 0, 'E', 'm', 'p', 't', 'y',
                                      4, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0};
    EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));

    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, file));
    EXPECT_EQ(loaded->name, N("Empty"));
    EXPECT_TRUE(loaded->children.IsEmpty());
    EXPECT_TRUE(loaded->nameRecords.IsEmpty());
}

TEST_F(PackageFileTest, CompressedBodyInflatesWithZlib)
{
    Core::Package* package = BuildTree();
    const std::string plain = Save(package, false);
    const std::string packed = Save(package, true);
    // Both files: 16-byte header, the name "Tree", the body size, the body.
    const size_t bodyAt = 16 + 4 + 4 + 8;
    ASSERT_GT(plain.size(), bodyAt);
    ASSERT_GT(packed.size(), bodyAt);
    // The first three header words agree; the fourth, at offset 12, holds the flags and is where
    // the two headers differ.
    EXPECT_EQ(packed.compare(0, 12, plain, 0, 12), 0);
    EXPECT_EQ(packed[12], 1);
    uint64_t packedSize = 0;
    // The size field is the eight bytes right before the body, at offset 24.
    std::memcpy(&packedSize, packed.data() + bodyAt - 8, 8);
    ASSERT_EQ(packedSize, packed.size() - bodyAt);
    bool ok = false;
    // The stored body is a complete zlib stream by itself, and it holds the very bytes that the
    // plain file stores.
    const std::string inflated = InflateBody(packed.substr(bodyAt), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(inflated, plain.substr(bodyAt));
}

class PackageRoundTrip : public PackageFileTest, public ::testing::WithParamInterface<Form> {};

TEST_P(PackageRoundTrip, TreeValuesNamesAndReferencesSurvive)
{
    const Form form = GetParam();
    Core::Package* package = BuildTree();
    std::string file = Save(package, form.compressed);
    if (!form.sized) {
        // The same body following its header directly.
        const size_t sizeAt = 16 + 4 + 4;
        // Save writes the size, so the direct form is made by hand. The eight bytes at offset 24
        // go, and the header word at offset 8 is set to 0 to say that no size is there.
        file.erase(sizeAt, 8);
        file[8] = 0;
    }
    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, file));
    EXPECT_EQ(loaded->name, N("Tree"));
    ASSERT_EQ(loaded->children.count, 2);
    Node* a = static_cast<Node*>(loaded->children[0]);
    Node* b = static_cast<Node*>(loaded->children[1]);
    const Node* origA = static_cast<Node*>(package->children[0]);
    // Confirms the class before any Node field is read through the cast pointers.
    ASSERT_EQ(a->classDesc, Node::s_class);
    ASSERT_EQ(b->classDesc, Node::s_class);
    EXPECT_EQ(a->name, origA->name);
    EXPECT_EQ(b->name, package->children[1]->name);
    EXPECT_EQ(a->outer, loaded);
    EXPECT_EQ(a->package, loaded);
    ASSERT_EQ(a->children.count, 1);
    Node* c = static_cast<Node*>(a->children[0]);
    EXPECT_EQ(c->outer, a);
    EXPECT_EQ(c->package, loaded);
    EXPECT_EQ(c->name, origA->children[0]->name);

    // Every reflected value but the pointer equals the saved one.
    for (ClassDesc* cls : {Core::Object::StaticClass(), Node::s_class}) {
        for (const PropertyDesc* property : cls->properties) {
            // A reloaded pointer holds a different address from the saved one even when it is
            // right, so targets are checked one by one further down.
            if (property->type->kind == TypeKind::kPointer)
                continue;
            const Node* pairs[][2] = {{origA, a}, {static_cast<Node*>(package->children[1]), b},
                                      {static_cast<Node*>(origA->children[0]), c}};
            for (auto& pair : pairs) {
                EXPECT_TRUE(TypeDesc::Equals(property->type, property->FieldOf(const_cast<Node*>(pair[0])),
                                             property->FieldOf(const_cast<Node*>(pair[1]))))
                    << property->name.ToString().CStr() << " of " << pair[0]->name.ToString().CStr();
            }
        }
    }
    EXPECT_EQ(a->values.count, 5);
    EXPECT_EQ(a->labels.count, 3);
    EXPECT_EQ(a->mode, Mode::Auto);
    EXPECT_EQ(a->position.z, 3.25f);
    EXPECT_EQ(a->target, b);                       // a top-level sibling: resolved to the reloaded object
    EXPECT_EQ(b->target, nullptr);
    EXPECT_EQ(c->target, b);

    // The order of the free names matters as well as their number, because names are handed out
    // from the end of that list.
    ASSERT_EQ(loaded->nameRecords.count, package->nameRecords.count);
    for (int32_t i = 0; i < package->nameRecords.count; ++i) {
        const Core::NameRecord& want = package->nameRecords[i];
        const Core::NameRecord& got = loaded->nameRecords[i];
        EXPECT_EQ(got.next, want.next);
        EXPECT_EQ(got.base, want.base);
        ASSERT_EQ(got.freeNames.count, want.freeNames.count);
        for (int32_t k = 0; k < want.freeNames.count; ++k)
            EXPECT_EQ(got.freeNames[k], want.freeNames[k]);
    }
    // The counters carry on where the saved package stopped.
    EXPECT_EQ(loaded->MakeUniqueName(N("PkgTest::Node")), package->MakeUniqueName(N("PkgTest::Node")));
    EXPECT_TRUE(lines_.empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, PackageRoundTrip, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             // The test framework accepts letters, digits and underscores in these
                             // names, so "sized compressed" has to become "sized_compressed".
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 ch = ch == ' ' ? '_' : ch;
                             return name;
                         });

TEST_F(PackageFileTest, EmptyDynamicArrayIsLeftOutAndKeepsItsValue)
{
    Core::Package* package = NewPackage("P");
    Node* node = NewNode(package);
    node->values.Add(1);
    // Saved without compression so that the property's name can be searched for as text in the
    // file.
    std::string file = Save(package, false);
    EXPECT_NE(file.find("values"), std::string::npos);
    node->values.Clear();
    file = Save(package, false);
    EXPECT_EQ(file.find("values"), std::string::npos);
    EXPECT_EQ(file.find("points"), std::string::npos);
    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, file));
    ASSERT_EQ(loaded->children.count, 1);
    EXPECT_EQ(static_cast<Node*>(loaded->children[0])->values.count, 0);
}

TEST_F(PackageFileTest, EnumValueWithoutItemFailsTheSave)
{
    Core::Package* package = NewPackage("P");
    // No enum item has the value 3. Enums are stored by item name, so there is nothing to write
    // and the save must fail.
    NewNode(package)->mode = Mode(3);
    MemoryStream out;
    EXPECT_FALSE(package->Save(out, false));
    EXPECT_EQ(lines_, std::vector<std::string>{"Invalid item value: 3, aborting save"});
}

TEST_F(PackageFileTest, UnregisteredClassIsDroppedWithItsChildren)
{
    Core::Package* package = NewPackage("P");
    Core::Object* leaf = package->CreateObject(N("PkgTest::Leaf"), false);
    leaf->AddChild(package->CreateObject(N("PkgTest::Leaf"), true));
    // This node's class is still known at load time, yet it has to vanish together with the parent
    // that cannot be created.
    leaf->AddChild(package->CreateObject(N("PkgTest::Node"), true));
    NewNode(package)->count = 12;
    const std::string file = Save(package, true);
    package->children[0]->Destroy();              // no Leaf may outlive its class
    // Removes the class between saving and loading, so that the file names a class the registry
    // cannot find.
    delete Leaf::s_class;
    Leaf::s_class = nullptr;

    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, file));
    // One message covers the whole subtree: the nested leaf is skipped without a line of its own.
    EXPECT_EQ(lines_, std::vector<std::string>{"Failed to find class PkgTest::Leaf, skipping instance"});
    ASSERT_EQ(loaded->children.count, 1);
    // The node follows the skipped leaf in the file, so its value comes out right only if the skip
    // ended at the correct byte.
    EXPECT_EQ(static_cast<Node*>(loaded->children[0])->count, 12);
}

// Values whose stored form does not fit the class: skipped, fields kept.
TEST_F(PackageFileTest, UnknownAndRetypedPropertiesAreSkipped)
{
    BodyWriter body;
    body.U32(0).Objects().Object("PkgTest::Node", 0);
    // Node's count is an integer. The stored float does not fit, so the field keeps its initial
    // value of 5.
    body.Text("count").Byte(0x80 | TypeKind::kFloat).Text("Float").Raw(std::string("\0\0\x80\x3f", 4));
    body.Text("gone").Byte(0x80 | TypeKind::kInt).Text("Int").U32(99);
    // A struct of unknown type can be skipped because it describes itself: its members carry names
    // and types, and an empty name ends them.
    body.Text("gone2").Byte(TypeKind::kStruct).Text("Whatever").Text("m").Byte(0x80 | TypeKind::kString).Text("String").U32(2).Raw("hi").None();
    // Names and strings in a flat array take one payload each, not their type's size.
    body.Text("values").Byte(TypeKind::kDynamicArray).Var(3).Byte(0x80 | TypeKind::kString).Text("String");
    // Three strings with lengths 1, 0 and 3. Skipping needs to read each length, since no fixed
    // element size would land on the next property.
    body.U32(1).Raw("x").U32(0).U32(3).Raw("yyy");
    body.Text("labels").Byte(TypeKind::kDynamicArray).Var(2).Byte(0x80 | TypeKind::kName).Text("Name").Text("first").Text("second");
    // The type matches but the item does not exist, so the mode stays Off.
    body.Text("mode").Byte(TypeKind::kEnum).Text("PkgTest::Mode").Text("NoSuchItem");
    body.Text("ratio").Byte(0x80 | TypeKind::kDouble).Text("Double").Raw(std::string("\0\0\0\0\0\0\x10\x40", 8));
    body.None();
    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, Wrap(body.Bytes(), kForms[0], 1, "")));
    ASSERT_EQ(loaded->children.count, 1);
    Node* node = static_cast<Node*>(loaded->children[0]);
    EXPECT_EQ(node->count, 5);
    EXPECT_EQ(node->values.count, 0);
    EXPECT_EQ(node->labels.count, 0);
    EXPECT_EQ(node->mode, Mode::Off);
    EXPECT_EQ(node->ratio, 4.0);                  // read after everything skipped before it
    // Values that do not fit are passed over silently, unlike a missing class, which logs a line.
    EXPECT_TRUE(lines_.empty());
}

TEST_F(PackageFileTest, PointerToANestedObjectStaysNull)
{
    Core::Package* package = NewPackage("P");
    Node* a = NewNode(package);
    Node* child = static_cast<Node*>(package->CreateObject(N("PkgTest::Node"), true));
    a->AddChild(child);
    // References are looked up among the package's top-level objects, so a nested target is not
    // found and the pointer remains null.
    a->target = child;
    Node* b = NewNode(package);
    b->target = a;
    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, Save(package, false)));
    ASSERT_EQ(loaded->children.count, 2);
    EXPECT_EQ(static_cast<Node*>(loaded->children[0])->target, nullptr);
    EXPECT_EQ(static_cast<Node*>(loaded->children[1])->target, loaded->children[0]);
    // The child's name carries a number given out by the package, so the expected text is put
    // together from the object itself.
    const std::string expected = "object `" + std::string(child->name.ToString().CStr()) + "' not found => keeping null pointer";
    EXPECT_EQ(lines_, std::vector<std::string>{expected});
}

TEST_F(PackageFileTest, DamagedZlibTrailerFailsTheLoad)
{
    Core::Package* package = BuildTree();
    std::string file = Save(package, true);
    Core::Package* loaded = NewPackage("");
    ASSERT_TRUE(Load(loaded, file));
    // A zlib stream ends with a checksum of its data. The packed data is untouched, so the load
    // can notice the damage only by reading to the end of the stream.
    file[file.size() - 1] ^= 0x55;
    Core::Package* damaged = NewPackage("");
    EXPECT_FALSE(Load(damaged, file));
    ExpectNoNullSlots(damaged);
}

TEST_F(PackageFileTest, BadHeadersFail)
{
    Core::Package* package = NewPackage("Kept");
    const std::string good = Save(NewPackage("X"), false);
    // The cuts give an empty file, one ending inside the first word, one a byte short of the
    // 16-byte header, one inside the name length, and one that lacks the last byte of the body.
    for (size_t cut : {size_t(0), size_t(3), size_t(15), size_t(18), size_t(good.size() - 1)})
        EXPECT_FALSE(Load(package, good.substr(0, cut))) << cut;
    std::string badMagic = good;
    badMagic[3] = 0x1B;
    EXPECT_FALSE(Load(package, badMagic));
    std::string hugeBody = good;
    // Offset 28 is the highest byte of the little-endian size: 16 for the header, 4 for the name
    // length, 1 for the name "X", and 7 into the field.
    hugeBody[16 + 4 + 1 + 7] = 0x01;             // body size 2^56 + 4
    EXPECT_FALSE(Load(package, hugeBody));
}

// A failed load keeps the objects loaded before the failure, and only those.
TEST_F(PackageFileTest, FailedLoadLeavesNoNullChildSlots)
{
    for (const Form& form : kForms) {
        Core::Package* package = NewPackage("P");
        // These two nodes must be gone afterwards: the single child expected after the load is the
        // one from the file, so loading replaces what was there.
        NewNode(package);
        NewNode(package);
        BodyWriter body;
        body.U32(0).Objects();
        // Claims one child, so the next object is nested in this one and the third is at the top
        // level.
        body.Object("PkgTest::Node", 1).Text("count").Byte(0x80 | TypeKind::kInt).Text("Int").U32(3).None();
        body.Object("PkgTest::Node", 0).None();
        // The integer itself is absent, so reading runs out here. This object is dropped, while
        // the finished first one stays with its child.
        body.Object("PkgTest::Node", 0).Text("count").Byte(0x80 | TypeKind::kInt).Text("Int");   // cut short
        EXPECT_FALSE(Load(package, Wrap(body.Bytes(), form, 3, "P"))) << form.label;
        ASSERT_EQ(package->children.count, 1) << form.label;
        ExpectNoNullSlots(package);
        Core::Object* kept = package->children[0];
        EXPECT_EQ(static_cast<Node*>(kept)->count, 3);
        EXPECT_EQ(kept->package, package);
        kept->flags |= Core::Object::kFlagMarked;
        // Marks the nested object too, so the walk has to reach both levels of what the failed
        // load kept.
        kept->children[0]->flags |= Core::Object::kFlagMarked;
        Array<Core::Object*> marked;
        package->CollectMarked(marked);
        EXPECT_EQ(marked.count, 2);
        ReleaseObjectArray(marked.items, marked.count);
        package->ClearMarks();
        EXPECT_EQ(kept->flags & Core::Object::kFlagMarked, 0u);
        package->SetPackage(package);
    }
}

// One malformed body. The object count goes into the header separately from what the body holds,
// and the label appears in the failure message.
struct HostileCase {
    const char* label;
    uint32_t objectCount;
    std::function<void(BodyWriter&)> body;
};

// Starts a body with no name records and one childless node, and leaves its property list open for
// the bad property that follows.
void OneNode(BodyWriter& body) { body.U32(0).Objects().Object("PkgTest::Node", 0); }

// Many cases claim far more items than the body contains. A loader that reserved memory or
// multiplied sizes from the claim alone would fail badly; returning false is the expected result.
const HostileCase kHostile[] = {
    {"record count 0x0CCCCCCD", 0,
     [](BodyWriter& b) {
         // Three small records stand behind the huge count, so the first reads succeed and the
         // data runs out later.
         b.U32(0x0CCCCCCD);
         for (int i = 0; i < 3; ++i)
             b.U32(1).Text("Base").U32(0);
     }},
    {"free-name count 0xFFFFFFFF", 0, [](BodyWriter& b) { b.U32(1).U32(1).Text("Base").U32(0xFFFFFFFF).Text("Base0"); }},
    {"object count 0xFFFFFFFF", 0xFFFFFFFF,
     [](BodyWriter& b) { b.U32(0).Objects().Object("PkgTest::Node", 0).None(); }},
    {"child count 0x7FFFFFFF", 1, [](BodyWriter& b) { b.U32(0).Objects().Object("PkgTest::Node", 0x7FFFFFFF).None(); }},
    {"dynamic-array count 0x20000000", 1,
     [](BodyWriter& b) {
         // With 4-byte integers, 0x20000000 elements would take 2^31 bytes, one more than a signed
         // 32-bit size can hold.
         OneNode(b);
         b.Text("values").Byte(TypeKind::kDynamicArray).Var(0x20000000).Byte(0x80 | TypeKind::kInt).Text("Int");
         b.U32(1).U32(2).U32(3);
     }},
    {"byte-array count 0x7FFFFFFF", 1,
     [](BodyWriter& b) {
         OneNode(b);
         b.Text("bytes").Byte(TypeKind::kDynamicArray).Var(0x7FFFFFFF).Byte(0x80 | TypeKind::kByte).Text("Byte").Raw("abc");
     }},
    {"struct-array count 0x20000000", 1,
     [](BodyWriter& b) {
         // With three floats per point this would be 12 times 0x20000000 bytes, which does not fit
         // in 32 bits even unsigned.
         OneNode(b);
         b.Text("points").Byte(TypeKind::kDynamicArray).Var(0x20000000).Byte(0x80 | TypeKind::kStruct).Text("PkgTest::Vec3");
         b.U32(0).U32(0).U32(0);
     }},
    {"string-array count 0x20000000", 1,
     [](BodyWriter& b) {
         OneNode(b);
         b.Text("labels").Byte(TypeKind::kDynamicArray).Var(0x20000000).Byte(0x80 | TypeKind::kString).Text("String");
         b.U32(1).Raw("a");
     }},
    {"array count above 2^31", 1,
     [](BodyWriter& b) {
         // This is 2^31, one above the largest int32_t, and would turn negative if taken as a
         // signed count.
         OneNode(b);
         b.Text("values").Byte(TypeKind::kDynamicArray).Var(0x80000000).Byte(0x80 | TypeKind::kInt).Text("Int");
     }},
    {"string length 0x7FFFFFFF", 1,
     [](BodyWriter& b) {
         OneNode(b);
         b.Text("label").Byte(0x80 | TypeKind::kString).Text("String").U32(0x7FFFFFFF).Raw("abc");
     }},
    {"skipped string length 0xFFFFFFFF", 1,
     [](BodyWriter& b) {
         // Node has no such property, so the length is met while skipping. Taken as a signed
         // number it would be -1, a step backwards.
         OneNode(b);
         b.Text("nosuch").Byte(0x80 | TypeKind::kString).Text("String").U32(0xFFFFFFFF).Raw("abc");
     }},
    {"skipped array count 0x7FFFFFFF", 1,
     [](BodyWriter& b) {
         // The same idea for a skipped array whose elements are arrays of integers or plain ones:
         // one element is present where the count claims 0x7FFFFFFF.
         OneNode(b);
         b.Text("nosuch").Byte(TypeKind::kDynamicArray).Var(0x7FFFFFFF).Byte(TypeKind::kInt).Text("Int");
         b.Byte(0x80 | TypeKind::kInt).Text("Int").U32(1);
     }},
    {"name length 65537", 1, [](BodyWriter& b) { b.U32(0).Objects().Var(1).Var(65537).Raw("Pkg"); }},
    {"objects nested 3000 deep", 1,
     [](BodyWriter& b) {
         // Each object claims one child and has no properties, so depth grows with every few
         // bytes. The innermost one still claims a child that is not there.
         b.U32(0).Objects();
         for (int i = 0; i < 3000; ++i)
             b.Object("PkgTest::Node", 1).None();
     }},
    {"values nested 3000 deep", 1,
     [](BodyWriter& b) {
         // Each struct's member is another struct. The property is unknown to Node, so the depth
         // is met while skipping a value, not while loading objects.
         OneNode(b);
         b.Text("nosuch");
         for (int i = 0; i < 3000; ++i)
             b.Byte(TypeKind::kStruct).Text("S").Text("m");
     }},
};

TEST_F(PackageFileTest, HostilePackagesFailCleanly)
{
    for (const HostileCase& hostile : kHostile) {
        for (const Form& form : kForms) {
            BodyWriter body;
            hostile.body(body);
            Core::Package* package = NewPackage("P");
            // Gives the package something to lose, so the failure is also tried on a tree that was
            // not empty.
            NewNode(package);
            EXPECT_FALSE(Load(package, Wrap(body.Bytes(), form, hostile.objectCount, "P")))
                << hostile.label << ", " << form.label;
            ExpectNoNullSlots(package);
            package->ClearMarks();
        }
    }
}

// References inside array elements follow the storage while the array grows piece by piece.
TEST_F(PackageFileTest, ReferencesInAGrowingArrayFollowItsStorage)
{
    // More elements than the first piece of storage holds, for both arrays.
    constexpr int kPoints = 6000;
    constexpr int kLinks = 17000;
    BodyWriter body;
    body.U32(0).Objects();
    // Stores the object's name as a property, because the links below refer to it by that name.
    body.Object("PkgTest::Node", 0).Text("name").Byte(0x80 | TypeKind::kName).Text("Name").Text("Target").None();
    body.Object("PkgTest::Node", 0);
    body.Text("points").Byte(TypeKind::kDynamicArray).Var(kPoints).Byte(0x80 | TypeKind::kStruct).Text("PkgTest::Vec3");
    for (int i = 0; i < kPoints; ++i) {
        // The first coordinate is the element's index, so the last point, 5999, shows that nothing
        // moved or was lost as the array grew.
        const float v[3] = {float(i), 0, 0};
        body.Raw(std::string(reinterpret_cast<const char*>(v), 12));
    }
    body.Text("links").Byte(TypeKind::kDynamicArray).Var(kLinks).Byte(TypeKind::kPointer).Text("Ptr<PkgTest::Node>");
    // Each link names its package and its object. "P" is the name Wrap puts into the file, so the
    // links resolve inside the package being loaded.
    for (int i = 0; i < kLinks; ++i)
        body.Byte(TypeKind::kPointer).Text("Ptr<PkgTest::Node>").Text("P").Text("Target");
    body.None();
    const std::string bytes = body.Bytes();
    for (const Form& form : kForms) {
        Core::Package* package = NewPackage("");
        ASSERT_TRUE(Load(package, Wrap(bytes, form, 2, "P"))) << form.label;
        ASSERT_EQ(package->children.count, 2);
        Node* node = static_cast<Node*>(package->children[1]);
        ASSERT_EQ(node->points.count, kPoints);
        EXPECT_EQ(node->points[kPoints - 1].x, float(kPoints - 1));
        ASSERT_EQ(node->links.count, kLinks);
        int wrong = 0;
        // Wrong links are counted and checked once for each form; an expectation per element could
        // print 17000 failures.
        for (Node* link : node->links)
            wrong += link != package->children[0];
        EXPECT_EQ(wrong, 0) << form.label;
    }
}

}  // namespace
