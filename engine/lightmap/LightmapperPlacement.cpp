// Chart placement: every chart's tile (its image plus a one-texel border
// where the page allows) allocated on the pages of atlas 0, drawn into every
// basis atlas at the same place, and the parts of the tile its texels leave
// clear handed back to the page so that smaller charts can fill them.
#include <emmintrin.h>

#include <algorithm>
#include <bit>

#include "engine/lightmap/LightmapClearRects.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

// Bit x % 32 of word x / 32 of a row of words.
void SetRowBit(uint32_t* row, int32_t x) { row[x >> 5] |= 1u << (x & 31); }

// One row's bits for the pixels whose alpha is not zero, the first at bit
// offset; bits set before are kept.
void OrCoveredBits(const uint32_t* pixels, int32_t count, int32_t offset, uint32_t* row)
{
    const __m128i zero = _mm_setzero_si128();
    // Up to 32 pixels a word of bits, landing on at most two words of the
    // row (the second only when a bit reaches it: it may lie past the row).
    for (int32_t i = 0; i < count; i += 32) {
        const int32_t n = std::min(32, count - i);
        uint32_t word = 0;
        int32_t k = 0;
        // Sixteen alphas a step narrowed to bytes (0 to 255 stays non-zero
        // through the signed packs), compared with zero at once.
        for (; k + 16 <= n; k += 16) {
            const __m128i* at = reinterpret_cast<const __m128i*>(pixels + i + k);
            const __m128i low = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(at), 24),
                                                _mm_srli_epi32(_mm_loadu_si128(at + 1), 24));
            const __m128i high = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(at + 2), 24),
                                                 _mm_srli_epi32(_mm_loadu_si128(at + 3), 24));
            const uint32_t clear = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(low, high), zero)));
            word |= (~clear & 0xFFFFu) << k;
        }
        for (; k + 4 <= n; k += 4) {
            const __m128i alphas = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i + k)), 24);
            const uint32_t clear = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(alphas, zero))));
            word |= (~clear & 15u) << k;
        }
        for (; k < n; ++k)
            word |= uint32_t(pixels[i + k] > 0x00FFFFFFu) << k;
        const int32_t x = offset + i, shift = x & 31;
        row[x >> 5] |= word << shift;
        if (shift != 0 && word >> (32 - shift) != 0)
            row[(x >> 5) + 1] |= word >> (32 - shift);
    }
}

}  // namespace

Rect Lightmapper::LargestEmptyRect(const Array<uint8_t>& used, int32_t width, int32_t height)
{
    const int32_t rowWords = (width + 31) / 32;
    Array<uint32_t> bits;
    if (!bits.Resize(rowWords * height))
        return Rect();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (used[y * width + x])
                SetRowBit(bits.begin() + y * rowWords, x);
    LightmapClearRects search;
    return search.Reset(bits.begin(), rowWords, width, height) ? search.Largest() : Rect();
}

// The mask in bits, a row of words per row, with one spare row above and
// below so that the dilation down the columns reads no bounds.
void Lightmapper::FindTileFreeAreas(const Bitmap& source, const Rect& image, int32_t bx, int32_t by, int32_t tw,
                                    int32_t th, Array<Rect>& areas)
{
    areas.Clear();
    const int32_t mw = (tw + 3) / 4 * 4;
    const int32_t mh = (th + 3) / 4 * 4;
    const int32_t rowWords = (mw + 31) / 32;
    Array<uint32_t> covered;
    Array<uint32_t> across;
    Array<uint32_t> used;
    if (!covered.Resize(rowWords * mh) || !across.Resize(rowWords * (mh + 2)) || !used.Resize(rowWords * mh))
        return;
    // The image's covered texels inside the tile; the rounding columns and
    // rows outside it are no coverage.
    const int32_t coveredColumns = std::min(image.w, tw - bx);
    for (int32_t j = 0; j < image.h && by + j < th; ++j)
        OrCoveredBits(source.Row(image.y + j) + image.x, coveredColumns, bx, covered.begin() + (by + j) * rowWords);
    // Filtering reads one texel around every covered one: keep those too
    // (the eight-neighbour dilation along the rows, then down the columns).
    for (int32_t y = 0; y < mh; ++y) {
        const uint32_t* in = covered.begin() + y * rowWords;
        uint32_t* out = across.begin() + (y + 1) * rowWords;
        for (int32_t k = 0; k < rowWords; ++k) {
            const uint32_t before = k > 0 ? in[k - 1] >> 31 : 0;
            const uint32_t after = k + 1 < rowWords ? in[k + 1] << 31 : 0;
            out[k] = in[k] | (in[k] << 1) | before | (in[k] >> 1) | after;
        }
    }
    // The rounding columns and rows may belong to a neighbour: they start
    // used so that nothing there goes back to the page (and so do the bits
    // past the mask's width, which count as nothing).
    int64_t free = 0;
    for (int32_t y = 0; y < mh; ++y) {
        const uint32_t* above = across.begin() + y * rowWords;
        const uint32_t* middle = above + rowWords;
        const uint32_t* below = middle + rowWords;
        uint32_t* out = used.begin() + y * rowWords;
        for (int32_t k = 0; k < rowWords; ++k) {
            const int32_t first = k * 32;
            uint32_t outside = 0;
            if (y >= th || first + 32 <= tw)
                outside = y >= th ? ~0u : 0u;
            else
                outside = first >= tw ? ~0u : ~0u << (tw - first);
            out[k] = above[k] | middle[k] | below[k] | outside;
            free += 32 - std::popcount(out[k]);
        }
    }
    LightmapClearRects search;
    if (free == 0 || !search.Reset(used.begin(), rowWords, mw, mh))
        return;
    while (free > 0) {
        const Rect rect = search.Largest();
        if (rect.IsEmpty() || (rect.w < 4 && rect.h < 4))
            break;
        search.MarkUsed(rect);
        free -= rect.Area();
        areas.Add(rect);
    }
}

bool Lightmapper::PlaceCharts(int32_t pageWidth, int32_t pageHeight, const Array<LightmapGroup*>& list,
                              Atlas* atlases, bool final)
{
    bool allPlaced = true;
    Array<Rect> freeAreas;
    for (int32_t index = 0; index < list.count; ++index) {
        ReportProgress(100.0f * float(index) / float(list.count), -1.0f, String());
        if (IsCancelled())
            return true;
        LightmapGroup& chart = *list[index];
        if (chart.parent)
            continue;
        const bool mayRotate = !chart.staticModelChart && !(flags & LM_NO_ROTATE);
        chart.rotated = mayRotate && chart.width < chart.height;
        AtlasTile tile;
        for (int32_t basis = 0; basis < basisCount; ++basis) {
            Atlas& atlas = atlases[basis];
            // Only atlas 0's trees take tiles; the other atlases' fresh pages
            // would fit either way round. A chart within the page takes its
            // w x h tile at once when an existing page has room (the tile it
            // gets when it keeps its way round), sparing the trees a second
            // search; failing that, no page can fit w x h.
            bool allocated = false;
            if (basis == 0 && mayRotate) {
                const int32_t columns = chart.rotated ? chart.height : chart.width;
                const int32_t rows = chart.rotated ? chart.width : chart.height;
                const int32_t w = std::min(pageWidth, columns + 2);
                const int32_t h = std::min(pageHeight, rows + 2);
                // (An image without pixels has no size at all: such a chart
                // takes the search's way.)
                const bool withinPage = columns > 0 && rows > 0 && columns <= pageWidth && rows <= pageHeight;
                tile.rect = Rect(0, 0, w, h);
                allocated = withinPage && atlas.AllocateInPages(tile);
                if (!allocated && (withinPage || !atlas.CanFit(w, h)) && atlas.CanFit(h, w))
                    chart.rotated = !chart.rotated;
            }
            // An image without pixels has no size at all.
            const bool hasPixels = chart.width > 0 && chart.height > 0;
            const int32_t columns = !hasPixels ? 0 : chart.rotated ? chart.height : chart.width;
            const int32_t rows = !hasPixels ? 0 : chart.rotated ? chart.width : chart.height;
            const int32_t tw = std::min(pageWidth, columns + 2);
            const int32_t th = std::min(pageHeight, rows + 2);
            // A chart larger than a page takes no tile: in a trial that size
            // fails; in the final placement the others are still placed.
            if (tw < columns || th < rows) {
                if (!final)
                    return false;
                chart.page = -1;
                allPlaced = false;
                break;
            }
            if (basis == 0) {
                if (!allocated) {
                    tile.rect = Rect(0, 0, tw, th);
                    if (!atlas.Allocate(tile))
                        return false;
                }
                if (!final && tile.page != 0)
                    return false;
            } else if (!atlas.GrowToPageCount(atlases[0])) {
                return false;
            }
            chart.page = tile.page;
            const int32_t bx = tw >= columns + 2 ? 1 : 0;
            const int32_t by = th >= rows + 2 ? 1 : 0;
            // Drawn straight into its place on the page.
            Bitmap& page = atlas.GetPage(tile.page)->GetBitmap();
            const Rect image(tile.rect.x + bx, tile.rect.y + by, columns, rows);
            const bool everyPixelCovered = DrawChart(chart, page, image.x, image.y, basis);
            if (basis != 0)
                continue;
            if (final) {
                chart.x = tile.rect.x + bx;
                chart.y = tile.rect.y + by;
                WriteChartLightmapCoords(list, index, pageWidth, pageHeight, chart.x, chart.y);
            }
            // Covered all over, the chart keeps its whole tile (the border
            // is the one texel kept around coverage).
            if (everyPixelCovered)
                freeAreas.Clear();
            else
                FindTileFreeAreas(page, image, bx, by, tw, th, freeAreas);
            if (freeAreas.IsEmpty())
                continue;
            for (Rect& area : freeAreas)
                area.Offset(tile.rect.x, tile.rect.y);
            atlas.GetPage(tile.page)->ReleaseAreas(tile.rect, freeAreas);
        }
        if (final)
            for (int32_t triangle : chart.triangles)
                triangles[triangle].page = chart.page;
    }
    return allPlaced;
}
