// Fuzz target: the binary FBX reader on arbitrary bytes, and when a tree
// loads, everything the scene layer does with it: every conversion of every
// property (elements -1 to a few past the stored ones), the searches from
// every node, one scene object per node by its name (with the transform
// properties, the local transform and a few evaluations), link resolution of
// those objects through the file's connections, and the evaluations again.
//
// Byte 0 lies in the 20 bytes the reader skips: its bit 2 reads through a
// stream that cannot tell its size. Inputs stop at 64 KiB, so that no claim
// the reader admits (an inflated array at most 1032 times its compressed
// bytes) comes near the 512 MB allocation limit.
// fuzz-libraries: engine_resources geom
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/containers/HashMap.h"
#include "core/io/MemoryStream.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxObject.h"
#include "engine/resources/import/FbxReader.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int32_t kElementsConverted = 64;
const double kEvaluationTimes[] = {-1.0, 0.0, 0.5, 1.0, 1e9};

void ConvertEveryElement(const FbxProperty& property)
{
    const int32_t count = property.ElementCount();
    FuzzCheck(count >= 0 &&
              (property.elementSize == 0 || int64_t(count) * property.elementSize <= property.data.count ||
               property.kind == FbxPropertyKind::String || property.kind == FbxPropertyKind::Raw));
    const int32_t last = count < kElementsConverted ? count + 2 : kElementsConverted;
    for (int32_t i = -1; i < last; ++i) {
        (void)property.ToInt32(i);
        (void)property.ToInt64(i);
        (void)property.ToFloat(i);
        FuzzCheck(property.TextEquals(property.ToString(i).CStr()) || i != 0 ||
                  property.kind == FbxPropertyKind::String);
    }
}

void SearchFrom(const FbxNode& node, const FbxNode& root)
{
    FuzzCheck(node.FindChild(StringView(node.name.CStr(), node.name.Length()), false) == &node);
    (void)root.FindChild(StringView(node.name.CStr(), node.name.Length()), true);
    (void)node.FindChild("Properties70", true);
    (void)node.FindProperty("Lcl Translation", true);
    (void)node.FindVec3("Lcl Rotation", Geom::Vec3(0, 0, 0));
    (void)node.GetId();
    if (node.properties.count > 0) {
        const String text = node.properties[0].ToString(0);
        (void)root.FindProperty(StringView(text.CStr(), text.Length()), true);
    }
}

bool PropertyTextIs(const FbxNode& node, int32_t index, const char* text)
{
    return node.properties.count > index && node.properties[index].TextEquals(text);
}

template <typename T>
T* Listed(Array<T*>& list, T* object)
{
    list.Add(object);
    return object;
}

// The object a node of this name stands for, as the scene loading makes them.
std::unique_ptr<FbxObject> MakeObject(FbxReader& reader, const FbxNode* node)
{
    std::unique_ptr<FbxObject> object;
    if (node->name == "Geometry")
        object.reset(Listed(reader.geometries, new FbxGeometry(&reader, node)));
    else if (node->name == "Model" && PropertyTextIs(*node, 2, "LimbNode"))
        object.reset(Listed(reader.bones, new FbxBone(&reader, node)));
    else if (node->name == "Model")
        object.reset(Listed(reader.models, new FbxModel(&reader, node)));
    else if (node->name == "Deformer" && PropertyTextIs(*node, 2, "Skin"))
        object.reset(Listed(reader.skins, new FbxSkin(&reader, node)));
    else if (node->name == "Deformer")
        object.reset(Listed(reader.clusters, new FbxCluster(&reader, node)));
    else if (node->name == "AnimationCurve")
        object = std::make_unique<FbxAnimationCurve>(&reader, node);
    else if (node->name == "AnimationCurveNode")
        object = std::make_unique<FbxAnimationCurveNode>(&reader, node);
    else if (node->name == "AnimationLayer")
        object.reset(Listed(reader.animationLayers, new FbxAnimationLayer(&reader, node)));
    else if (node->name == "AnimationStack")
        object.reset(Listed(reader.animationStacks, new FbxAnimationStack(&reader, node)));
    else
        object = std::make_unique<FbxObject>(&reader, node);
    object->ReadTransformProperties();
    (void)object->GetLocalTransform();
    return object;
}

void Evaluate(FbxObject* object)
{
    Array<double> times;
    for (double time : kEvaluationTimes) {
        if (auto* curve = FbxObjectAs<FbxAnimationCurve>(object))
            (void)curve->Evaluate(time);
        if (auto* curveNode = FbxObjectAs<FbxAnimationCurveNode>(object))
            (void)curveNode->Evaluate(time);
    }
    if (auto* layer = FbxObjectAs<FbxAnimationLayer>(object)) {
        layer->CollectKeyTimes(times);
        for (int32_t i = 1; i < times.count; ++i)
            FuzzCheck(times[i - 1] < times[i]);
    }
    if (auto* bone = FbxObjectAs<FbxBone>(object))
        FuzzCheck(bone->GetDepth() >= 0);
}

// Every node, depth first in file order: conversions, searches, one object.
void VisitNodes(FbxReader& reader, const FbxNode& node)
{
    for (int32_t i = 0; i < node.children.Count(); ++i) {
        const FbxNode* child = node.children[i];
        FuzzCheck(child->parent == &node);
        FuzzCheck(child->nextSibling == (i + 1 < node.children.Count() ? node.children[i + 1] : nullptr));
        for (const FbxProperty& property : child->properties)
            ConvertEveryElement(property);
        SearchFrom(*child, *reader.root);
        std::unique_ptr<FbxObject> made = MakeObject(reader, child);
        FbxObject* object = made.get();
        Evaluate(object);
        if (reader.objects.Add(std::move(made)) >= 0)
            reader.idMap.FindOrAdd(child->GetId()).Value() = object;
        VisitNodes(reader, *child);
    }
}

void LinkObjects(FbxReader& reader)
{
    const FbxNode* connections = reader.root->FindChild("Connections", true);
    for (int32_t i = 0; connections && i < connections->children.Count(); ++i) {
        const FbxNode* c = connections->children[i];
        if (c->properties.count < 3)
            continue;
        FbxObject** source = reader.idMap.FindValue(c->properties[1].ToInt64(0));
        FbxObject** destination = reader.idMap.FindValue(c->properties[2].ToInt64(0));
        if (source && destination)
            (*source)->links.Add(*destination);
    }
    for (int32_t i = 0; i < reader.objects.Count(); ++i)
        reader.objects[i]->ResolveLinks();
    for (int32_t i = 0; i < reader.objects.Count(); ++i)
        reader.objects[i]->ResolveLinks2();
    for (int32_t i = 0; i < reader.objects.Count(); ++i)
        Evaluate(reader.objects[i]);
}

void Exercise(const uint8_t* data, size_t size)
{
    FbxReader reader;
    MemoryStream sized = MemoryStream::FromBuffer(data, int32_t(size));
    FuzzUnsizedStream unsized(data, int32_t(size));
    const bool read = data[0] & 4 ? reader.ReadTree(unsized) : reader.ReadTree(sized);
    if (!read)
        return;
    VisitNodes(reader, *reader.root);
    LinkObjects(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > kMaxInput)
        return 0;
    FuzzTrapOnLeak([data, size] { Exercise(data, size); });
    return 0;
}
