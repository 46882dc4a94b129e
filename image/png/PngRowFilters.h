#pragma once
// The five PNG row filters, both ways, over n bytes in units of bpp bytes
// (1, 2, 3, 4, 6 or 8; one byte below depth 8): a is the byte bpp to the left, b the byte above,
// c the byte above-left, each 0 outside the row; the first row's previous row
// is all zero. All arithmetic is modulo 256.
//
//   type  filtered               unfiltered
//   0     x                      x
//   1     x - a                  x + a
//   2     x - b                  x + b
//   3     x - ((a + b) >> 1)     x + ((a + b) >> 1)
//   4     x - Paeth(a, b, c)     x + Paeth(a, b, c)
#include <cstdint>

// Undoes the filter in place; previous is the unfiltered row above. False for
// a type above 4.
bool PngUnfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, int32_t n, int32_t bpp);
// Filters the raw row into out (n bytes); type is 0..4.
void PngFilterRow(uint8_t type, const uint8_t* raw, const uint8_t* previous, int32_t n, int32_t bpp, uint8_t* out);
