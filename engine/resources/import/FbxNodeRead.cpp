// Reading node records. Every record (the top-level ones too) is read by
// FbxNode::Read; a nested list ends at its null record, whatever the end
// offsets say.
#include <memory>

#include "engine/resources/import/FbxInput.h"
#include "engine/resources/import/FbxNode.h"

namespace {

constexpr int32_t kFbxUnsizedPropertyPresize = 64;

}  // namespace

bool FbxNode::ReadHeader(FbxInput& input)
{
    return input.ReadValue(endOffset) && input.ReadValue(propertyCount) && input.ReadValue(propertyListLength) &&
           input.ReadValue(nameLength);
}

bool FbxNode::IsNullRecord() const
{
    return endOffset == 0 && propertyCount == 0 && propertyListLength == 0 && nameLength == 0;
}

bool FbxNode::Read(FbxInput& input, bool headerRead, int32_t level)
{
    if (level > kFbxMaxNodeLevel)
        return false;
    if (!headerRead && !ReadHeader(input))
        return false;
    if (nameLength != 0) {
        char text[256];
        if (!input.Read(text, nameLength))
            return false;
        name = input.InternName(StringView(text, int32_t(nameLength)));
    }
    const int64_t afterName = input.Position();
    if (!ReadProperties(input))
        return false;
    if (int64_t(endOffset) - afterName == int64_t(propertyListLength))
        return true;
    return ReadChildren(input, level);
}

// Sized to the property count at once where the stream's size backs it; from
// a stream that cannot tell its size the array grows as properties arrive.
bool FbxNode::ReadProperties(FbxInput& input)
{
    properties.Clear();
    const uint64_t count = propertyCount;
    if (count > uint64_t(INT32_MAX) || !input.Admits(count * 2, count * sizeof(FbxProperty)))
        return false;
    if (input.KnowsSize()) {
        if (!properties.Resize(int32_t(count)))
            return false;
        for (FbxProperty& property : properties)
            if (!property.Read(input))
                return false;
        return true;
    }
    if (!properties.Reserve(count < kFbxUnsizedPropertyPresize ? int32_t(count) : kFbxUnsizedPropertyPresize))
        return false;
    for (uint32_t i = 0; i < propertyCount; ++i)
        if (properties.Add(FbxProperty()) < 0 || !properties.Last().Read(input))
            return false;
    return true;
}

bool FbxNode::ReadChildren(FbxInput& input, int32_t level)
{
    for (;;) {
        auto child = std::make_unique<FbxNode>();
        if (!child->ReadHeader(input))
            return false;
        if (child->IsNullRecord())
            return true;
        if (!child->Read(input, true, level + 1))
            return false;                        // the child goes before this node fails
        FbxNode* added = child.get();
        FbxNode* previous = children.Count() > 0 ? children[children.Count() - 1] : nullptr;
        if (children.Add(std::move(child)) < 0)
            return false;
        if (previous)
            previous->nextSibling = added;
        added->parent = this;
    }
}
