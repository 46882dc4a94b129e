#pragma once
// The constant tables of the DEFLATE format (RFC 1951), shared by the decoder
// and the encoder.
#include <cstdint>

namespace DeflateCodes {

inline constexpr int32_t kWindowSize = 32768;       // farthest distance back
inline constexpr int32_t kMinMatch = 3;
inline constexpr int32_t kMaxMatch = 258;
inline constexpr int32_t kEndOfBlock = 256;
inline constexpr int32_t kFirstLengthSymbol = 257;
inline constexpr int32_t kLengthSymbolCount = 29;   // 257..285
inline constexpr int32_t kLastLengthSymbol = 285;
inline constexpr int32_t kLiteralLengthCodes = 288; // 286 and 287 take part in the fixed code only
inline constexpr int32_t kDistanceSymbolCount = 30;
inline constexpr int32_t kDistanceCodes = 32;       // 30 and 31 likewise
inline constexpr int32_t kCodeLengthCodes = 19;

// Length symbol 257 + i: base length and extra bits.
inline constexpr uint16_t kLengthBase[kLengthSymbolCount] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[kLengthSymbolCount] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

inline constexpr uint16_t kDistanceBase[kDistanceSymbolCount] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtra[kDistanceSymbolCount] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which a dynamic block header sends the code-length code's lengths.
inline constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Lengths of the fixed literal/length code (block type 1); every fixed distance code is 5 bits.
constexpr uint8_t FixedLiteralLength(int32_t symbol)
{
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr uint8_t kFixedDistanceLength = 5;

// Codes are packed starting at their most significant bit into a stream that
// fills each byte from its least significant bit: the coders keep them
// reversed. length: 1..16 bits.
constexpr uint32_t ReverseBits(uint32_t code, int32_t length)
{
    // Swaps ever smaller halves of 16 bits, then drops the unused low bits.
    code = ((code & 0x5555) << 1) | ((code >> 1) & 0x5555);
    code = ((code & 0x3333) << 2) | ((code >> 2) & 0x3333);
    code = ((code & 0x0F0F) << 4) | ((code >> 4) & 0x0F0F);
    code = ((code & 0x00FF) << 8) | ((code >> 8) & 0x00FF);
    return code >> (16 - length);
}

}  // namespace DeflateCodes
