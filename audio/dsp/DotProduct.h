#pragma once
// The dot product under every FIR filter of the audio code, and its form for
// four consecutive windows of one input (a block of filter outputs).
#include <cstdint>

// Sum of a[i] x b[i] for i < n, accumulated in float eight products at a
// time (two groups of four lanes), then four at a time (the first group),
// then, after the lanes are added up, one by one. n <= 0 gives 0.
float DotProduct(const float* a, const float* b, int32_t n);

// The n taps of a run each written four times (4n floats), as
// DotProductsOfFourWindows reads them.
void SpreadTaps(const float* taps, int32_t n, float* spread);

// sums[j] = DotProduct(taps, b + j, n) for j < 4, bit for bit: every product
// lands in the same lane of the same order. spread holds the taps as
// SpreadTaps writes them, on a 16-byte boundary; b + 3 + n - 1 is read.
void DotProductsOfFourWindows(const float* spread, const float* b, int32_t n, float* sums);
