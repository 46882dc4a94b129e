#pragma once
// What the FBX reader tests share: an in-test writer of binary FBX bytes
// (written from the layout table in FbxNode.h, arrays compressed with zlib,
// the oracle library), the tree dump that the Python fixture writer and node
// dumper print too, node trees built directly in memory, and the paths of
// the fixtures.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxReader.h"

namespace FbxTest {

// One property: its bytes in the file and what a reader must keep of it.
struct Property {
    std::string encoded;                         // type code and payload
    FbxPropertyKind kind = FbxPropertyKind::Bool;
    uint32_t elementSize = 0;
    int32_t arrayLength = -1;
    std::string data;
};

template <typename T>
std::string Bytes(const T& value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

inline std::string Zlib(const std::string& bytes, int level)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              uLong(bytes.size()), level);
    out.resize(size);
    return out;
}

template <typename T>
Property Scalar(char code, FbxPropertyKind kind, T value)
{
    return {std::string(1, code) + Bytes(value), kind, uint32_t(sizeof(T)), -1, Bytes(value)};
}
inline Property Bool(uint8_t v) { return Scalar('C', FbxPropertyKind::Bool, v); }
inline Property Int16(int16_t v) { return Scalar('Y', FbxPropertyKind::Int16, v); }
inline Property Int32(int32_t v) { return Scalar('I', FbxPropertyKind::Int32, v); }
inline Property Int64(int64_t v) { return Scalar('L', FbxPropertyKind::Int64, v); }
inline Property Float(float v) { return Scalar('F', FbxPropertyKind::Float, v); }
inline Property Double(double v) { return Scalar('D', FbxPropertyKind::Double, v); }

inline Property Blob(char code, const std::string& payload)
{
    const FbxPropertyKind kind = code == 'S' ? FbxPropertyKind::String : FbxPropertyKind::Raw;
    return {std::string(1, code) + Bytes(uint32_t(payload.size())) + payload, kind, uint32_t(payload.size()), -1,
            payload};
}
inline Property Text(const std::string& text) { return Blob('S', text); }

// An array header with whatever counts the case claims, then the payload.
inline std::string ArrayHeader(char code, uint32_t length, uint32_t encoding, uint32_t compressedLength)
{
    return std::string(1, code) + Bytes(length) + Bytes(encoding) + Bytes(compressedLength);
}

// level < 0: encoding 0 (raw); else encoding 1 through zlib at that level.
template <typename T>
Property ArrayOf(char code, FbxPropertyKind kind, const std::vector<T>& values, int level)
{
    std::string data(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    const std::string payload = level < 0 ? data : Zlib(data, level);
    const std::string header =
        ArrayHeader(code, uint32_t(values.size()), level < 0 ? 0 : 1, uint32_t(payload.size()));
    return {header + payload, kind, uint32_t(sizeof(T)), int32_t(values.size()), data};
}
inline Property Int32s(const std::vector<int32_t>& v, int level = -1) { return ArrayOf('i', FbxPropertyKind::Int32, v, level); }
inline Property Int64s(const std::vector<int64_t>& v, int level = -1) { return ArrayOf('l', FbxPropertyKind::Int64, v, level); }
inline Property Floats(const std::vector<float>& v, int level = -1) { return ArrayOf('f', FbxPropertyKind::Float, v, level); }
inline Property Doubles(const std::vector<double>& v, int level = -1) { return ArrayOf('d', FbxPropertyKind::Double, v, level); }
inline Property Bools(const std::vector<uint8_t>& v, int level = -1) { return ArrayOf('b', FbxPropertyKind::Bool, v, level); }

// Bytes written as they are (hostile cases); what a reader keeps is not described.
inline Property Encoded(const std::string& bytes)
{
    Property p;
    p.encoded = bytes;
    return p;
}

struct Node {
    std::string name;
    std::vector<Property> properties;
    std::vector<Node> children;
    bool nested = false;                         // a nested list even without children

    Node(std::string name_, std::vector<Property> properties_ = {}, std::vector<Node> children_ = {})
        : name(std::move(name_)), properties(std::move(properties_)), children(std::move(children_)),
          nested(!children.empty())
    {
    }
};

inline const std::string kNullRecord(13, '\0');

// The record at file offset `offset`: end offsets are absolute, so a record
// written for a stream that starts after a prefix takes that prefix's length.
inline std::string EncodeNode(const Node& node, uint64_t offset)
{
    std::string properties;
    for (const Property& p : node.properties)
        properties += p.encoded;
    std::string body;
    const uint64_t afterProperties = offset + 13 + node.name.size() + properties.size();
    if (node.nested) {
        for (const Node& child : node.children)
            body += EncodeNode(child, afterProperties + body.size());
        body += kNullRecord;
    }
    const uint32_t end = uint32_t(afterProperties + body.size());
    return Bytes(end) + Bytes(uint32_t(node.properties.size())) + Bytes(uint32_t(properties.size())) +
           std::string(1, char(node.name.size())) + node.name + properties + body;
}

struct FileOptions {
    std::string prefix;                          // bytes before the file (the stream starts after them)
    std::string first20 = "Kaydara FBX Binary  ";
    std::string mark = std::string("\0\x1A\0", 3);
    uint32_t version = 7400;
    std::string footer;                          // bytes after the top-level null record
};

inline std::string EncodeFile(const std::vector<Node>& top, const FileOptions& options = {})
{
    std::string out = options.prefix + options.first20 + options.mark + Bytes(options.version);
    for (const Node& node : top)
        out += EncodeNode(node, out.size());
    return out + kNullRecord + options.footer;
}

// The dump of fbx_node_dump.py and fbx_fixture_writer.py.
inline std::string PropertyLine(FbxPropertyKind kind, uint32_t elementSize, int32_t arrayLength,
                                const void* data, size_t size)
{
    char line[96];
    snprintf(line, sizeof(line), "p %u %u %d %08lx %u\n", uint32_t(kind), elementSize, arrayLength,
             crc32(0, static_cast<const Bytef*>(data), uInt(size)), uint32_t(size));
    return line;
}

inline void DumpNodes(const FbxNode& parent, int32_t level, std::string& out)
{
    for (int32_t i = 0; i < parent.children.Count(); ++i) {
        const FbxNode& node = *parent.children[i];
        out += "N " + std::to_string(level) + " " + std::string(node.name.CStr(), size_t(node.name.Length())) + "\n";
        for (const FbxProperty& p : node.properties)
            out += PropertyLine(p.kind, p.elementSize, p.arrayLength, p.data.items, size_t(p.data.count));
        DumpNodes(node, level + 1, out);
    }
}

inline std::string Dump(const FbxNode& root)
{
    std::string out;
    DumpNodes(root, 1, out);
    return out;
}

inline void DescribeNodes(const std::vector<Node>& nodes, int32_t level, std::string& out)
{
    for (const Node& node : nodes) {
        out += "N " + std::to_string(level) + " " + node.name + "\n";
        for (const Property& p : node.properties)
            out += PropertyLine(p.kind, p.elementSize, p.arrayLength, p.data.data(), p.data.size());
        DescribeNodes(node.children, level + 1, out);
    }
}

// The dump a reader must give for these records.
inline std::string Describe(const std::vector<Node>& top)
{
    std::string out;
    DescribeNodes(top, 1, out);
    return out;
}

// Reads bytes from `start` on, as a stream positioned there.
inline bool ReadTreeFrom(FbxReader& reader, const std::string& bytes, int64_t start = 0)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    stream.Seek(start, Stream::FromStart);
    return reader.ReadTree(stream);
}

// Reads the given bytes and nothing else; cannot seek, so it cannot tell its
// position or its size.
class UnsizedStream : public Stream {
public:
    explicit UnsizedStream(const std::string& bytes) : bytes_(bytes) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        const size_t left = bytes_.size() - position_;
        transferred = int32_t(size_t(size) < left ? size_t(size) : left);
        memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += size_t(transferred);
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

// A node made in memory, as the reader would keep it, with its children attached.
inline std::unique_ptr<FbxNode> MakeNode(const std::string& name, const std::vector<Property>& properties,
                                         std::vector<std::unique_ptr<FbxNode>> children = {})
{
    auto node = std::make_unique<FbxNode>();
    node->name = String(name.data(), int32_t(name.size()));
    node->properties.Resize(int32_t(properties.size()));
    for (size_t i = 0; i < properties.size(); ++i) {
        FbxProperty& p = node->properties[int32_t(i)];
        p.kind = properties[i].kind;
        p.elementSize = properties[i].elementSize;
        p.arrayLength = properties[i].arrayLength;
        p.data.SetCount(int32_t(properties[i].data.size()));
        if (!properties[i].data.empty())
            memcpy(p.data.items, properties[i].data.data(), properties[i].data.size());
    }
    for (auto& child : children) {
        child->parent = node.get();
        if (node->children.Count() > 0)
            node->children[node->children.Count() - 1]->nextSibling = child.get();
        node->children.Add(std::move(child));
    }
    return node;
}

inline std::vector<std::unique_ptr<FbxNode>> Children(std::initializer_list<std::unique_ptr<FbxNode>*> nodes)
{
    std::vector<std::unique_ptr<FbxNode>> out;
    for (std::unique_ptr<FbxNode>* node : nodes)
        out.push_back(std::move(*node));
    return out;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string SourceDir()
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    return root ? root : ".";
}

inline std::string TestsDir() { return SourceDir() + "/engine/resources/tests"; }

// Debian's assimp-testmodels.
inline const std::string kAssimpModels = "/usr/share/assimp/models/FBX";

inline bool HasPython() { return std::system("python3 -c 'import zlib' >/dev/null 2>&1") == 0; }

// The Python fixture writer's scenes (NAME.fbx and NAME.dump), written once
// per test program; null when python3 or the writer fails.
inline const TestFolder* WriterScenesFolder()
{
    static const std::unique_ptr<TestFolder> folder = [] {
        auto made = std::make_unique<TestFolder>();
        const std::string command = "python3 '" + TestsDir() + "/fbx_fixture_writer.py' '" + made->Root().string() + "'";
        return HasPython() && std::system(command.c_str()) == 0 ? std::move(made) : nullptr;
    }();
    return folder.get();
}

// fbx_node_dump.py's dumps of the named assimp test models (with --curves,
// their curve keys), by file name; empty when python3 or the dumper fails.
inline std::vector<std::string> PythonDumps(const std::vector<std::string>& files, bool curves)
{
    TestFolder folder;
    std::string command = "python3 '" + TestsDir() + "/fbx_node_dump.py' " + (curves ? "--curves '" : "'") +
                          folder.Root().string() + "'";
    for (const std::string& file : files)
        command += " '" + kAssimpModels + "/" + file + "'";
    if (!HasPython() || std::system(command.c_str()) != 0)
        return {};
    std::vector<std::string> dumps;
    for (const std::string& file : files)
        dumps.push_back(folder.Read(file + ".dump"));
    return dumps;
}

}  // namespace FbxTest
