#pragma once
// Bitmap: the engine's in-memory picture, 32-bit pixels 0xAARRGGBB (bytes
// B, G, R, A in memory, the word of Image::PackedColor) reached through a
// table of rows.
//
// Record, in this order (40 bytes on the 32-bit target): the shared-record
// counts (core/object/RefCounted.h), width, height, the row table, the pixel
// storage. Shared bitmaps live on the heap behind Ref<Bitmap>; bitmaps inside
// other records are plain members. Copying and Swap never touch the counts.
//
// The row table is the address of every pixel: row y starts at Row(y) and
// holds RowPixelCount(y) >= width pixels. After construction, Resize and
// copying the layout is canonical (row y at y * width, width pixels long).
// Crop only lowers the logical size, so rows keep their old length and place;
// FlipRowOrder exchanges table entries and leaves the storage. Code that hands
// the storage on as one block (Pixels) must check HasCanonicalRows first.
//
// Sizes: pixel storage is at most 2^31 - 1 bytes (what Array can hold). Every
// sizing operation computes in 64 bits and returns false, with the bitmap
// unchanged, for negative sizes, for sizes beyond that and when storage cannot
// be had. The sized constructor is the one fatal path ("Resize(nw, nh)").
// Readers of outside bytes also keep to the image limits (ImageLimits.h).
//
// Not locked: one thread writes a bitmap at a time; the const operations may
// run side by side on one bitmap.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "image/Color.h"

class BitMask;
class Region;
class Stream;
class String;
struct Rect;

class Bitmap : public RefCountedRecord<Bitmap> {
public:
    struct RowView {
        uint32_t* pixels;                                 // the row's first pixel
        int32_t count;                                    // pixels the row holds (>= width)
    };

    static constexpr Image::Color kOpaqueBlack{0, 0, 0, 255};

    // Construction and size.
    Bitmap();                                             // 0 x 0, no storage
    Bitmap(int32_t nw, int32_t nh);                       // opaque black; fatal when Resize fails
    Bitmap(const Bitmap& other);                          // the logical picture, canonical rows; empty when storage fails
    Bitmap& operator=(const Bitmap& other);               // the same; unchanged when storage fails
    ~Bitmap() = default;
    void Swap(Bitmap& other);                             // size, rows and pixels

    void GetSize(int32_t& w, int32_t& h) const { w = width_; h = height_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }

    // Keeps the top-left block that fits, the rest is fill; 0 in either side
    // gives 0 x 0 and frees the storage. True with no change at the same size.
    bool Resize(int32_t w, int32_t h, Image::Color fill = kOpaqueBlack);
    // Storage for w x h pixels of undefined value, canonical rows; nothing
    // happens at the same size; 0 in either side gives 0 x 0, as Resize.
    bool SetSizeDiscard(int32_t w, int32_t h);
    // A smaller logical size over the same rows; Resize when w or h is larger.
    bool Crop(int32_t w, int32_t h);

    // Pixel access, all through the row table; y in 0 .. height - 1.
    uint32_t* Row(int32_t y) { return rows_[y].pixels; }
    const uint32_t* Row(int32_t y) const { return rows_[y].pixels; }
    int32_t RowPixelCount(int32_t y) const { return rows_[y].count; }
    const Array<RowView>& Rows() const { return rows_; }
    const Array<uint32_t>& Pixels() const { return pixels_; }  // the storage as one block
    bool HasCanonicalRows() const;                        // row y at y * width, width pixels long
    // Outside the bitmap, or for an empty one, all four bytes 0; with wrap, x
    // and y are first taken modulo the size.
    Image::Color GetPixel(int32_t x, int32_t y, bool wrap) const;

    // Filling; rectangles and region pieces are clipped to the bitmap.
    void Fill(Image::Color color);
    void FillRect(const Rect& rect, Image::Color color);
    void FillRegion(const Region& region, Image::Color color);
    void SetAlpha(int32_t alpha);                         // clamped to 0..255

    // Copies the block of source at (sx, sy) to (dx, dy), no blending: w < 0
    // or h < 0 take the source's width or height, and the block is cut to what
    // both hold. False, copying nothing, when a position is negative.
    bool Blit(const Bitmap& source, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t w, int32_t h);

    // Alpha tests; each is true for a bitmap without rows except HasAlpha.
    bool HasAlpha() const;                                // some alpha below 255
    bool IsAlphaBinary() const;                           // every alpha 0 or 255
    bool IsColumnClear(int32_t x) const;                  // every alpha 0; also outside the bitmap
    bool IsRowClear(int32_t y) const;
    // Bit set where alpha >= 128; false, mask unchanged, when storage fails.
    bool ToBitMask(BitMask& mask) const;

    // Mirroring.
    void FlipVertical();                                  // moves pixel values between rows
    void FlipRowOrder();                                  // exchanges row table entries only
    void FlipHorizontal();
    // Copies the edge pixels of the tile (x, y, w, h) one pixel outwards,
    // corners included, so that a filtered atlas tile samples its own colours.
    // Writes outside the bitmap are skipped.
    void ExtendTileBorder(int32_t x, int32_t y, int32_t w, int32_t h);

    // Resampling (BitmapResample.cpp). The Into forms write dst, sized with
    // opaque black; the plain forms swap the result in. With |gamma - 1| >
    // 1e-37 every channel, alpha included, is averaged through the gamma
    // table (Image::BuildGammaTable) and encoded as round(255 * avg^(1/gamma));
    // without, integer sums are divided by the count, truncating. Results
    // are rounded half away from zero and clamped to 0..255 in floating point.
    // Bilinear at (x, y), edges clamped; between -1 and 0 it extrapolates.
    Image::Color SampleBilinear(float x, float y) const;
    // Bilinear rescale with float steps width / nw, height / nh accumulated from
    // 0; fatal for a negative size, as the sized constructor.
    void ResizeFiltered(int32_t nw, int32_t nh);
    // 2^levels square blocks (a side shorter than a block is one whole-side
    // block); leftover columns and rows are ignored. Negative levels count as 0.
    void DownsampleInto(Bitmap& dst, int32_t levels, float gamma) const;
    void Downsample(int32_t levels, float gamma);
    // 2 x 2 blocks (1 x 2 for width 1, 2 x 1 for height 1; 1 x 1 gives 0 x 0),
    // each sum shifted right by log2 of the block's size.
    void HalveBoxInto(Bitmap& dst) const;
    void HalveBox();
    // Half size (a zero side becomes 1 beside a non-zero one) by a 1-2-1 tent,
    // rows first, each of the two passes truncating.
    void HalveTentInto(Bitmap& dst) const;
    void HalveTent();
    // Area average onto nw x nh: source pixel (x, y) from (x0, y0) on feeds the
    // cell of its 16.16 position; cells with no sample are (0, 0, 0, 0). An
    // empty source gives all zero, nw or nh below 1 adds no sample, and a
    // negative first column or row counts as 0.
    void ResampleInto(Bitmap& dst, int32_t nw, int32_t nh, float gamma, int32_t x0, int32_t y0) const;
    void Resample(int32_t nw, int32_t nh, float gamma, int32_t x0, int32_t y0);
    void Premultiply();                                   // r, g, b times alpha / 255, truncating

    // Filters (BitmapBleed.cpp). Colours the transparent pixels around the
    // pixels of alpha > threshold ring by ring with the integer average of their
    // coloured neighbours (all eight, or the four edge neighbours with
    // edgeOnly), alpha staying 0; passes < 0 runs until a pass colours nothing.
    // Pixels not above the threshold are cleared first, their alpha only with
    // keepColour. Only the frontier is visited after the first scan. True when
    // a pixel was coloured.
    bool BleedEdges(int32_t threshold, int32_t passes, bool edgeOnly, bool keepColour);

    // Alpha post-processing (BitmapAlpha.cpp).
    // In row order, a pixel of alpha below a with exactly one horizontal and
    // one vertical neighbour of alpha >= 128 takes alpha a (later pixels see it).
    void FillAlphaCorners(int32_t a);
    // alpha = round((distance to the nearest transparent pixel - distance to
    // the nearest opaque one) * scale + 128), clamped; 3 x 3 chamfer distances.
    void AlphaToDistanceField(float scale);
    void AlphaToRegion(Region& region, int32_t threshold) const;  // runs of alpha > threshold, row by row
    Rect GetTrimRect(int32_t margin) const;               // non-zero alpha, grown by margin, clipped
    // Non-zero alpha in columns x - 1 .. x + 1 of rows y - 1 .. y + 1, the rows
    // clamped to b .. height - b.
    bool HasAlphaAround(int32_t x, int32_t y, int32_t b) const;
    void ExtendLastRow();                                 // rows below the last with alpha copy it

    // Filters on whole pictures (BitmapFilters.cpp).
    // Each pixel the weighted sum of the (2 (k / 2) + 1)^2 window around it
    // (GetPixel, with or without wrap), alpha included, the kernel read row by
    // row; blended with the unfiltered pixel by blend (0 keeps it, 255 takes
    // the filtered one). A kernel size outside 1 .. kMaxKernelSize changes nothing.
    static constexpr int32_t kMaxKernelSize = 255;
    void Convolve(const float* kernel, int32_t k, bool wrap, int32_t blend);
    void Shift(int32_t dx, int32_t dy, bool wrap);        // pixel (x, y) takes (x - dx, y - dy)
    // Normal map to weights: per pixel, max(0, n . d_i) for up to four
    // directions (triples), squared when square is set, normalised to sum 1,
    // into r, g, b and (with four directions) a; blue read as 0..1 with unsignedZ.
    void NormalsToBasisWeights(int32_t count, const float* directions, bool square, bool unsignedZ);

    // Comparison (BitmapCompare.cpp).
    // Peak signal-to-noise ratio of r, g, b in dB: +infinity for equal
    // bitmaps, 0 for different sizes; weighted by 0.3, 0.59, 0.11.
    double Psnr(const Bitmap& other, bool weighted) const;
    double AlphaDifference(const Bitmap& other, int32_t dx, int32_t dy) const;  // mean |a - a'(x+dx, y+dy)| / 255
    // The best of the offsets (0, 0), (1, 0), (0, 1), (1, 1) by AlphaDifference;
    // a later one wins only by at least tolerance.
    void FindAlphaOffset(const Bitmap& other, int32_t& dx, int32_t& dy, double tolerance) const;
    double AlphaSquaredError(int32_t mean) const;         // sum of (alpha - mean)^2

    // Stream form, little-endian: int32 width, int32 height, then height rows
    // of width pixel words. Read refuses sizes beyond the image limits and
    // never allocates more than the stream can fill; after a failed read the
    // bitmap keeps what arrived.
    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
    bool Serialize(Stream& stream);                       // Read when the stream can read, else Write

    // Decoding by the lower-cased ending of the path: ".png", ".tga", ".xim",
    // ".tex" (the table in BitmapFile.cpp; a format whose decoder is not built
    // in answers false). Any other ending answers false without reading a byte.
    bool LoadFile(const String& path);                    // through the virtual file system, buffered
    bool LoadStream(const String& path, Stream& stream);  // the path gives only the ending

private:
    // Takes storage of w x h pixels and builds the canonical row table over
    // it; false, with nothing changed, when the table cannot be had.
    bool AdoptStorage(Array<uint32_t>& storage, int32_t w, int32_t h);
    // Fresh canonical storage holding the top-left block of this bitmap,
    // filled with fill beyond it.
    bool CopyInto(Array<uint32_t>& storage, int32_t w, int32_t h, uint32_t fill) const;
    void ReleaseStorage();
    bool ReadFromSizedStream(Stream& stream, int32_t w, int32_t h);
    bool ReadFromUnsizedStream(Stream& stream, int32_t w, int32_t h);

    int32_t width_ = 0;
    int32_t height_ = 0;
    Array<RowView> rows_;
    Array<uint32_t> pixels_;
};

static_assert(sizeof(void*) != 4 || sizeof(Bitmap) == 40, "counts, width, height, rows, pixels");
