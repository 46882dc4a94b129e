#include <cstring>

#include "app/gui/Canvas2D.h"
#include "core/text/HexDigit.h"
#include "core/text/Utf.h"

namespace {

// One code point from cursor < end; ASCII without the decoder (colour codes
// and the bytes around them take this way).
int32_t DecodeNext(const char*& cursor, const char* end)
{
    const uint8_t byte = uint8_t(*cursor);
    if (byte < 0x80) {
        ++cursor;
        return byte;
    }
    return Utf8::Decode(cursor, end);
}

}  // namespace

CanvasTextReader::CanvasTextReader(const char* text, bool colorCodes, Image::Color color)
    : cursor_(text ? text : ""), end_(cursor_ + std::strlen(cursor_)), color_(color), colorCodes_(colorCodes)
{
}

int32_t CanvasTextReader::NextSlow()
{
    while (cursor_ < end_) {
        const char* start = cursor_;
        const int32_t c = DecodeNext(cursor_, end_);
        if (c < 0) {
            // A byte that starts no sequence is skipped.
            if (cursor_ == start)
                ++cursor_;
            continue;
        }
        if (c != '#' || !colorCodes_)
            return c;
        if (cursor_ < end_ && *cursor_ == '#') {
            ++cursor_;
            return '#';
        }
        ReadColorCode();
    }
    return -1;
}

void CanvasTextReader::ReadColorCode()
{
    uint32_t value = 0;
    for (int32_t digits = 0; digits < 6 && cursor_ < end_; ++digits) {
        const char* start = cursor_;
        const int32_t digit = HexDigitValue(DecodeNext(cursor_, end_));
        if (cursor_ == start)
            ++cursor_;
        if (digit < 0)
            break;                                        // the character that ends the code is not drawn
        value = value << 4 | uint32_t(digit);
    }
    color_ = Image::Color(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value), color_.a);
    colorChanged_ = true;
}

bool CanvasTextReader::TakeColorChange()
{
    const bool changed = colorChanged_;
    colorChanged_ = false;
    return changed;
}
