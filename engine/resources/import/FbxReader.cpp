#include "engine/resources/import/FbxReader.h"

#include "engine/resources/import/FbxInput.h"

namespace {

constexpr int32_t kFbxSkippedHeaderBytes = 20;
constexpr uint16_t kFbxHeaderMark = 0x1A00;      // bytes 20-21: 00 1A

}  // namespace

// Members go in reverse order: the objects before the tree they point into.
FbxReader::~FbxReader() = default;

bool FbxReader::ReadTree(Stream& stream)
{
    FbxInput input(stream);
    uint8_t skipped[kFbxSkippedHeaderBytes];
    uint16_t mark = 0;
    uint8_t zero = 0xFF;
    if (!input.Read(skipped, kFbxSkippedHeaderBytes) || !input.ReadValue(mark) || !input.ReadValue(zero) ||
        mark != kFbxHeaderMark || zero != 0 || !input.ReadValue(version))
        return false;
    root = std::make_unique<FbxNode>();
    for (;;) {
        auto node = std::make_unique<FbxNode>();
        if (!node->ReadHeader(input))
            return false;
        if (node->IsNullRecord())
            return true;
        // Attached before it is read: a record that fails stays with what it read.
        FbxNode* added = node.get();
        FbxNode* previous = root->children.Count() > 0 ? root->children[root->children.Count() - 1] : nullptr;
        if (root->children.Add(std::move(node)) < 0)
            return false;
        if (previous)
            previous->nextSibling = added;
        added->parent = root.get();
        if (!added->Read(input, true, 1))
            return false;
    }
}
