#pragma once
// Conversions and divisions that C++ leaves undefined for some operands,
// written out with the results this VM gives (every loop and the conversion
// routines of translated code use these):
//
//   conv_ftoi, conv_dtoi     truncation; NaN and values whose truncation does
//                            not fit int32 give -2147483648 (the processor's
//                            integer-indefinite value)
//   conv_ftoui, conv_dtoui   truncation to a 64-bit signed integer, of which
//                            the low 32 bits are kept (so -3.9 gives
//                            4294967293 and 5e9 gives 705032704); NaN and
//                            values outside the 64-bit range give 0
//   idiv, imod by -1         -2147483648 / -1 wraps to -2147483648 and the
//                            remainder is 0; nothing faults. The divisor 0 is
//                            the caller's check ("divide by zero").
#include <cstdint>

namespace VmConvert {

inline int32_t DoubleToInt(double value)
{
    // Every double strictly between these bounds truncates into int32; NaN fails both tests.
    if (value > -2147483649.0 && value < 2147483648.0)
        return int32_t(value);
    return INT32_MIN;
}

inline int32_t FloatToInt(float value) { return DoubleToInt(double(value)); }

inline uint32_t DoubleToUInt(double value)
{
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return uint32_t(uint64_t(int64_t(value)));
    return 0;
}

inline uint32_t FloatToUInt(float value) { return DoubleToUInt(double(value)); }

// The 64-bit conversions of the long builtins: truncation; NaN and values
// whose truncation does not fit give INT64_MIN (long) and 0 (ulong).
inline int64_t DoubleToLong(double value)
{
    // Every double strictly between these bounds truncates into int64; NaN fails both.
    if (value > -9223372036854777856.0 && value < 9223372036854775808.0)
        return int64_t(value);
    return INT64_MIN;
}

inline uint64_t DoubleToULong(double value)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    if (value >= kTwo63 && value < 2.0 * kTwo63)
        return uint64_t(value - kTwo63) + (uint64_t(1) << 63);
    if (value > -9223372036854777856.0 && value < kTwo63)
        return uint64_t(int64_t(value));
    return 0;
}

// Exact through double, then one rounding to float.
inline float UIntToFloat(uint32_t value) { return float(double(value)); }

inline int32_t DivideInt(int32_t dividend, int32_t divisor)  // divisor != 0
{
    if (divisor == -1)
        return int32_t(0u - uint32_t(dividend));
    return dividend / divisor;
}

inline int32_t RemainderInt(int32_t dividend, int32_t divisor)  // divisor != 0; sign of the dividend
{
    if (divisor == -1)
        return 0;
    return dividend % divisor;
}

}  // namespace VmConvert
