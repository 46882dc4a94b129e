#pragma once
// The dot product under every FIR filter of the audio code.
#include <cstdint>

// Sum of a[i] x b[i] for i < n, accumulated in float eight products at a
// time (two groups of four lanes), then four at a time (the first group),
// then, after the lanes are added up, one by one. n <= 0 gives 0.
float DotProduct(const float* a, const float* b, int32_t n);
