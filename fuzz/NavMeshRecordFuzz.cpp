// Arbitrary bytes read as a navigation mesh's stored record, from a stream
// that knows its size and from one that does not. A read may fail anywhere;
// an accepted record must have triangles whose vertices, neighbours and
// regions lie in the lists read, both streams must agree, and writing it
// again must take as many bytes as it read (a negative count reads as 0 and
// is written so) and read back to the same bytes. Nothing may be left
// allocated.
// fuzz-libraries: engine_compiler engine_editor geom
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/editor/NavMeshBuilder.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckNavIndices(const NavMeshBuilder& b)
{
    for (const NavTriangle& t : b.triangles) {
        for (int32_t v : {t.vert0, t.vert1, t.vert2})
            if (v < 0 || v >= b.vertices.count)
                __builtin_trap();
        for (int32_t n : {t.adj0, t.adj1, t.adj2})
            if (n < -1 || n >= b.triangles.count)
                __builtin_trap();
        if (t.region < 0 || t.region >= b.regions.count)
            __builtin_trap();
    }
}

void ReadNavRecord(const uint8_t* data, size_t size)
{
    NavMeshBuilder sized;
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    const bool accepted = sized.Read(source);

    NavMeshBuilder unsized;
    FuzzUnsizedStream unsizedSource(data, int32_t(size));
    if (unsized.Read(unsizedSource) != accepted)
        __builtin_trap();
    if (!accepted)
        return;
    CheckNavIndices(sized);

    MemoryStream written, writtenUnsized;
    if (!sized.Write(written) || !unsized.Write(writtenUnsized))
        __builtin_trap();
    if (int64_t(written.GetSize()) != source.Tell())
        __builtin_trap();
    if (writtenUnsized.GetSize() != written.GetSize() ||
        memcmp(writtenUnsized.GetData(), written.GetData(), size_t(written.GetSize())) != 0)
        __builtin_trap();

    NavMeshBuilder again;
    MemoryStream rewritten = MemoryStream::FromBuffer(written.GetData(), written.GetSize());
    MemoryStream writtenAgain;
    if (!again.Read(rewritten) || !again.Write(writtenAgain) || writtenAgain.GetSize() != written.GetSize() ||
        memcmp(writtenAgain.GetData(), written.GetData(), size_t(written.GetSize())) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([&] { ReadNavRecord(data, size); });
    return 0;
}
