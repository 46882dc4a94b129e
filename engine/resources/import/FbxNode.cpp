// The searches over the node tree. Names compare as exact bytes.
#include "engine/resources/import/FbxNode.h"

int64_t FbxNode::GetId() const
{
    // An 'l' array carries the same Int64 kind as a scalar 'L', so only the array length tells
    // them apart: it stays -1 for a scalar.
    if (properties.count == 0 || properties[0].kind != FbxPropertyKind::Int64 || properties[0].arrayLength >= 0)
        return -1;
    return properties[0].ToInt64(0);
}

const FbxNode* FbxNode::FindChild(StringView childName, bool recursive) const
{
    // The node tests itself first, so a search for a name it bears returns the node and never a
    // namesake below it.
    if (name == childName)
        return this;
    for (int32_t i = 0; i < children.Count(); ++i)
        if (children[i]->name == childName)
            return children[i];
    if (!recursive)
        return nullptr;
    // Only once no direct child matched: a direct child beats a grandchild.
    for (int32_t i = 0; i < children.Count(); ++i)
        if (const FbxNode* found = children[i]->FindChild(childName, true))
            return found;
    return nullptr;
}

const FbxNode* FbxNode::FindProperty(StringView propertyName, bool recursive) const
{
    // Unlike FindChild, a non-recursive call tests this record alone, not its direct children.
    if (name == "P" && properties.count > 0 && properties[0].TextEquals(propertyName))
        return this;
    if (!recursive)
        return nullptr;
    for (int32_t i = 0; i < children.Count(); ++i)
        if (const FbxNode* found = children[i]->FindProperty(propertyName, true))
            return found;
    return nullptr;
}

Geom::Vec3 FbxNode::FindVec3(StringView propertyName, const Geom::Vec3& fallback) const
{
    const FbxNode* record = FindProperty(propertyName, true);
    // The values start at index 4, so seven properties are needed. The first matching record
    // decides: if it is too short the fallback is returned, with no search for a later one.
    if (!record || record->properties.count <= 6)
        return fallback;
    const Array<FbxProperty>& values = record->properties;
    return Geom::Vec3(values[4].ToFloat(0), values[5].ToFloat(0), values[6].ToFloat(0));
}
