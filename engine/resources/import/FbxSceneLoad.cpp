// Scene loading: the file read, then the passes that build the scene from
// the tree (global settings, objects, connections, bone order, mesh).
#include <memory>

#include "core/containers/Sort.h"
#include "core/io/File.h"
#include "core/io/VfsFile.h"
#include "engine/resources/import/FbxReader.h"

namespace {

// Builds the scene of a file from its node tree in passes that depend on their order. Load has
// ReadTree fill the tree, then Rebuild empties the old scene and runs the passes. ReadObjects
// creates the objects, which the objects list owns while the class lists and idMap only point at
// them. ReadConnections finds both ends of each connection through idMap and links them, and
// SortBones then numbers the bones. The tree stays in memory afterwards, so Rebuild can run again
// without the file.
constexpr uint32_t kFbxFileShare = 7;            // what the disk open allows others

// The node itself or a direct child of the root.
const FbxNode* FindFbxSection(const FbxNode* root, StringView name)
{
    return root ? root->FindChild(name, false) : nullptr;
}

// Property 4 of the named "P" record when it has more than 4 properties.
const FbxProperty* FindFbxSetting(const FbxNode& settings, StringView name)
{
    // A null result means the setting is absent or its record too short, and the caller then
    // leaves its field alone.
    const FbxNode* record = settings.FindProperty(name, true);
    return record && record->properties.count > 4 ? &record->properties[4] : nullptr;
}

double FbxSettingAsDouble(const FbxProperty& value)
{
    switch (value.kind) {
    case FbxPropertyKind::Bool:
        return value.ToInt32(0) != 0 ? 1.0 : 0.0;
    case FbxPropertyKind::Int16:
    case FbxPropertyKind::Int32:
    case FbxPropertyKind::Int64:
        return double(value.ToInt64(0));
    case FbxPropertyKind::Float:
        return double(value.ToFloat(0));
    case FbxPropertyKind::Double: {
        double d = 0.0;
        // The copy needs a full 8 bytes; a shorter payload gives 0.0.
        if (value.data.count >= int32_t(sizeof(d)))
            memcpy(&d, value.data.items, sizeof(d));
        return d;
    }
    default:
        return 0.0;
    }
}

bool FbxPropertyIs(const FbxNode& node, int32_t index, StringView text)
{
    // The count is tested first, so a record with too few properties is simply no match.
    return node.properties.count > index && node.properties[index].TextEquals(text);
}

String FbxPropertyText(const FbxNode& node, int32_t index)
{
    return node.properties.count > index ? node.properties[index].ToString(0) : String();
}

template <typename T>
FbxObject* AddFbxObject(FbxReader& reader, std::unique_ptr<T> object, Array<T*>* list)
{
    // The plain pointer is taken before the move empties the unique_ptr. The object enters the
    // owning list first, so a class list never holds one that the owning list refused.
    T* made = object.get();
    if (reader.objects.Add(std::move(object)) < 0)
        return nullptr;
    if (list)
        list->Add(made);
    return made;
}

// One object for a child of "Objects", by the first row of the table that matches.
void MakeFbxObject(FbxReader& reader, const FbxNode* child)
{
    const String& kind = child->name;
    if (kind == "Geometry") {
        auto geometry = std::make_unique<FbxGeometry>(&reader, child);
        // The geometry is read here, before it is listed, so geometries are read in file order.
        geometry->Read();
        AddFbxObject(reader, std::move(geometry), &reader.geometries);
        return;
    }
    // A material without a name still adds an empty entry, which keeps materialNames at one entry
    // per material. There is no return: the node goes on to the last branch and also becomes a
    // plain FbxObject.
    if (kind == "Material")
        reader.materialNames.Add(child->properties.count > 1 ? FbxPropertyText(*child, 1) : String());
    // Property 2 tells the classes of Model and Deformer apart. A node with fewer than 3
    // properties, or with another text there, becomes a plain FbxObject and can still be found by
    // its id.
    const bool classed = child->properties.count >= 3;
    FbxObject* made = nullptr;
    if (kind == "Model" && classed && FbxPropertyIs(*child, 2, "Mesh")) {
        made = AddFbxObject(reader, std::make_unique<FbxModel>(&reader, child), &reader.models);
    } else if (kind == "Model" && classed && FbxPropertyIs(*child, 2, "LimbNode")) {
        made = AddFbxObject(reader, std::make_unique<FbxBone>(&reader, child), &reader.bones);
    } else if (kind == "Deformer" && classed && FbxPropertyIs(*child, 2, "Skin")) {
        made = AddFbxObject(reader, std::make_unique<FbxSkin>(&reader, child), &reader.skins);
    } else if (kind == "Deformer" && classed && FbxPropertyIs(*child, 2, "Cluster")) {
        made = AddFbxObject(reader, std::make_unique<FbxCluster>(&reader, child), &reader.clusters);
    } else if (kind == "AnimationStack") {
        AddFbxObject(reader, std::make_unique<FbxAnimationStack>(&reader, child), &reader.animationStacks);
        return;
    } else if (kind == "AnimationLayer") {
        AddFbxObject(reader, std::make_unique<FbxAnimationLayer>(&reader, child), &reader.animationLayers);
        return;
    } else if (kind == "AnimationCurve") {
        // The type is spelled out because a nullptr list gives the compiler nothing to deduce T
        // from.
        AddFbxObject<FbxAnimationCurve>(reader, std::make_unique<FbxAnimationCurve>(&reader, child), nullptr);
        return;
    } else if (kind == "AnimationCurveNode" && child->properties.count >= 2) {
        AddFbxObject<FbxAnimationCurveNode>(reader, std::make_unique<FbxAnimationCurveNode>(&reader, child), nullptr);
        return;
    } else {
        AddFbxObject<FbxObject>(reader, std::make_unique<FbxObject>(&reader, child), nullptr);
        return;
    }
    if (!made)
        return;
    // Only the four classes picked by property 2 get here, so property 1 exists. Its text ends at
    // the first NUL: "Hips", a NUL and further bytes give the name "Hips".
    made->name = FbxPropertyText(*child, 1);
    if (kind == "Model")
        made->ReadTransformProperties();
}

}  // namespace

bool FbxReader::Load(Stream& stream, float importScale, float angleA, float angleB, float angleC)
{
    // Scale and rotation are set before the passes, and ClearScene leaves them alone, so a later
    // Rebuild works with the same values.
    scale = importScale;
    rotation = Geom::Mat3::FromAngles(angleA, angleB, angleC);
    version = 0;
    if (!ReadTree(stream) || !Rebuild()) {
        // A half-read file must not pass for a scene.
        ClearScene();
        return false;
    }
    return true;
}

bool FbxReader::LoadFile(const String& path, float importScale, float angleA, float angleB, float angleC)
{
    VfsFile file(path, File::ModeRead, kFbxFileShare);
    // A file that cannot be read gives false without Load being called, so the scene of an earlier
    // load then stays. Close runs in either case.
    const bool loaded = (file.GetCaps() & Stream::CapRead) != 0 && Load(file, importScale, angleA, angleB, angleC);
    file.Close();
    return loaded;
}

bool FbxReader::Rebuild()
{
    // Clearing comes first because the passes append to the lists. ReadConnections needs the idMap
    // that ReadObjects fills, and without a tree each section counts as absent, which is no
    // failure.
    ClearScene();
    ReadGlobalSettings();
    if (!ReadObjects() || !ReadConnections())
        return false;
    SortBones();
    FinishMesh();
    return true;
}

void FbxReader::ClearScene()
{
    vertices.Clear();
    polygons.Clear();
    triangles.Clear();
    materialNames.Clear();
    geometries.Clear();
    models.Clear();
    bones.Clear();
    skins.Clear();
    clusters.Clear();
    animationLayers.Clear();
    animationStacks.Clear();
    idMap.Clear();
    // The owning list goes last, after every list and map that points at its objects. The root,
    // the version and the axis settings are not touched.
    objects.Clear();
}

void FbxReader::ReadGlobalSettings()
{
    upAxis = -1;
    frontAxis = -1;
    coordAxis = -1;
    unitScaleFactor = 0.0;
    const FbxNode* settings = FindFbxSection(root.get(), "GlobalSettings");
    if (!settings)
        return;
    // Pairs each record name with the member it sets, so one loop reads all six.
    const struct {
        const char* name;
        int32_t* field;
    } axes[] = {{"UpAxis", &upAxis},         {"UpAxisSign", &upAxisSign}, {"FrontAxis", &frontAxis},
                {"FrontAxisSign", &frontAxisSign}, {"CoordAxis", &coordAxis}, {"CoordAxisSign", &coordAxisSign}};
    for (const auto& axis : axes)
        if (const FbxProperty* value = FindFbxSetting(*settings, axis.name))
            *axis.field = value->ToInt32(0);
    if (const FbxProperty* value = FindFbxSetting(*settings, "UnitScaleFactor"))
        unitScaleFactor = FbxSettingAsDouble(*value);
}

bool FbxReader::ReadObjects()
{
    idMap.Clear();
    objects.Clear();
    const FbxNode* section = FindFbxSection(root.get(), "Objects");
    // A null root makes section null, so testing section first protects the access to root.
    if (!section || root->children.Count() == 0)
        return true;
    for (int32_t i = 0; i < section->children.Count(); ++i)
        MakeFbxObject(*this, section->children[i]);
    // The map is filled once all objects exist. When two share an id, the later one replaces the
    // earlier: with id 7 on objects 2 and 5, connections to 7 reach object 5.
    for (int32_t i = 0; i < objects.Count(); ++i) {
        auto entry = idMap.FindOrAdd(objects[i]->node->GetId());
        if (entry)
            entry.Value() = objects[i];
    }
    return true;
}

bool FbxReader::ReadConnections()
{
    const FbxNode* section = FindFbxSection(root.get(), "Connections");
    if (!section)
        return true;
    for (int32_t i = 0; i < section->children.Count(); ++i) {
        const FbxNode& c = *section->children[i];
        // Properties 0 to 2 are the connection type, the source id and the destination id, so
        // shorter records are skipped along with other types.
        if (c.properties.count <= 2 || !(FbxPropertyIs(c, 0, "OO") || FbxPropertyIs(c, 0, "OP")))
            continue;
        FbxObject** source = idMap.FindValue(c.properties[1].ToInt64(0));
        FbxObject** destination = idMap.FindValue(c.properties[2].ToInt64(0));
        // A connection is dropped unless both ids belong to objects. The link is stored on the
        // source.
        if (source && destination)
            (*source)->links.Add(*destination);
    }
    // Links are resolved only after all connections are stored, and in two sweeps: no object gets
    // ResolveLinks2 before every object has had ResolveLinks, whatever their order in the file.
    for (int32_t i = 0; i < objects.Count(); ++i)
        objects[i]->ResolveLinks();
    for (int32_t i = 0; i < objects.Count(); ++i)
        objects[i]->ResolveLinks2();
    return true;
}

void FbxReader::SortBones()
{
    // All depths are stored before sorting, since the comparison reads the stored value.
    // PrepareSkeleton adds bones and calls this again, so both depth and index are worked out
    // afresh each time.
    for (FbxBone* bone : bones)
        bone->depth = bone->GetDepth();
    // Bones of equal depth keep their order: A, B, C, D with depths 2, 0, 1, 1 become B, C, D, A,
    // with indices 0 to 3.
    StableSort(bones.items, bones.count, [](const FbxBone* a, const FbxBone* b) { return a->depth < b->depth; });
    for (int32_t i = 0; i < bones.count; ++i)
        bones[i]->index = i;
}
