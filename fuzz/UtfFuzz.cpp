// Fuzz target: the UTF-8 character decoder and the bulk conversions between
// UTF-8, UTF-16 and the 8-bit code pages, on arbitrary bytes. The first byte
// picks the code page (an unknown number included) and the default code page
// that code page 0 stands for; the rest is the text, read as bytes and, in
// pairs, as UTF-16 units.
//
// Besides the sanitizers' checks it traps when a conversion breaks what
// callers rely on: measuring gives what writing into a large enough buffer
// writes (an upper bound for UTF-8 to an 8-bit code page), writing never
// passes the given size, every decoded character encodes back to itself, and
// an 8-bit text comes back from UTF-16 unchanged but for its undefined bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/Utf.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int32_t kGuardBytes = 8;

// Converts into exactly size units followed by guard units, which must stay
// untouched; returns the units written.
template <typename Out, typename Convert>
int32_t ConvertGuarded(int32_t size, std::vector<Out>& out, Convert convert)
{
    out.assign(size_t(size + kGuardBytes), Out(kGuard));
    const int32_t written = convert(out.data(), size);
    FuzzCheck(written >= 0 && written <= size);
    for (int32_t i = size; i < size + kGuardBytes; ++i)
        FuzzCheck(out[size_t(i)] == Out(kGuard));
    return written;
}

// Measuring, writing with room for the measure, and writing with half of it
// (a size of 0 would measure again).
template <typename Out, typename Convert>
std::vector<Out> CheckConversion(bool exactMeasure, Convert convert)
{
    const int32_t needed = convert(static_cast<Out*>(nullptr), 0);
    FuzzCheck(needed >= 0);
    std::vector<Out> whole;
    const int32_t written = needed > 0 ? ConvertGuarded(needed, whole, convert) : 0;
    FuzzCheck(exactMeasure ? written == needed : written <= needed);
    whole.resize(size_t(written));
    if (needed / 2 > 0) {
        std::vector<Out> half;
        const int32_t partial = ConvertGuarded(needed / 2, half, convert);
        FuzzCheck(std::memcmp(half.data(), whole.data(), sizeof(Out) * size_t(partial)) == 0);
    }
    return whole;
}

void CheckDecoder(const char* text, int32_t size)
{
    const char* cursor = text;
    const char* end = text + size;
    while (cursor < end) {
        const char* start = cursor;
        const int32_t c = Utf8::Decode(cursor, end);
        FuzzCheck(cursor >= start && cursor <= end && cursor - start <= 6);
        if (c < 0) {
            if (cursor == start)
                ++cursor;
            continue;
        }
        char again[6];
        const int32_t length = Utf8::Encode(c, again, again + sizeof(again));
        FuzzCheck(length == Utf8::EncodedLength(c));
        const char* reread = again;
        FuzzCheck(Utf8::Decode(reread, again + length) == c && reread == again + length);
    }
}

bool IsEightBit(int32_t codePage) { return codePage >= CodePageIso8859_1 && codePage <= CodePageWindows1250; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    const int32_t codePage = data[0] % 7;                 // 6 is unknown, read as UTF-8
    SetDefaultCodePage(data[0] / 7 % 6);
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int32_t count = int32_t(size - 1);
    std::vector<char16_t> units(size_t(count / 2));
    std::memcpy(units.data(), text, units.size() * sizeof(char16_t));
    const int32_t unitCount = int32_t(units.size());

    CheckDecoder(text, count);
    const std::vector<char> utf8 = CheckConversion<char>(true, [&](char* out, int32_t outSize) {
        return CodePageToUtf8(text, count, out, outSize, codePage);
    });
    const std::vector<char16_t> utf16 = CheckConversion<char16_t>(true, [&](char16_t* out, int32_t outUnits) {
        return CodePageToUtf16(text, count, out, outUnits, codePage);
    });
    CheckConversion<char>(true, [&](char* out, int32_t outSize) {
        return Utf16ToCodePage(units.data(), unitCount, out, outSize, codePage);
    });
    const int32_t effective = codePage == CodePageDefault ? DefaultCodePage() : codePage;
    CheckConversion<char>(!IsEightBit(effective), [&](char* out, int32_t outSize) {
        return Utf8ToCodePage(text, count, out, outSize, codePage);
    });

    if (IsEightBit(effective)) {
        // Every byte has one unit, and every defined byte's unit maps back to it.
        FuzzCheck(int32_t(utf16.size()) == count);
        std::vector<char> back(static_cast<size_t>(count));
        FuzzCheck(Utf16ToCodePage(utf16.data(), int32_t(utf16.size()), back.data(), count, codePage) == count);
        for (int32_t i = 0; i < count; ++i)
            FuzzCheck(back[size_t(i)] == text[i] || (back[size_t(i)] == '?' && utf16[size_t(i)] == u'?'));
        // The UTF-8 form of the same text reads back as the 8-bit text.
        std::vector<char> fromUtf8(utf8.size());
        const int32_t n = Utf8ToCodePage(utf8.data(), int32_t(utf8.size()), fromUtf8.data(),
                                         int32_t(fromUtf8.size()), codePage);
        FuzzCheck(n == count && std::memcmp(fromUtf8.data(), back.data(), size_t(count)) == 0);
    }
    return 0;
}
