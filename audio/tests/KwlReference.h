#pragma once
// The compressed audio codec's definitions evaluated directly in double
// precision, as the oracle of its tests: the window, the MDCT pair as O(N^2)
// sums, the dequantisation tables, and a whole decoder over a file's values.
// Also the single-precision error bounds the tests derive from them.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/kwl/KwlFormat.h"

namespace KwlReference {

constexpr double kEpsilon = 1.0 / 16777216.0;    // 2^-24: half an ulp of 1 in single precision

inline double Window(int32_t n, int32_t frameLength)
{
    const double inner = std::sin(std::numbers::pi * (n + 0.5) / (2.0 * frameLength));
    return std::sin(std::numbers::pi / 2.0 * inner * inner);
}

// cos(pi/N (n + 1/2 + N/2)(k + 1/2)) = cos(pi/4N (2n + 1 + N)(2k + 1)): the
// integer product modulo 8N indexes one table, so the O(N^2) sums stay cheap.
// Along a row (n fixed, k rising) the index grows by 2 (2n + 1 + N).
class CosineKernel {
public:
    explicit CosineKernel(int32_t frameLength) : n_(frameLength), table_(size_t(8) * size_t(frameLength))
    {
        for (size_t i = 0; i < table_.size(); ++i)
            table_[i] = std::cos(std::numbers::pi * double(i) / (4.0 * n_));
    }
    int32_t FrameLength() const { return n_; }
    // Calls visit(k, cos(...)) for k = 0..N-1 at sample n.
    template <typename Visit>
    void ForRow(int32_t n, Visit visit) const
    {
        const int32_t period = 8 * n_;
        const int32_t start = (2 * n + 1 + n_) % period;
        const int32_t stride = 2 * start % period;
        int32_t index = start;
        for (int32_t k = 0; k < n_; ++k) {
            visit(k, table_[size_t(index)]);
            index += stride;
            if (index >= period)
                index -= period;
        }
    }

private:
    int32_t n_;
    std::vector<double> table_;
};

// X[k] = sF sum w[n] x[n] cos(...), 2N inputs (windowed when window is set).
inline std::vector<double> Forward(const CosineKernel& kernel, const std::vector<double>& x, double scale, bool window)
{
    const int32_t n = kernel.FrameLength();
    std::vector<double> out(size_t(n), 0.0);
    for (int32_t i = 0; i < 2 * n; ++i) {
        const double value = x[size_t(i)] * (window ? Window(i, n) : 1.0);
        kernel.ForRow(i, [&](int32_t k, double c) { out[size_t(k)] += value * c; });
    }
    for (double& v : out)
        v *= scale;
    return out;
}

// y[n] = 2 sI w[n] sum X[k] cos(...), 2N outputs.
inline std::vector<double> Inverse(const CosineKernel& kernel, const std::vector<double>& spectrum, double scale,
                                   bool window)
{
    const int32_t n = kernel.FrameLength();
    std::vector<double> out(size_t(2 * n), 0.0);
    for (int32_t i = 0; i < 2 * n; ++i) {
        double sum = 0.0;
        kernel.ForRow(i, [&](int32_t k, double c) { sum += spectrum[size_t(k)] * c; });
        out[size_t(i)] = 2.0 * scale * (window ? Window(i, n) : 1.0) * sum;
    }
    return out;
}

// Entry h + k = sign(k) (|k| / L)^(1/e), k = -h..h-1.
inline std::vector<double> DequantTable(int32_t codeBits, bool fullScaleLevel, double exponent)
{
    const int32_t half = (1 << codeBits) / 2;
    const double level = fullScaleLevel ? half - 1.0 : half - 0.5;
    std::vector<double> table(size_t(2 * half));
    for (int32_t k = -half; k < half; ++k) {
        const double magnitude = std::pow(std::abs(k) / level, 1.0 / exponent);
        table[size_t(half + k)] = k < 0 ? -magnitude : (k > 0 ? magnitude : 0.0);
    }
    return table;
}

// The relative error of one single-precision table entry exp(ln(|k| step) / e)
// against the exact value: the step and |k| step each round (2 eps relative,
// 2 eps absolute in the log), logf errs by at most an ulp of the log (2 eps
// |log|), the division rounds (eps |q|), and expf errs by at most an ulp (2
// eps). Errors in the log reach q divided by e; an error d in q becomes a
// relative error d in the exponential.
inline double TableEntryError(double logValue, double exponent)
{
    const double q = std::abs(logValue / exponent);
    return kEpsilon * ((2.0 + 2.0 * std::abs(logValue)) / exponent + q + 2.0);
}

// The largest of TableEntryError over a table's entries, those below the
// normal float range left out (they lose relative precision as subnormals).
inline double TableError(int32_t codeBits, bool fullScaleLevel, double exponent)
{
    const int32_t half = (1 << codeBits) / 2;
    const double level = fullScaleLevel ? half - 1.0 : half - 0.5;
    double worst = 0.0;
    for (int32_t k = 1; k <= half; ++k) {
        const double logValue = std::log(k / level);
        if (std::exp(logValue / exponent) >= 1.1754943508222875e-38)
            worst = std::max(worst, TableEntryError(logValue, exponent));
    }
    return worst;
}

// The error of the fast transform in single precision, relative to the
// largest output. Stage s of the N/2-point FFT (pairs h = 2^s apart) adds to
// the relative error of the whole output (its L2 norm, which each stage
// scales alike) at most its largest rotation error plus the rounding of the
// butterfly's sum and product (2 eps); the rotation by the j-th power of a
// rounded factor, reached by repeated multiplication, is off by up to about
// 3 eps j (the factor's rounding and each product's), j < h. The pre- and
// post-rotations, the scale, the fold or unfold and the window add about
// 10 eps. Summed over the stages: eps (3 (N/2 - 1) + 2 log2(N/2) + 10).
// Random inputs spread the error over all outputs, so the largest output
// error relates to the largest output as the norms do; a factor 2 covers the
// difference between the largest and the typical value.
inline double TransformError(int32_t frameLength)
{
    const double stages = std::log2(double(frameLength) / 2.0);
    return 2.0 * kEpsilon * (3.0 * (frameLength / 2.0 - 1.0) + 2.0 * stages + 10.0);
}

}  // namespace KwlReference
