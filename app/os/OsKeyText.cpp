/*
 * Turns the bytes of a key look-up into code points, one per byte for Latin-1 and through the
 * UTF-8 decoder otherwise.
 */
#include "app/os/OsKeyText.h"

#include "core/text/Utf.h"

namespace OsKeyText {

std::vector<int32_t> DecodeCharacters(std::span<const char> bytes, Encoding encoding)
{
    std::vector<int32_t> codePoints;
    if (encoding == Encoding::kLatin1) {
        // Going through uint8_t keeps high bytes positive where char is signed: 0xE9 gives 233,
        // not -23.
        for (char byte : bytes)
            codePoints.push_back(int32_t(uint8_t(byte)));
        return codePoints;
    }
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while (at < end) {
        const int32_t codePoint = Utf8::Decode(at, end);
        if (codePoint < 0)
            break;
        codePoints.push_back(codePoint);
    }
    return codePoints;
}

}  // namespace OsKeyText
