// Arbitrary bytes read as one light's dynamic cells (LightmapLayout::Read),
// from a stream that knows its size and from one that does not, then written
// back (LightmapLayout::Write). A read may fail anywhere. What either read
// kept must write without fault and read back to the same bytes; a record
// read whole writes as many bytes as it took, the same from both streams,
// and exactly those bytes unless an image was empty (stored sizes such as
// 0 x 7 read as 0 x 0).
// Counts are bounded by the input: a stream of known size refuses counts it
// cannot hold, one of unknown size adds lists and cells only as they arrive.
// Nothing may be left allocated.
// fuzz-libraries: engine_lightmap
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/lightmap/LightmapLayout.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool SameBytes(MemoryStream& a, const uint8_t* data, int64_t size)
{
    return a.GetSize() == size && (size == 0 || std::memcmp(a.GetData(), data, size_t(size)) == 0);
}

// Writes cells, reads the result back and writes that again: the same bytes.
void WriteReadBack(const LightmapCells& cells, MemoryStream& written)
{
    FuzzCheck(LightmapLayout::Write(cells, written));
    written.Rewind();
    LightmapCells again;
    FuzzCheck(LightmapLayout::Read(again, written));
    FuzzCheck(written.Tell() == written.GetSize());
    MemoryStream rewritten;
    FuzzCheck(LightmapLayout::Write(again, rewritten));
    FuzzCheck(SameBytes(rewritten, written.GetData(), written.GetSize()));
}

bool HasEmptyImage(const LightmapCells& cells)
{
    for (const Array<LightmapPlacement>& list : cells)
        for (const LightmapPlacement& cell : list)
            for (int32_t i = 0; i < cell.imageCount; ++i)
                if (cell.bitmaps[i].Width() == 0)
                    return true;
    return false;
}

void ReadLayoutInput(const uint8_t* data, size_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(data, int32_t(size));
    LightmapCells fromSized;
    const bool sizedWhole = LightmapLayout::Read(fromSized, sized);
    MemoryStream writtenSized;
    WriteReadBack(fromSized, writtenSized);

    FuzzUnsizedStream unsized(data, int32_t(size));
    LightmapCells fromUnsized;
    const bool unsizedWhole = LightmapLayout::Read(fromUnsized, unsized);
    MemoryStream writtenUnsized;
    WriteReadBack(fromUnsized, writtenUnsized);

    // The stream of unknown size may read further before it fails, never less.
    FuzzCheck(unsizedWhole || !sizedWhole);
    if (sizedWhole) {
        FuzzCheck(writtenSized.GetSize() == sized.Tell());
        FuzzCheck(HasEmptyImage(fromSized) || SameBytes(writtenSized, data, sized.Tell()));
        FuzzCheck(SameBytes(writtenUnsized, writtenSized.GetData(), writtenSized.GetSize()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([&] { ReadLayoutInput(data, size); });
    return 0;
}
