/*
 * Does 8x8 float matrix arithmetic in plain loops over the 64 elements. The non-const methods
 * change this matrix; the const ones return a new value, some by copying and calling the in-place
 * form. A block transform C x X x C^T is a chain of two Mul calls and one Transposed.
 */
#include "geom/Mat8.h"

namespace Geom {

void Mat8::Scale(float factor)
{
    for (Vec8& row : rows)
        for (float& element : row.v)
            element *= factor;
}

Mat8 Mat8::Scaled(float factor) const
{
    Mat8 result = *this;
    result.Scale(factor);
    return result;
}

void Mat8::Divide(float divisor)
{
    // Only an exact zero (of either sign) is caught; a tiny divisor still divides and may overflow
    // to infinity.
    if (divisor == 0.0f)
        return;
    for (Vec8& row : rows)
        for (float& element : row.v)
            element /= divisor;
}

// Unlike Divide, a zero divisor goes through: non-zero elements become infinite and 0 / 0 gives
// NaN.
Mat8 Mat8::Divided(float divisor) const
{
    Mat8 result;
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            result.At(i, j) = At(i, j) / divisor;
    return result;
}

Mat8 Mat8::Add(const Mat8& other) const
{
    Mat8 result = *this;
    result.AddAssign(other);
    return result;
}

void Mat8::AddAssign(const Mat8& other)
{
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            At(i, j) += other.At(i, j);
}

Mat8 Mat8::Sub(const Mat8& other) const
{
    Mat8 result = *this;
    result.SubAssign(other);
    return result;
}

void Mat8::SubAssign(const Mat8& other)
{
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            At(i, j) -= other.At(i, j);
}

Mat8 Mat8::Mul(const Mat8& other) const
{
    // Left unset, as each element is assigned below; being separate from both operands, it also
    // lets other be this matrix.
    Mat8 result;
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t j = 0; j < 8; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k < 8; ++k)
                sum += At(i, k) * other.At(k, j);
            result.At(i, j) = sum;
        }
    }
    return result;
}

void Mat8::MulAssign(const Mat8& other)
{
    // Through a copy, so that other may be this matrix itself.
    Mat8 left = *this;
    *this = left.Mul(other);
}

Vec8 Mat8::MulColumn(const Vec8& v) const
{
    Vec8 result;
    for (int32_t i = 0; i < 8; ++i) {
        float sum = 0.0f;
        for (int32_t k = 0; k < 8; ++k)
            sum += At(i, k) * v[k];
        result[i] = sum;
    }
    return result;
}

void Mat8::MulElements(const Mat8& other)
{
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            At(i, j) *= other.At(i, j);
}

// Quotients are not rounded: 50 / 16 stays 3.125, so a caller that wants integer levels rounds
// afterwards.
void Mat8::DivideElements(const Mat8& other)
{
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            At(i, j) /= other.At(i, j);
}

void Mat8::Transpose()
{
    for (int32_t i = 0; i < 8; ++i) {
        // Starting past the diagonal swaps each of the 28 pairs once; from j = 0 the second visit
        // would undo the first.
        for (int32_t j = i + 1; j < 8; ++j) {
            float swapped = At(i, j);
            At(i, j) = At(j, i);
            At(j, i) = swapped;
        }
    }
}

Mat8 Mat8::Transposed() const
{
    Mat8 result;
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            result.At(j, i) = At(i, j);
    return result;
}

}  // namespace Geom
