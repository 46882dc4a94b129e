// Fuzz target: arbitrary bytes as a save file whose slot label and detail
// text the save-slot scan reads (Engine::Game::ReadSaveInfo), through a stream
// that knows its size, as a file does, and through one that does not.
//
// Besides the sanitizers' checks it traps when the result differs from the
// rule written out below: a 32-bit length, that many bytes of text ending at
// the first NUL, split at line feeds with empty lines dropped; the first two
// lines are the label and the detail, and with fewer both stay as they were.
// fuzz-libraries: engine_objects
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/objects/Game.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr const char* kLabelBefore = "label before";
constexpr const char* kInfoBefore = "info before";

struct SaveInfo {
    std::string label = kLabelBefore;
    std::string info = kInfoBefore;
};

SaveInfo ReferenceSaveInfo(const uint8_t* data, size_t size)
{
    SaveInfo result;
    int32_t length = 0;
    if (size < sizeof(length))
        return result;
    std::memcpy(&length, data, sizeof(length));
    if (length <= 0 || size_t(length) > size - sizeof(length))
        return result;
    const char* text = reinterpret_cast<const char*>(data + sizeof(length));
    const std::string whole(text, strnlen(text, size_t(length)));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find('\n', start);
        if (end == std::string::npos)
            end = whole.size();
        if (end > start)
            lines.push_back(whole.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() >= 2) {
        result.label = lines[0];
        result.info = lines[1];
    }
    return result;
}

SaveInfo EngineSaveInfo(Stream& save)
{
    String label(kLabelBefore);
    String info(kInfoBefore);
    Engine::Game::ReadSaveInfo(save, label, info);
    return {std::string(label.CStr(), size_t(label.Length())), std::string(info.CStr(), size_t(info.Length()))};
}

void CheckSame(const SaveInfo& a, const SaveInfo& b)
{
    FuzzCheck(a.label == b.label && a.info == b.info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const SaveInfo expected = ReferenceSaveInfo(data, size);
    MemoryStream sized = MemoryStream::FromBuffer(data, int32_t(size));
    CheckSame(EngineSaveInfo(sized), expected);
    FuzzUnsizedStream unsized(data, int32_t(size));
    CheckSame(EngineSaveInfo(unsized), expected);
    return 0;
}
