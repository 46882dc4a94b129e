/*
 * Undoes and applies the PNG row filters, one row per call. The unfilter side turns the runtime
 * unit size into a template argument and then picks the loop for the filter type, so both choices
 * are made once per row and not per byte. It restores the row in place, and the caller keeps each
 * restored row as the previous one for the next call. The filter side shares one loop, which takes
 * the predictor as a function and writes to a separate buffer.
 */
#include "image/png/PngRowFilters.h"

#include "image/png/PngFormat.h"

namespace {

// The unfiltering loops take the unit size as a constant, so that the byte
// to the left stays at a fixed distance the compiler can see; bpp is 1, 2,
// 3, 4, 6 or 8. The row and the one above never overlap (__restrict).
template <int32_t Bpp>
void UnfilterPngSub(uint8_t* __restrict row, int32_t n)
{
    // Ascending order matters: the byte to the left is already restored when it is added. With Bpp
    // 1 the bytes 10, 5, 250 become 10, 15, 9, the last being 265 modulo 256. The first unit has
    // no left neighbour and stays as it is.
    for (int32_t i = Bpp; i < n; ++i)
        row[i] = uint8_t(row[i] + row[i - Bpp]);
}

void UnfilterPngUp(uint8_t* __restrict row, const uint8_t* __restrict previous, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        row[i] = uint8_t(row[i] + previous[i]);
}

template <int32_t Bpp>
void UnfilterPngAverage(uint8_t* __restrict row, const uint8_t* __restrict previous, int32_t n)
{
    // Capped at n so that a row shorter than one unit is not overrun.
    const int32_t first = Bpp < n ? Bpp : n;
    for (int32_t i = 0; i < first; ++i)
        row[i] = uint8_t(row[i] + (previous[i] >> 1));
    // The sum is formed in int and keeps its ninth bit: 200 and 101 average to 150, where a byte
    // sum would wrap to 45 and give 22.
    for (int32_t i = Bpp; i < n; ++i)
        row[i] = uint8_t(row[i] + ((row[i - Bpp] + previous[i]) >> 1));
}

// In the first unit a and c are 0, so the predictor is b.
template <int32_t Bpp>
void UnfilterPngPaeth(uint8_t* __restrict row, const uint8_t* __restrict previous, int32_t n)
{
    const int32_t first = Bpp < n ? Bpp : n;
    for (int32_t i = 0; i < first; ++i)
        row[i] = uint8_t(row[i] + previous[i]);
    for (int32_t i = Bpp; i < n; ++i)
        row[i] = uint8_t(row[i] + Png::PaethPredictor(row[i - Bpp], previous[i], previous[i - Bpp]));
}

template <int32_t Bpp>
bool UnfilterPngRowAs(uint8_t type, uint8_t* row, const uint8_t* previous, int32_t n)
{
    // The type is a byte read from the file, so it can hold any value; an unknown one leaves the
    // row untouched.
    switch (type) {
    case Png::kFilterNone:
        return true;
    case Png::kFilterSub:
        UnfilterPngSub<Bpp>(row, n);
        return true;
    case Png::kFilterUp:
        UnfilterPngUp(row, previous, n);
        return true;
    case Png::kFilterAverage:
        UnfilterPngAverage<Bpp>(row, previous, n);
        return true;
    case Png::kFilterPaeth:
        UnfilterPngPaeth<Bpp>(row, previous, n);
        return true;
    default:
        return false;
    }
}

// out = raw - predict(a, b, c), with a and c 0 in the first unit.
template <typename Predict>
void FilterPngWith(const uint8_t* raw, const uint8_t* previous, int32_t n, int32_t bpp, uint8_t* out, Predict predict)
{
    const int32_t first = bpp < n ? bpp : n;
    for (int32_t i = 0; i < first; ++i)
        out[i] = uint8_t(raw[i] - predict(0, previous[i], 0));
    // Predicts from raw, not from out, because the reader predicts from restored bytes; out must
    // therefore not overlap raw. With bpp 1 and the left predictor, 10, 15, 9 becomes 10, 5, 250.
    for (int32_t i = bpp; i < n; ++i)
        out[i] = uint8_t(raw[i] - predict(raw[i - bpp], previous[i], previous[i - bpp]));
}

}  // namespace

bool PngUnfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, int32_t n, int32_t bpp)
{
    switch (bpp) {
    case 1:
        return UnfilterPngRowAs<1>(type, row, previous, n);
    case 2:
        return UnfilterPngRowAs<2>(type, row, previous, n);
    case 3:
        return UnfilterPngRowAs<3>(type, row, previous, n);
    case 4:
        return UnfilterPngRowAs<4>(type, row, previous, n);
    case 6:
        return UnfilterPngRowAs<6>(type, row, previous, n);
    // Also taken by any unlisted bpp, so callers must pass one of the supported sizes.
    default:
        return UnfilterPngRowAs<8>(type, row, previous, n);
    }
}

void PngFilterRow(uint8_t type, const uint8_t* raw, const uint8_t* previous, int32_t n, int32_t bpp, uint8_t* out)
{
    switch (type) {
    case Png::kFilterSub:
        FilterPngWith(raw, previous, n, bpp, out, [](int32_t a, int32_t, int32_t) { return a; });
        return;
    case Png::kFilterUp:
        FilterPngWith(raw, previous, n, bpp, out, [](int32_t, int32_t b, int32_t) { return b; });
        return;
    case Png::kFilterAverage:
        FilterPngWith(raw, previous, n, bpp, out, [](int32_t a, int32_t b, int32_t) { return (a + b) >> 1; });
        return;
    case Png::kFilterPaeth:
        FilterPngWith(raw, previous, n, bpp, out, Png::PaethPredictor);
        return;
    // Type 0 subtracts nothing and copies the row; an unknown type does the same, with no failure
    // reported.
    default:
        FilterPngWith(raw, previous, n, bpp, out, [](int32_t, int32_t, int32_t) { return 0; });
        return;
    }
}
