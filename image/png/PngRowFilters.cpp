#include "image/png/PngRowFilters.h"

#include "image/png/PngFormat.h"

namespace {

void UnfilterPngSub(uint8_t* row, int32_t n, int32_t bpp)
{
    for (int32_t i = bpp; i < n; ++i)
        row[i] = uint8_t(row[i] + row[i - bpp]);
}

void UnfilterPngUp(uint8_t* row, const uint8_t* previous, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        row[i] = uint8_t(row[i] + previous[i]);
}

void UnfilterPngAverage(uint8_t* row, const uint8_t* previous, int32_t n, int32_t bpp)
{
    const int32_t first = bpp < n ? bpp : n;
    for (int32_t i = 0; i < first; ++i)
        row[i] = uint8_t(row[i] + (previous[i] >> 1));
    for (int32_t i = bpp; i < n; ++i)
        row[i] = uint8_t(row[i] + ((row[i - bpp] + previous[i]) >> 1));
}

// In the first unit a and c are 0, so the predictor is b.
void UnfilterPngPaeth(uint8_t* row, const uint8_t* previous, int32_t n, int32_t bpp)
{
    const int32_t first = bpp < n ? bpp : n;
    for (int32_t i = 0; i < first; ++i)
        row[i] = uint8_t(row[i] + previous[i]);
    for (int32_t i = bpp; i < n; ++i)
        row[i] = uint8_t(row[i] + Png::PaethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
}

// out = raw - predict(a, b, c), with a and c 0 in the first unit.
template <typename Predict>
void FilterPngWith(const uint8_t* raw, const uint8_t* previous, int32_t n, int32_t bpp, uint8_t* out, Predict predict)
{
    const int32_t first = bpp < n ? bpp : n;
    for (int32_t i = 0; i < first; ++i)
        out[i] = uint8_t(raw[i] - predict(0, previous[i], 0));
    for (int32_t i = bpp; i < n; ++i)
        out[i] = uint8_t(raw[i] - predict(raw[i - bpp], previous[i], previous[i - bpp]));
}

}  // namespace

bool PngUnfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, int32_t n, int32_t bpp)
{
    switch (type) {
    case Png::kFilterNone:
        return true;
    case Png::kFilterSub:
        UnfilterPngSub(row, n, bpp);
        return true;
    case Png::kFilterUp:
        UnfilterPngUp(row, previous, n);
        return true;
    case Png::kFilterAverage:
        UnfilterPngAverage(row, previous, n, bpp);
        return true;
    case Png::kFilterPaeth:
        UnfilterPngPaeth(row, previous, n, bpp);
        return true;
    default:
        return false;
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
    default:
        FilterPngWith(raw, previous, n, bpp, out, [](int32_t, int32_t, int32_t) { return 0; });
        return;
    }
}
