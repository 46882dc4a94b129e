/*
 * Reads a module's bytes strictly forward from a stream, reporting a short read, an out-of-range
 * size or too many pattern cells as false. One reader serves a whole module, because the cell
 * total adds up across its patterns.
 */
#include "audio/module/ModuleReader.h"

#include <algorithm>

#include "core/io/Stream.h"

namespace {

// Sample data grows by pieces of this size when the stream cannot tell how
// much it holds, so a false length costs at most one piece beyond the data.
constexpr int32_t kModuleReadPiece = 1 << 16;

}  // namespace

String ModuleText(const uint8_t* field, int32_t size)
{
    int32_t length = 0;
    while (length < size && field[length] != 0)
        ++length;
    return String(reinterpret_cast<const char*>(field), length);
}

bool ModuleReader::Read(void* buffer, int32_t size)
{
    return stream_.ReadExact(buffer, size);
}

bool ModuleReader::SkipForward(int64_t count)
{
    return count <= 0 || stream_.Skip(count);
}

bool ModuleReader::ReadBounded(Array<uint8_t>& out, int64_t bytes)
{
    out.Clear();
    if (bytes < 0 || bytes > INT32_MAX)
        return false;
    const int64_t left = stream_.BytesLeft();
    if (left >= 0) {
        // A size the stream cannot satisfy is refused here, before the array grows.
        if (bytes > left || !out.SetCount(int32_t(bytes)))
            return false;
        return stream_.ReadExact(out.items, int32_t(bytes));
    }
    // The length is unknown here, so a read that fails midway leaves the pieces so far in out.
    while (out.count < bytes) {
        const int32_t piece = int32_t(std::min<int64_t>(kModuleReadPiece, bytes - out.count));
        const int32_t at = out.count;
        if (!out.SetCount(at + piece) || !stream_.ReadExact(out.items + at, piece))
            return false;
    }
    return true;
}

bool ModuleReader::AddPattern(ModuleData& module, int32_t rows, int32_t channels)
{
    // Widened before multiplying, so that large header values cannot overflow the product.
    const int64_t cells = int64_t(rows) * channels;
    if (cells_ + cells > kModuleMaxCells)
        return false;
    cells_ += cells;
    if (module.patterns.Add(Pattern()) < 0)
        return false;
    return module.patterns.Last().Create(rows, channels);
}
