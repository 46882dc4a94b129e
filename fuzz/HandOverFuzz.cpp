// fuzz-libraries: app
// Fuzz target: arbitrary bytes as a hand-over message from another process
// and as the text/uri-list of a drop. Traps when a message reaches past the
// received bytes or holds a NUL, or a dropped path holds a NUL or is longer
// than its line.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/application/DroppedFiles.h"
#include "app/application/HandOverMessage.h"

namespace {

void CheckHandOver(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    String message;
    if (DecodeHandOverMessage(data, int32_t(size), message)) {
        CheckHandOver(message.Length() > 0 && size_t(message.Length()) <= size);
        CheckHandOver(std::memchr(message.CStr(), 0, size_t(message.Length())) == nullptr);
        CheckHandOver(std::memcmp(message.CStr(), data, size_t(message.Length())) == 0);
    }
    const Array<String> paths = ParseDroppedFileList(reinterpret_cast<const char*>(data), int32_t(size));
    for (const String& path : paths) {
        CheckHandOver(path.Length() > 0 && size_t(path.Length()) <= size);
        CheckHandOver(path.At(0) == '/');
        CheckHandOver(std::memchr(path.CStr(), 0, size_t(path.Length())) == nullptr);
    }
    return 0;
}
