/*
 * Gathers the pieces in one buffer; the first append that fails latches the refusal and frees the
 * buffer, so Text gives an empty string from then on.
 */
#include "app/application/ClipboardChunks.h"

#include <cstring>

bool ClipboardChunks::Append(const void* bytes, int32_t count)
{
    // Comparing with the room left avoids the overflow that adding count to the total could cause.
    if (refused_ || count < 0 || count > kMaxBytes - bytes_.count) {
        refused_ = true;
        bytes_.Free();
        return false;
    }
    if (count > 0 && bytes_.Append(static_cast<const char*>(bytes), count) < 0) {
        refused_ = true;
        bytes_.Free();
        return false;
    }
    return true;
}

String ClipboardChunks::Text() const
{
    if (refused_ || bytes_.IsEmpty())
        return String();
    const void* nul = std::memchr(bytes_.begin(), 0, size_t(bytes_.count));
    const char* end = nul ? static_cast<const char*>(nul) : bytes_.end();
    return String(bytes_.begin(), end);
}

// Ten bytes in chunks of 4 give 4, 4 and 2 at offsets 0, 4 and 8.
int32_t ClipboardChunks::PieceLength(int32_t textBytes, int32_t offset, int32_t chunkBytes)
{
    if (offset < 0 || offset >= textBytes || chunkBytes <= 0)
        return 0;
    return textBytes - offset < chunkBytes ? textBytes - offset : chunkBytes;
}
