/*
 * Turns a scene stated as nested lists into the bytes of a binary FBX file and loads them into a
 * reader. The builders return records by value; Scene gathers them, SceneFile puts them under the
 * top-level records and encodes the whole, and LoadScene reads the result. Objects carry an id
 * chosen by the caller, and Connection joins two of them by id. Ids and array lengths are written
 * as given, so a test can also state duplicate ids or incomplete scenes.
 */
#pragma once
// Whole FBX 7.4 scenes written in tests: the records of geometries, layers,
// models, bones, deformers, animation objects and connections as a
// modelling tool lays them out, on top of FbxTestSupport.h's node writer.
#include <cstdint>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

namespace FbxTest {

// "name", NUL, 0x01, "Class": the way object names are stored.
inline Property ObjectName(const std::string& name, const std::string& objectClass)
{
    // The explicit length 2 is needed, because a plain C string would end at the NUL and lose both
    // bytes. "Hand" and "Model" give 4 + 2 + 5 = 11 bytes.
    return Text(name + std::string("\0\x01", 2) + objectClass);
}

// A "P" record: name, type, label, flags, then the values (property 4 on).
inline Node P(const std::string& name, std::vector<Property> values)
{
    // These four come first in every record, so the first value is property 4. A record without
    // values ends here, and a reader finds nothing at 4.
    std::vector<Property> properties = {Text(name), Text(""), Text(""), Text("A")};
    properties.insert(properties.end(), values.begin(), values.end());
    return Node("P", properties);
}

inline Node PVec3(const std::string& name, double x, double y, double z)
{
    return P(name, {Double(x), Double(y), Double(z)});
}

inline Node Properties70(std::vector<Node> records)
{
    Node node("Properties70", {}, std::move(records));
    // Set by hand because the list may be empty, as in Properties70({}), and the record should
    // still count as one that holds a list.
    node.nested = true;
    return node;
}

// One layer element: mapping and reference (either may be left out with
// ""), the data record and, when given, the index record.
struct Layer {
    std::string element;                         // "LayerElementNormal", "LayerElementUV", ...
    std::string mapping;
    std::string reference;
    std::string dataName;
    std::vector<Property> data;                  // empty: no data record
    std::string indexName;
    std::vector<Property> index;                 // empty: no index record
};

// Empty fields leave their records out, so a test can write a layer that lacks its mapping, its
// reference or its data.
inline Node LayerNode(const Layer& layer)
{
    std::vector<Node> children = {Node("Version", {Int32(101)})};
    if (!layer.mapping.empty())
        children.push_back(Node("MappingInformationType", {Text(layer.mapping)}));
    if (!layer.reference.empty())
        children.push_back(Node("ReferenceInformationType", {Text(layer.reference)}));
    if (!layer.data.empty())
        children.push_back(Node(layer.dataName, layer.data));
    if (!layer.index.empty())
        children.push_back(Node(layer.indexName, layer.index));
    return Node(layer.element, {Int32(0)}, children);
}

// Three numbers per normal. With "ByPolygonVertex" there is one normal for each polygon corner, so
// a quad needs 12 numbers.
inline Node NormalLayer(const std::string& mapping, const std::vector<double>& normals)
{
    return LayerNode({"LayerElementNormal", mapping, "Direct", "Normals", {Doubles(normals)}, "", {}});
}

// Two numbers per UV. Without an index each corner has its own pair in order; with one, index {0,
// 1, 2, 0} gives the fourth corner the first pair again. Empty uvs still write the "UV" record
// with an empty array, since the property list holds one entry.
inline Node UvLayer(const std::vector<double>& uvs, const std::vector<int32_t>& index = {})
{
    return LayerNode({"LayerElementUV", "ByPolygonVertex", index.empty() ? "Direct" : "IndexToDirect", "UV",
                      {Doubles(uvs)}, "UVIndex", index.empty() ? std::vector<Property>{} : std::vector<Property>{Int32s(index)}});
}

// The material numbers are themselves the data record, so no separate index record is needed
// despite "IndexToDirect".
inline Node MaterialLayer(const std::string& mapping, const std::vector<int32_t>& materials)
{
    return LayerNode({"LayerElementMaterial", mapping, "IndexToDirect", "Materials", {Int32s(materials)}, "", {}});
}

// Points are x, y, z triples, and the last index of each polygon is stored as its complement: {0,
// 1, 2, -4} is one quad, as -4 is ~3. Layers follow the two arrays in the order given.
inline Node Geometry(int64_t id, const std::vector<double>& points, const std::vector<int32_t>& polygonIndexes,
                     std::vector<Node> layers = {})
{
    std::vector<Node> children = {Node("Vertices", {Doubles(points)}),
                                  Node("PolygonVertexIndex", {Int32s(polygonIndexes)})};
    children.insert(children.end(), layers.begin(), layers.end());
    return Node("Geometry", {Int64(id), ObjectName("", "Geometry"), Text("Mesh")}, children);
}

// The class text decides what the reader makes of the record: "Mesh" gives a model, "LimbNode" a
// bone, and "Camera" a plain object.
inline Node Model(int64_t id, const std::string& name, const std::string& modelClass, std::vector<Node> properties = {})
{
    return Node("Model", {Int64(id), ObjectName(name, "Model"), Text(modelClass)},
                {Node("Version", {Int32(232)}), Properties70(std::move(properties))});
}

inline Node MaterialObject(int64_t id, const std::string& name)
{
    return Node("Material", {Int64(id), ObjectName(name, "Material"), Text("")}, {Node("Version", {Int32(102)})});
}

// Skins and clusters are both "Deformer" records and differ in their third property. A skin names
// neither its geometry nor its clusters; connections do that.
inline Node Skin(int64_t id)
{
    return Node("Deformer", {Int64(id), ObjectName("", "Deformer"), Text("Skin")}, {Node("Version", {Int32(101)})});
}

// Transform: 16 elements row by row (identity when empty).
inline Node Cluster(int64_t id, const std::vector<int32_t>& indexes, const std::vector<double>& weights,
                    const std::vector<double>& transform = {})
{
    // Indexes and weights pair up by position: {0, 2} with {0.5, 1.0} gives point 2 the weight
    // 1.0. Indexes count from the start of the skinned geometry, not of the reader's shared
    // vertices.
    std::vector<Node> children = {Node("Version", {Int32(100)})};
    if (!indexes.empty())
        children.push_back(Node("Indexes", {Int32s(indexes)}));
    if (!weights.empty())
        children.push_back(Node("Weights", {Doubles(weights)}));
    children.push_back(Node("Transform", {Doubles(transform.empty() ? std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0,
                                                                                         0, 0, 1, 0, 0, 0, 0, 1}
                                                                    : transform)}));
    return Node("Deformer", {Int64(id), ObjectName("", "SubDeformer"), Text("Cluster")}, children);
}

// The class part of the stored name is the short "AnimStack", while the record has the long name;
// the layer, curve node and curve records differ in the same way.
inline Node AnimationStack(int64_t id, const std::string& name)
{
    return Node("AnimationStack", {Int64(id), ObjectName(name, "AnimStack"), Text("")}, {Properties70({})});
}

inline Node AnimationLayer(int64_t id)
{
    return Node("AnimationLayer", {Int64(id), ObjectName("BaseLayer", "AnimLayer"), Text("")}, {Properties70({})});
}

// channel: "T", "R" or "S".
inline Node AnimationCurveNode(int64_t id, const std::string& channel)
{
    // The channel is stored as the object's name, not as a property of its own.
    return Node("AnimationCurveNode", {Int64(id), ObjectName(channel, "AnimCurveNode"), Text("")},
                {Properties70({})});
}

inline Node AnimationCurve(int64_t id, const std::vector<double>& seconds, const std::vector<float>& values)
{
    std::vector<int64_t> ticks;
    // The cast cuts towards zero, so half a tick is added away from zero first to round to the
    // nearest. A product of -2.9 becomes -3.4 and then -3, where the bare cast would give -2.
    for (double s : seconds)
        ticks.push_back(int64_t(s * kFbxTicksPerSecond + (s >= 0 ? 0.5 : -0.5)));
    return Node("AnimationCurve", {Int64(id), ObjectName("", "AnimCurve"), Text("")},
                {Node("Default", {Double(0.0)}), Node("KeyVer", {Int32(4009)}), Node("KeyTime", {Int64s(ticks)}),
                 Node("KeyValueFloat", {Floats(values)})});
}

// The source is the lower object, such as a child bone, and the destination the one it belongs to.
// An "OP" link gets the same three properties as an "OO" link, without the name of a target
// property.
inline Node Connection(const std::string& kind, int64_t source, int64_t destination)
{
    return Node("C", {Text(kind), Int64(source), Int64(destination)});
}

inline Node GlobalSettings(std::vector<Node> records)
{
    return Node("GlobalSettings", {}, {Node("Version", {Int32(1000)}), Properties70(std::move(records))});
}

// Tests fill this by position, so the order of the fields matters. A false flag leaves out the
// whole record, even when its list is filled.
struct Scene {
    std::vector<Node> settings;                  // "P" records of "GlobalSettings"
    std::vector<Node> objects;
    std::vector<Node> connections;
    bool withObjects = true;
    bool withConnections = true;
};

inline std::string SceneFile(const Scene& scene)
{
    std::vector<Node> top = {Node("FBXHeaderExtension", {}, {Node("FBXVersion", {Int32(7400)})})};
    // Empty settings write no GlobalSettings record at all, rather than an empty one.
    if (!scene.settings.empty())
        top.push_back(GlobalSettings(scene.settings));
    if (scene.withObjects) {
        Node objects("Objects", {}, scene.objects);
        // Keeps an empty "Objects" distinct from an absent one, which withObjects = false gives.
        objects.nested = true;
        top.push_back(objects);
    }
    if (scene.withConnections) {
        Node connections("Connections", {}, scene.connections);
        connections.nested = true;
        top.push_back(connections);
    }
    return EncodeFile(top);
}

inline bool LoadScene(FbxReader& reader, const std::string& bytes, float scale = 1.0f)
{
    // The stream takes an int32_t length, so bytes must stay below 2 GiB. The string outlives the
    // stream, which ends with this call.
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return reader.Load(stream, scale, 0.0f, 0.0f, 0.0f);
}

}  // namespace FbxTest
