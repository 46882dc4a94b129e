#pragma once
// BigInt: an arbitrary-precision signed integer in sign-magnitude form, the
// exact integer under Rational.
//
// The magnitude is base 2^32, least significant limb first; up to four limbs
// (128 bits) live inline, which covers the convex hull's fractions of
// millionths without heap memory.
//
// Invariant after every public operation (normal form): the most significant
// limb is non-zero, zero has no limbs and is never negative. A lone 0 limb
// still counts as zero wherever zero is tested.
//
// Nothing fails or reports: division by zero leaves both operands unchanged,
// parsing stops at the first character it does not accept.
#include <cstddef>
#include <cstdint>

#include "core/containers/StackArray.h"
#include "core/text/String.h"

namespace Geom {

class BigInt {
public:
    StackArray<uint32_t, 4> limbs;                    // magnitude, least significant first
    int32_t negative = 0;                             // 0 or 1

    BigInt() = default;                               // zero
    static BigInt FromInt(int64_t value);
    static BigInt FromLimbs(const uint32_t* values, int32_t count);  // positive
    static BigInt FromDouble(double x);               // rounded half up; |x| <= 1e-307 is 0
    static BigInt FromBytes(const uint8_t* begin, const uint8_t* end);  // end null: up to a NUL; least significant first
    double ToDouble() const;
    // The limbs' bytes, least significant first, then a 0 byte, as far as
    // [buffer, end) reaches. A null buffer: returns the size needed.
    size_t ToBytes(uint8_t* buffer, uint8_t* end) const;
    String ToString(int32_t base) const;              // base 1: "0x" hexadecimal; any other: decimal
    uint32_t Hash() const;                            // HashCombine(HashInt(sign), HashBytes(limbs))

    // Arithmetic; every result in normal form.
    void AddMagnitude(const BigInt& other);           // |this| += |other|, sign kept
    void SubtractMagnitude(const BigInt& other);      // |this| -= |other|; the sign flips when |other| was larger
    void AddAssign(const BigInt& other);
    void SubAssign(const BigInt& other);
    BigInt Multiply(const BigInt& other) const;
    void MulAssign(const BigInt& other);
    // Truncating division: this becomes the quotient, remainder gets
    // |this| mod |divisor| (never negative). A zero divisor changes nothing.
    void DivideWithRemainder(const BigInt& divisor, BigInt& remainder);
    void DivAssign(const BigInt& divisor);
    void ModAssign(const BigInt& divisor);            // the non-negative remainder
    void ShiftLeft1();
    void ShiftRight1();
    int32_t Compare(const BigInt& other) const;       // -1, 0, 1 by signed value
    int32_t CompareMagnitude(const BigInt& other) const;
    bool IsZero() const { return limbs.count == 0 || (limbs.count == 1 && limbs[0] == 0); }
    bool IsNegative() const { return negative != 0 && !IsZero(); }
    void Negate();                                    // zero stays positive
    static BigInt Gcd(const BigInt& a, const BigInt& b);  // of the magnitudes, never negative

    // Number theory and text forms offered for completeness.
    bool FitsInBits(int32_t n) const;                 // no bit at index n or above
    void IncrementMagnitude();                        // |this| + 1, sign kept
    BigInt Pow(int64_t exponent) const;               // negative exponent: 0
    BigInt ModPow(const BigInt& exponent, const BigInt& modulus) const;
    BigInt ISqrt() const;                             // floor of the square root of |this|
    BigInt ModInverse(const BigInt& modulus) const;   // the inverse when the two are coprime
    bool IsPrime() const;                             // trial division
    bool IsProbablePrime() const;                     // Miller-Rabin, bases 2 to 19
    // Read '-' (each toggles the sign) and digits until any other character,
    // a line end or end (null end: up to a NUL); *position gets where reading
    // stopped. Always true.
    bool ParseDecimal(const char* text, const char* end, const char** position);
    bool ParseHex(const char* text, const char* end, const char** position);
    // Five bits per character, most significant first, through a 32-character
    // alphabet; group > 0 puts separator after every group of characters but
    // the last. NUL-terminated; returns the length. Zero writes nothing.
    int32_t ToBase32(char* buffer, int32_t group, char separator, const char* alphabet) const;
    // Characters below 128 go through table: >= 0 appends 5 bits, -1 is
    // skipped, -2 stops; a character of 128 or above stops too.
    void FromBase32(const char* text, const char* end, const int8_t* table);

private:
    void Trim();                                      // drops zero top limbs; zero becomes positive
    int32_t LowestSetBit() const;                     // -1 for zero
    void ShiftRightBits(int32_t bits);
    void ShiftLeftBits(int32_t bits);
    void MultiplyAddSmall(uint32_t factor, uint32_t addend);
    uint32_t DivideSmall(uint32_t divisor);           // returns the remainder
    void ParseDigits(const char* text, const char* end, const char** position, uint32_t base);
};

}  // namespace Geom
