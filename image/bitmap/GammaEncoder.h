#pragma once
// Gamma round trip of the resampling code: bytes go to the linear values of
// Image::BuildGammaTable, and averages of those come back as
// round(255 x average^(1/gamma)), clamped to 0..255.
//
// Encoding many averages, a search over the least average of each byte takes
// the place of powf per channel. It gives the same bytes for every average of
// 0 and up (the only ones there are): for a positive gamma powf(x, 1/gamma)
// does not fall as x grows, so the averages of one byte form one run, and the
// runs' bounds are found with powf itself.
#include <cstdint>

namespace Image {

class GammaEncoder {
public:
    explicit GammaEncoder(float gamma);

    float Linear(uint32_t byte) const { return linear_[byte]; }
    uint32_t Encode(float average) const { return searched_ ? EncodeBySearch(average) : EncodeByPow(average); }
    uint32_t EncodeByPow(float average) const;

    // Builds the search (some thousands of powf) when count encodes pay for
    // it and the gamma is positive and finite; true when encoding searches.
    bool PrepareFor(int64_t count);

private:
    uint32_t EncodeBySearch(float average) const;

    float gamma_;
    float inverse_;
    float linear_[256];
    float starts_[256] = {};   // [b], b >= 1: the least average encoded as b or more
    bool searched_ = false;
};

}  // namespace Image
