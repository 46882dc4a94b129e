#pragma once
// ClipboardChunks: a clipboard text that another program hands over in
// pieces (X11's INCR transfer), gathered up to a limit. The pieces come from
// another process: a transfer that would pass kMaxBytes is refused and its
// bytes dropped, and the text ends at the first NUL.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

class ClipboardChunks {
public:
    static constexpr int32_t kMaxBytes = 16 << 20;

    // False once the transfer was refused (this piece or an earlier one went past the limit).
    bool Append(const void* bytes, int32_t count);
    bool IsRefused() const { return refused_; }
    String Text() const;                             // empty when refused

    // The piece of text starting at offset, at most chunkBytes long (0 bytes: the end).
    static int32_t PieceLength(int32_t textBytes, int32_t offset, int32_t chunkBytes);

private:
    Array<char> bytes_;
    bool refused_ = false;
};
