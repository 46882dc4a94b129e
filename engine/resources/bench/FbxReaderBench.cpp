// The binary FBX reader from memory: the top-level read alone, and the read
// plus one scene object made and filled per "Objects" child (transform
// properties, curve keys, cluster arrays), on three assimp test models and
// on a generated scene (one mesh of 500,000 control points and 2,000,000
// corners with normals and UVs, 2,000 curves of 1,000 keys, 10,000 "P"
// records) with raw arrays and with arrays at zlib level 6. Beside them:
// assimp's import of the same bytes (no post-processing), and for the
// compressed scene our Inflate alone and zlib's uncompress over its arrays.
// Counters: file and tree bytes (what the node tree holds).
//
// Goals: on the compressed scene the read within 1.25 times our Inflate
// alone over the same arrays; the read plus objects under half of assimp's
// import time on every file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/compression/Inflate.h"
#include "core/io/MemoryStream.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxObject.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// One zlib block of a generated file: where it is and what it inflates to.
struct FbxBenchBlock {
    // Counts from the start of the file to the first zlib byte, past the array property's own
    // header.
    size_t offset;
    uint32_t size;
    // Element count times element size. The inflate benchmarks size their output buffer by it and
    // ask for this many bytes.
    uint32_t inflated;
};

// The blocks stay empty for raw arrays and for files read from disk, so the two inflate benchmarks
// have work only with a compressed generated scene.
struct FbxBenchFile {
    std::string bytes;
    std::vector<FbxBenchBlock> blocks;
};

// Writes records straight into one buffer, patching each end offset when the
// record closes.
class FbxBenchWriter {
public:
    // A negative level writes arrays raw; any other value goes to FbxTest::Zlib.
    explicit FbxBenchWriter(int level) : level_(level)
    {
        // The file opens with 20 characters of text, three bytes and the version, 27 bytes in all.
        // The explicit length 3 is needed because a plain literal would end at its first zero
        // byte. Version 7400 calls for 32-bit fields in the record headers, which is what End
        // writes.
        file_.bytes = "Kaydara FBX Binary  " + std::string("\0\x1A\0", 3) + FbxTest::Bytes(uint32_t(7400));
    }

    // Opens a record inside the innermost open one, or at top level when none is open. A record's
    // properties must all be written before its first child, since the child's Begin ends the
    // parent's property list.
    void Begin(const std::string& name)
    {
        // Has to run before the child's header is appended, or those bytes would count as
        // properties of the parent.
        if (!open_.empty())
            CloseProperties(open_.back());
        // The header position is the buffer's size before the header is written; End comes back to
        // it.
        open_.push_back({file_.bytes.size(), 0, 0, 0});
        // Twelve zero bytes hold the place of end offset, property count and property length,
        // which are known only when the record closes. The name length takes one byte, so a name
        // can have at most 255 characters.
        file_.bytes += std::string(12, '\0') + std::string(1, char(name.size())) + name;
        open_.back().propertiesStart = file_.bytes.size();
    }
    // Takes a value already encoded with its type code. It needs an open record, and an array
    // counts as one property however many elements it has.
    void Property(const std::string& encoded)
    {
        file_.bytes += encoded;
        ++open_.back().count;
    }
    // The length goes before the text, so zero bytes inside it survive; the names from
    // FbxBenchObjectName depend on that.
    void Text(const std::string& text) { Property("S" + FbxTest::Bytes(uint32_t(text.size())) + text); }
    void Int32(int32_t value) { Property("I" + FbxTest::Bytes(value)); }
    void Int64(int64_t value) { Property("L" + FbxTest::Bytes(value)); }
    void Double(double value) { Property("D" + FbxTest::Bytes(value)); }
    // The code must agree with T: 'd' for double, 'f' for float, 'i' for int32_t, 'l' for int64_t.
    // The header carries the number of elements and, apart from it, the number of stored bytes.
    template <typename T>
    void Values(char code, const std::vector<T>& values)
    {
        const std::string raw(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        if (level_ < 0) {
            Property(FbxTest::ArrayHeader(code, uint32_t(values.size()), 0, uint32_t(raw.size())) + raw);
            return;
        }
        const std::string packed = FbxTest::Zlib(raw, level_);
        // Taken before Property appends anything. The 13 bytes skipped are the type code and three
        // 32-bit fields: element count, encoding and stored size.
        const size_t at = file_.bytes.size() + 13;
        Property(FbxTest::ArrayHeader(code, uint32_t(values.size()), 1, uint32_t(packed.size())) + packed);
        // The offset stays valid while the file grows, because End overwrites header bytes in
        // place and never shifts what follows.
        file_.blocks.push_back({at, uint32_t(packed.size()), uint32_t(raw.size())});
    }
    // nested: a list of children follows, ended by a null record.
    void End(bool nested)
    {
        // Closes the innermost record and fills in its header. In the generated file
        // FBXHeaderVersion starts at byte 58: 13 header bytes and 16 of name put its properties at
        // 87, one int32 takes 5 bytes, and the header becomes end 92, count 1, length 5.
        Open node = open_.back();
        open_.pop_back();
        // Does nothing when a child has already ended the list. For a nested record without
        // children, such as the empty Properties70, it must come before the null record, whose
        // bytes would otherwise count as properties.
        CloseProperties(node);
        const uint32_t propertyBytes = uint32_t(node.propertiesEnd - node.propertiesStart);
        // A null record is a header of zeros: three 32-bit fields and a name length of 0, 13 bytes
        // together.
        if (nested)
            file_.bytes += std::string(13, '\0');
        // The end offset counts from the start of the file and lies past the null record, so it is
        // taken after that was appended.
        const std::string header = FbxTest::Bytes(uint32_t(file_.bytes.size())) + FbxTest::Bytes(node.count) + FbxTest::Bytes(propertyBytes);
        // Twelve bytes replace twelve, which keeps all positions noted so far correct.
        file_.bytes.replace(node.header, 12, header);
    }
    void Leaf(const std::string& name, const std::string& text)
    {
        Begin(name);
        Text(text);
        End(false);
    }
    // Ends the top level with a null record and moves the buffer out, so it is the writer's last
    // call and comes after each Begin has met its End.
    FbxBenchFile Finish()
    {
        file_.bytes += std::string(13, '\0');
        return std::move(file_);
    }

private:
    // Holds positions and not pointers, since the buffer may move whenever it grows.
    struct Open {
        size_t header;
        uint32_t count;
        size_t propertiesStart;
        size_t propertiesEnd;                    // 0 until the first child or the end
    };
    void CloseProperties(Open& node)
    {
        // Zero can stand for "not ended yet" because the 27 opening bytes keep real positions
        // above it. Only the first call sets the end; later children leave it alone.
        if (node.propertiesEnd == 0)
            node.propertiesEnd = file_.bytes.size();
    }
    int level_;
    FbxBenchFile file_;
    // The records still open, outermost first; Begin pushes and End pops.
    std::vector<Open> open_;
};

// Writes a property record of four texts and three doubles, so the values start at property index
// 4. The type text is the same whatever the name is.
void FbxBenchP(FbxBenchWriter& w, const char* name, double x, double y, double z)
{
    w.Begin("P");
    w.Text(name);
    w.Text("Lcl Translation");
    w.Text("");
    w.Text("A");
    w.Double(x);
    w.Double(y);
    w.Double(z);
    w.End(false);
}

void FbxBenchHeader(FbxBenchWriter& w)
{
    w.Begin("FBXHeaderExtension");
    w.Begin("FBXHeaderVersion");
    w.Int32(1003);
    w.End(false);
    w.Begin("FBXVersion");
    w.Int32(7400);
    w.End(false);
    w.End(true);
    w.Begin("GlobalSettings");
    w.Begin("Version");
    w.Int32(1000);
    w.End(false);
    w.Begin("Properties70");
    w.End(true);
    w.End(true);
}

// Binary FBX joins name and class with the bytes 0 and 1. "Model0" of class "Model" thus takes 6 +
// 2 + 5 = 13 bytes. The length 2 keeps the zero byte from ending the literal.
std::string FbxBenchObjectName(const std::string& name, const char* className)
{
    return name + std::string("\0\x01", 2) + className;
}

constexpr int32_t kFbxBenchControlPoints = 500000;
// One quad starts at each control point; four corners apiece make the 2,000,000.
constexpr int32_t kFbxBenchQuads = 500000;
constexpr int32_t kFbxBenchCurves = 2000;
constexpr int32_t kFbxBenchKeys = 1000;
constexpr int32_t kFbxBenchModels = 1000;        // 10 "P" records each
// A thirtieth of this, 1,539,538,600, is the step between two curve keys.
constexpr int64_t kFbxBenchTicks = 46186158000LL;

// Writes the geometry with id 10, which FbxBenchGenerated connects to the first model. Normals and
// UVs are both indexed per corner, so there are four index arrays' worth of integers for each
// quad's corners to read back: positions, normals and UVs alike use 2,000,000 entries.
void FbxBenchMesh(FbxBenchWriter& w)
{
    const int32_t rowLength = 1000;
    std::vector<double> vertices;
    vertices.reserve(size_t(kFbxBenchControlPoints) * 3);
    std::vector<double> uvs;
    uvs.reserve(size_t(kFbxBenchControlPoints) * 2);
    for (int32_t i = 0; i < kFbxBenchControlPoints; ++i) {
        // Both are whole numbers before they become doubles: point 1234 has x = 234 and y = 1. The
        // grid is 1000 points wide and 500 rows deep.
        const double x = i % rowLength, y = i / rowLength;
        vertices.insert(vertices.end(), {x * 0.1, y * 0.1, std::sin(x * 0.05) * std::cos(y * 0.07)});
        // The inner division is 500000 / 1000 = 500 rows, so u runs from 0 to 0.999 and v from 0
        // to 0.998.
        uvs.insert(uvs.end(), {x / rowLength, y / (kFbxBenchControlPoints / rowLength)});
    }
    std::vector<int32_t> corners, normalIndex;
    corners.reserve(size_t(kFbxBenchQuads) * 4);
    normalIndex.reserve(size_t(kFbxBenchQuads) * 4);
    for (int32_t q = 0; q < kFbxBenchQuads; ++q) {
        // The remainders keep indices in range where a quad would pass the last point. The last
        // one, q = 499999, gets a = 499999, b = 0, c = 1000 and d = 999. Quads at the right edge
        // run on into the next row in the same way.
        const int32_t a = q, b = (q + 1) % kFbxBenchControlPoints, c = (q + rowLength + 1) % kFbxBenchControlPoints,
                      d = (q + rowLength) % kFbxBenchControlPoints;
        // FBX marks the last corner of a polygon by storing its bitwise complement. That is
        // negative even for index 0: ~0 is -1 and ~999 is -1000.
        corners.insert(corners.end(), {a, b, c, ~d});
        // The four corners of a quad share one of the six normals below.
        normalIndex.insert(normalIndex.end(), 4, q % 6);
    }
    const std::vector<double> normals = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    w.Begin("Geometry");
    w.Int64(10);
    w.Text(FbxBenchObjectName("Grid", "Geometry"));
    w.Text("Mesh");
    w.Begin("Vertices");
    w.Values('d', vertices);
    w.End(false);
    w.Begin("PolygonVertexIndex");
    w.Values('i', corners);
    w.End(false);
    w.Begin("LayerElementNormal");
    w.Int32(0);
    w.Leaf("MappingInformationType", "ByPolygonVertex");
    w.Leaf("ReferenceInformationType", "IndexToDirect");
    w.Begin("Normals");
    w.Values('d', normals);
    w.End(false);
    w.Begin("NormalsIndex");
    w.Values('i', normalIndex);
    w.End(false);
    w.End(true);
    // There is one UV per control point, so the corner's point index serves as its UV index once
    // the complement on the last corner is undone: -1000 becomes 999 again.
    std::vector<int32_t> uvIndex(corners.size());
    for (size_t i = 0; i < corners.size(); ++i)
        uvIndex[i] = corners[i] < 0 ? ~corners[i] : corners[i];
    w.Begin("LayerElementUV");
    w.Int32(0);
    w.Leaf("MappingInformationType", "ByPolygonVertex");
    w.Leaf("ReferenceInformationType", "IndexToDirect");
    w.Begin("UV");
    w.Values('d', uvs);
    w.End(false);
    w.Begin("UVIndex");
    w.Values('i', uvIndex);
    w.End(false);
    w.End(true);
    w.Begin("Layer");
    w.Int32(0);
    // The layer names its elements by type and number; the 0 here matches the 0 each element was
    // written with above.
    for (const char* type : {"LayerElementNormal", "LayerElementUV"}) {
        w.Begin("LayerElement");
        w.Leaf("Type", type);
        w.Begin("TypedIndex");
        w.Int32(0);
        w.End(false);
        w.End(true);
    }
    w.End(true);
    w.End(true);
}

// Writes model k with id 1000 + k, so the ids run from 1000 to 1999.
void FbxBenchModel(FbxBenchWriter& w, int32_t k)
{
    w.Begin("Model");
    w.Int64(1000 + k);
    w.Text(FbxBenchObjectName("Model" + std::to_string(k), "Model"));
    // Model 0 is the one the geometry is connected to. FbxBenchMakeObjects looks only for
    // "LimbNode" here, so both texts lead to an FbxModel.
    w.Text(k == 0 ? "Mesh" : "Null");
    w.Begin("Properties70");
    static const char* const kNames[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling", "PreRotation",
                                         "RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot",
                                         "DefaultAttributeIndex", "Visibility"};
    // Entry 2 is "Lcl Scaling" and stays at 1 on all axes; the common formula would give model 0
    // an x scale of 0. Model 100 gets 1.0, 1.5, 0.25 for "PreRotation", entry 3.
    for (int32_t p = 0; p < 10; ++p)
        FbxBenchP(w, kNames[p], p == 2 ? 1.0 : k * 0.01, p == 2 ? 1.0 : p * 0.5, p == 2 ? 1.0 : 0.25);
    w.End(true);
    w.End(true);
}

// Writes curve c with id 100000 + c. The index shifts the phase of the sine, so the curves don't
// repeat one another's values.
void FbxBenchCurve(FbxBenchWriter& w, int32_t c)
{
    std::vector<int64_t> times(kFbxBenchKeys);
    std::vector<float> values(kFbxBenchKeys);
    for (int32_t k = 0; k < kFbxBenchKeys; ++k) {
        // The product needs 64 bits: the third key already lies at 3,079,077,200, beyond the
        // int32_t range.
        times[size_t(k)] = int64_t(k) * (kFbxBenchTicks / 30);
        values[size_t(k)] = float(std::sin(k * 0.01 + c));
    }
    w.Begin("AnimationCurve");
    w.Int64(100000 + c);
    w.Text(FbxBenchObjectName("", "AnimCurve"));
    w.Text("");
    w.Begin("Default");
    w.Double(0.0);
    w.End(false);
    w.Begin("KeyTime");
    w.Values('l', times);
    w.End(false);
    w.Begin("KeyValueFloat");
    w.Values('f', values);
    w.End(false);
    w.End(true);
}

// The source is the child and the destination its parent. With a property name the link is "OP"
// and goes to that property of the parent; without one it is "OO", object to object.
void FbxBenchConnection(FbxBenchWriter& w, int64_t source, int64_t destination, const char* property = nullptr)
{
    w.Begin("C");
    w.Text(property ? "OP" : "OO");
    w.Int64(source);
    w.Int64(destination);
    if (property)
        w.Text(property);
    w.End(false);
}

// level < 0: raw arrays.
FbxBenchFile FbxBenchGenerated(int level)
{
    FbxBenchWriter w(level);
    FbxBenchHeader(w);
    // Three curves share a node, so 2000 curves need 667. The added one takes the remainder:
    // curves 1998 and 1999 belong to node 666.
    const int32_t curveNodes = kFbxBenchCurves / 3 + 1;
    // The ids must not overlap, as the connections name objects by id alone: 10 is the mesh, 50
    // and 51 the stack and layer, 1000 to 1999 the models, 100000 to 101999 the curves, 200000 to
    // 200666 the curve nodes.
    w.Begin("Objects");
    FbxBenchMesh(w);
    for (int32_t k = 0; k < kFbxBenchModels; ++k)
        FbxBenchModel(w, k);
    w.Begin("AnimationStack");
    w.Int64(50);
    w.Text(FbxBenchObjectName("Take", "AnimStack"));
    w.Text("");
    w.End(true);
    w.Begin("AnimationLayer");
    w.Int64(51);
    w.Text(FbxBenchObjectName("Layer", "AnimLayer"));
    w.Text("");
    w.End(true);
    for (int32_t n = 0; n < curveNodes; ++n) {
        w.Begin("AnimationCurveNode");
        w.Int64(200000 + n);
        w.Text(FbxBenchObjectName("T", "AnimCurveNode"));
        w.Text("");
        w.End(true);
    }
    for (int32_t c = 0; c < kFbxBenchCurves; ++c)
        FbxBenchCurve(w, c);
    w.End(true);
    w.Begin("Connections");
    // Id 0 stands for the root of the scene, which has no record of its own.
    for (int32_t k = 0; k < kFbxBenchModels; ++k)
        FbxBenchConnection(w, 1000 + k, 0);
    FbxBenchConnection(w, 10, 1000);
    FbxBenchConnection(w, 51, 50);
    static const char* const kAxes[] = {"d|X", "d|Y", "d|Z"};
    // Each curve node belongs to the layer and also drives one model's translation. Models from
    // 1001 on are used, so the mesh model stays unanimated, and 667 nodes over 999 models never
    // share one.
    for (int32_t n = 0; n < curveNodes; ++n) {
        FbxBenchConnection(w, 200000 + n, 51);
        FbxBenchConnection(w, 200000 + n, 1001 + n % (kFbxBenchModels - 1), "Lcl Translation");
    }
    // Curve 7, for example, goes to node 200002 as "d|Y", since 7 / 3 = 2 and 7 % 3 = 1.
    for (int32_t c = 0; c < kFbxBenchCurves; ++c)
        FbxBenchConnection(w, 100000 + c, 200000 + c / 3, kAxes[c % 3]);
    w.End(true);
    return w.Finish();
}

// The files by name, made or read once.
const FbxBenchFile& FbxBenchFileNamed(const std::string& name)
{
    // The benchmarks keep references into this map, which stay valid when other files are added,
    // as std::map doesn't move its elements. Callers fetch the file before their timed loop, so
    // making it isn't measured.
    static std::map<std::string, FbxBenchFile> files;
    auto found = files.find(name);
    if (found != files.end())
        return found->second;
    FbxBenchFile file;
    if (name == "generated-raw")
        file = FbxBenchGenerated(-1);
    else if (name == "generated-zlib6")
        file = FbxBenchGenerated(6);
    else
        file.bytes = FbxTest::ReadFile(FbxTest::kAssimpModels + "/" + name);
    return files.emplace(name, std::move(file)).first->second;
}

// What the node tree holds: nodes, property records, data past the inline bytes, names.
size_t FbxTreeBytes(const FbxNode& node)
{
    // Children are counted here as pointers only; their own sizes come from the recursion below.
    size_t bytes = sizeof(FbxNode) + size_t(node.properties.SlotCount()) * sizeof(FbxProperty) +
                   size_t(node.children.Count()) * sizeof(void*) + size_t(node.name.Length());
    // Inline data lies within the FbxProperty records already counted, so it adds nothing.
    for (const FbxProperty& p : node.properties)
        bytes += p.data.IsInline() ? 0 : size_t(p.data.SlotCount());
    for (int32_t i = 0; i < node.children.Count(); ++i)
        bytes += FbxTreeBytes(*node.children[i]);
    return bytes;
}

// The count is checked first, so a node with too few properties simply doesn't match.
bool FbxPropertyTextIs(const FbxNode& node, int32_t index, const char* text)
{
    return node.properties.count > index && node.properties[index].TextEquals(text);
}

// One object per child of "Objects", as the scene loading makes them.
void FbxBenchMakeObjects(FbxReader& reader)
{
    // The loop condition tests this pointer, so a file without "Objects" yields no objects.
    const FbxNode* objects = reader.root->FindChild("Objects", false);
    for (int32_t i = 0; objects && i < objects->children.Count(); ++i) {
        const FbxNode* node = objects->children[i];
        std::unique_ptr<FbxObject> object;
        if (node->name == "Geometry") {
            object = std::make_unique<FbxGeometry>(&reader, node);
        } else if (node->name == "Model" && FbxPropertyTextIs(*node, 2, "LimbNode")) {
            // The bone test has to come before the plain "Model" one, which would take bones too.
            // Property 2 is the subtype, after the id and the name.
            object = std::make_unique<FbxBone>(&reader, node);
            object->ReadTransformProperties();
        } else if (node->name == "Model") {
            object = std::make_unique<FbxModel>(&reader, node);
            object->ReadTransformProperties();
        } else if (node->name == "Deformer" && FbxPropertyTextIs(*node, 2, "Skin")) {
            object = std::make_unique<FbxSkin>(&reader, node);
        } else if (node->name == "Deformer" && FbxPropertyTextIs(*node, 2, "Cluster")) {
            object = std::make_unique<FbxCluster>(&reader, node);
        } else if (node->name == "AnimationCurve") {
            object = std::make_unique<FbxAnimationCurve>(&reader, node);
        } else if (node->name == "AnimationCurveNode") {
            object = std::make_unique<FbxAnimationCurveNode>(&reader, node);
        } else if (node->name == "AnimationLayer") {
            object = std::make_unique<FbxAnimationLayer>(&reader, node);
        } else if (node->name == "AnimationStack") {
            object = std::make_unique<FbxAnimationStack>(&reader, node);
        } else {
            // Other nodes, deformers that are neither skin nor cluster among them, still get a
            // plain object, so the count equals the number of children.
            object = std::make_unique<FbxObject>(&reader, node);
        }
        reader.objects.Add(std::move(object));
    }
}

// Runs after the timed loop, when the iteration count is final. The rate is in file bytes, so
// compressed and raw scenes are not measured by the same amount of decoded data.
void FbxBenchCounters(benchmark::State& state, const FbxBenchFile& file, const FbxReader& reader)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
    state.counters["file_MB"] = double(file.bytes.size()) / 1e6;
    state.counters["tree_MB"] = reader.root ? double(FbxTreeBytes(*reader.root)) / 1e6 : 0.0;
}

// On true the caller must return before its loop. The generated scenes are never empty, so the
// message can speak of the test models alone.
bool FbxBenchFileMissing(benchmark::State& state, const FbxBenchFile& file)
{
    if (!file.bytes.empty())
        return false;
    state.SkipWithError("assimp-testmodels is not installed");
    return true;
}

void BM_FbxReadTree(benchmark::State& state, const char* name)
{
    const FbxBenchFile& file = FbxBenchFileNamed(name);
    if (FbxBenchFileMissing(state, file))
        return;
    // Outlives the loop so that the counters can measure the tree of the last iteration.
    FbxReader reader;
    for (auto _ : state) {
        // A new stream for each pass starts reading at byte 0 again; it reads the cached bytes, so
        // no disk access is timed.
        MemoryStream stream = MemoryStream::FromBuffer(file.bytes.data(), int32_t(file.bytes.size()));
        if (!reader.ReadTree(stream))
            state.SkipWithError("the file did not read");
    }
    FbxBenchCounters(state, file, reader);
}

void BM_FbxReadAndObjects(benchmark::State& state, const char* name)
{
    const FbxBenchFile& file = FbxBenchFileNamed(name);
    if (FbxBenchFileMissing(state, file))
        return;
    FbxReader reader;
    for (auto _ : state) {
        // The objects were made from nodes of the previous pass's tree, so they go before the next
        // read. Without this the "objects" counter would also add up over the iterations.
        reader.objects.Clear();
        MemoryStream stream = MemoryStream::FromBuffer(file.bytes.data(), int32_t(file.bytes.size()));
        if (!reader.ReadTree(stream))
            state.SkipWithError("the file did not read");
        FbxBenchMakeObjects(reader);
    }
    state.counters["objects"] = double(reader.objects.Count());
    FbxBenchCounters(state, file, reader);
}

// A destination that takes the inflated bytes into a buffer sized beforehand,
// as the reader's arrays are.
class FbxBenchSink : public Stream {
public:
    // The buffer remains the caller's and must have room for the whole inflated block.
    explicit FbxBenchSink(uint8_t* out) : out_(out) {}
    // Appends at the current position and reports the full size as taken, so the writer has
    // nothing left to send again.
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        memcpy(out_ + written_, buffer, size_t(size));
        written_ += size_t(size);
        transferred = size;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }

private:
    uint8_t* out_;
    size_t written_ = 0;
};

void BM_FbxInflateAlone(benchmark::State& state, const char* name)
{
    const FbxBenchFile& file = FbxBenchFileNamed(name);
    std::vector<uint8_t> out;
    size_t inflated = 0;
    for (const FbxBenchBlock& block : file.blocks) {
        // One buffer as large as the largest block serves them all, so no allocation for output
        // falls into the timed loop.
        out.resize(std::max(out.size(), size_t(block.inflated)));
        inflated += block.inflated;
    }
    auto inflater = std::make_unique<Inflate>();
    inflater->SetFormat(Inflate::FormatZlib);
    for (auto _ : state)
        for (const FbxBenchBlock& block : file.blocks) {
            MemoryStream source = MemoryStream::FromBuffer(file.bytes.data() + block.offset, int32_t(block.size));
            // A new sink puts the position back to 0, so each block overwrites the one before.
            FbxBenchSink sink(out.data());
            inflater->SetSource(&source, false);
            inflater->SetOutput(&sink);
            // One inflater serves all blocks, so its state is reset for each, after source and
            // output are in place.
            inflater->Reset();
            if (!inflater->Process(block.inflated))
                state.SkipWithError("a block did not inflate");
            inflater->DetachSource();            // the source goes out of scope
        }
    // Counts the whole file and not just its blocks, which lets the rate stand directly beside
    // that of the tree read.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
    state.counters["inflated_MB"] = double(inflated) / 1e6;
}

void BM_ZlibUncompress(benchmark::State& state, const char* name)
{
    const FbxBenchFile& file = FbxBenchFileNamed(name);
    std::vector<uint8_t> out;
    for (const FbxBenchBlock& block : file.blocks)
        out.resize(std::max(out.size(), size_t(block.inflated)));
    for (auto _ : state)
        for (const FbxBenchBlock& block : file.blocks) {
            // uncompress reads the room available from this variable and writes the actual size
            // back, so it is set anew for each block.
            uLongf size = block.inflated;
            if (uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(file.bytes.data() + block.offset),
                           block.size) != Z_OK)
                state.SkipWithError("a block did not inflate");
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}

#if defined(ENGINE_HAVE_ASSIMP)
void BM_AssimpImport(benchmark::State& state, const char* name)
{
    const FbxBenchFile& file = FbxBenchFileNamed(name);
    if (FbxBenchFileMissing(state, file))
        return;
    for (auto _ : state) {
        // The importer owns the scene it returns, so freeing that scene is part of each
        // iteration's time.
        Assimp::Importer importer;
        // The hint "fbx" takes the place of a file extension, which bytes in memory don't have.
        if (!importer.ReadFileFromMemory(file.bytes.data(), file.bytes.size(), 0, "fbx"))
            state.SkipWithError(importer.GetErrorString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.bytes.size()));
}
#endif

// The label becomes part of the benchmark's name and must be an identifier; the name is the key
// given to FbxBenchFileNamed.
#define FBX_BENCH_FILE(label, name)                                                                  \
    BENCHMARK_CAPTURE(BM_FbxReadTree, label, name)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE(BM_FbxReadAndObjects, label, name)->Unit(benchmark::kMillisecond);

FBX_BENCH_FILE(huesitos, "huesitos.fbx")
FBX_BENCH_FILE(spider, "spider.fbx")
FBX_BENCH_FILE(animation_with_skeleton, "animation_with_skeleton.fbx")
FBX_BENCH_FILE(generated_raw, "generated-raw")
FBX_BENCH_FILE(generated_zlib6, "generated-zlib6")
BENCHMARK_CAPTURE(BM_FbxInflateAlone, generated_zlib6, "generated-zlib6")->Unit(benchmark::kMillisecond);
// Runs on the same blocks as the benchmark above it, so the two times compare directly.
BENCHMARK_CAPTURE(BM_ZlibUncompress, generated_zlib6, "generated-zlib6")->Unit(benchmark::kMillisecond);
#if defined(ENGINE_HAVE_ASSIMP)
BENCHMARK_CAPTURE(BM_AssimpImport, huesitos, "huesitos.fbx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssimpImport, spider, "spider.fbx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssimpImport, animation_with_skeleton, "animation_with_skeleton.fbx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssimpImport, generated_raw, "generated-raw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssimpImport, generated_zlib6, "generated-zlib6")->Unit(benchmark::kMillisecond);
#endif
#undef FBX_BENCH_FILE

}  // namespace
