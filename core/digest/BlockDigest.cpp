#include "core/digest/BlockDigest.h"

namespace DigestBytes {

String ToHex(const uint8_t* bytes, int32_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    char text[2 * 64];
    String hex;
    // Digests are at most 64 bytes; longer inputs are converted in pieces.
    for (int32_t done = 0; done < count;) {
        const int32_t piece = count - done < 64 ? count - done : 64;
        for (int32_t i = 0; i < piece; ++i) {
            text[2 * i] = kDigits[bytes[done + i] >> 4];
            text[2 * i + 1] = kDigits[bytes[done + i] & 15];
        }
        hex.Append(text, text + 2 * piece);
        done += piece;
    }
    return hex;
}

}  // namespace DigestBytes
