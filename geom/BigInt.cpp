/*
 * Implements arbitrary-size signed integers as a sign flag and a magnitude of 32-bit limbs, least
 * significant first. The free functions work on raw limb arrays and know nothing of signs; the
 * methods choose the sign, size the result and call them. Trim restores the normal form after an
 * operation: no zero limbs at the top, and zero is empty and not negative. Hash, ISqrt and the
 * prime tests read limbs.count directly and so depend on that form. Division, gcd and modular
 * arithmetic build on each other, with DivideWithRemainder beneath the modular methods and the
 * square root.
 */
#include "geom/BigInt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "core/containers/Hash.h"

namespace Geom {

// Magnitude arithmetic works limb-wise (schoolbook multiplication, long
// division with normalised divisor digits, binary GCD with whole-run shifts):
// the results are those of the bit-serial definitions, in far fewer steps.

namespace {

using Limbs = StackArray<uint32_t, 4>;

constexpr double kTwo32 = 4294967296.0;

// Both counts must be trimmed, because the longer array is taken as the larger without looking at
// its limbs. Returns -1, 0 or 1.
int32_t CompareLimbs(const uint32_t* a, int32_t an, const uint32_t* b, int32_t bn)
{
    if (an != bn)
        return an < bn ? -1 : 1;
    for (int32_t i = an - 1; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a -= b in place, |a| >= |b|.
void SubtractLimbs(uint32_t* a, int32_t an, const uint32_t* b, int32_t bn)
{
    uint32_t borrow = 0;
    for (int32_t i = 0; i < an; ++i) {
        // A difference below zero wraps around in 64 bits and sets bit 63, which becomes the next
        // borrow: 0 - 1 stores 0xffffffff and borrows 1.
        uint64_t diff = uint64_t(a[i]) - (i < bn ? b[i] : 0) - borrow;
        a[i] = uint32_t(diff);
        borrow = uint32_t(diff >> 63);
    }
}

int32_t TrimmedCount(const uint32_t* limbs, int32_t count)
{
    while (count > 0 && limbs[count - 1] == 0)
        --count;
    return count;
}

// Index of the lowest set bit, or -1 for zero. Limbs {0, 8} give 32 + 3 = 35.
int32_t LowestBit(const uint32_t* limbs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (limbs[i] != 0)
            return i * 32 + std::countr_zero(limbs[i]);
    return -1;
}

// limbs >>= bits in place; count follows the trimmed length.
void ShiftRightLimbs(uint32_t* limbs, int32_t& count, int32_t bits)
{
    int32_t whole = bits / 32;
    int32_t part = bits % 32;
    int32_t n = count - whole;
    // Going upwards is what makes the shift work in place: each limb is read from its own position
    // or above before it is overwritten. The test of part avoids a shift by 32, which is
    // undefined.
    for (int32_t i = 0; i < n; ++i) {
        uint32_t high = part && i + whole + 1 < count ? limbs[i + whole + 1] << (32 - part) : 0;
        limbs[i] = (limbs[i + whole] >> part) | high;
    }
    count = TrimmedCount(limbs, n > 0 ? n : 0);
}

// Long division of normalised magnitudes u (m limbs) by v (n >= 2 limbs,
// top limb non-zero): q gets m - n + 1 limbs, r gets n limbs.
void DivideLimbs(const uint32_t* u, int32_t m, const uint32_t* v, int32_t n, uint32_t* q, uint32_t* r)
{
    // Moving the divisor's top bit to bit 31 keeps the quotient digit guessed from the leading
    // limbs at most two too large. The dividend is shifted by the same amount, which leaves the
    // quotient unchanged and scales only the remainder.
    int32_t shift = std::countl_zero(v[n - 1]);
    StackArray<uint32_t, 8> vnStore;
    StackArray<uint32_t, 9> unStore;
    vnStore.SetCount(n);
    unStore.SetCount(m + 1);
    uint32_t* vn = vnStore.items;
    uint32_t* un = unStore.items;
    for (int32_t i = n - 1; i > 0; --i)
        vn[i] = shift ? (v[i] << shift) | (v[i - 1] >> (32 - shift)) : v[i];
    vn[0] = v[0] << shift;
    // The dividend gets one limb more, for the bits shifted out of its top, so that the first step
    // also has a limb at j + n.
    un[m] = shift ? u[m - 1] >> (32 - shift) : 0;
    for (int32_t i = m - 1; i > 0; --i)
        un[i] = shift ? (u[i] << shift) | (u[i - 1] >> (32 - shift)) : u[i];
    un[0] = u[0] << shift;

    for (int32_t j = m - n; j >= 0; --j) {
        // Schoolbook step: guess a digit from the top two limbs of the current remainder, correct
        // it with the divisor's second limb, then subtract digit times divisor. The second limb is
        // why n must be at least 2.
        uint64_t top = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        while (qhat > 0xffffffffull || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            // Once rhat needs more than 32 bits, rhat << 32 would overflow, and the test could not
            // hold any more in any case.
            if (rhat > 0xffffffffull)
                break;
        }
        int64_t borrow = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint64_t product = qhat * vn[i];
            int64_t t = int64_t(un[i + j]) - borrow - int64_t(product & 0xffffffffull);
            un[i + j] = uint32_t(t);
            // The signed shift passes on a negative t as an extra borrow. With un 0 and a low
            // product half of 1, t is -1, the limb becomes 0xffffffff and the next borrow is the
            // product's high half plus 1.
            borrow = int64_t(product >> 32) - (t >> 32);
        }
        int64_t t = int64_t(un[j + n]) - borrow;
        un[j + n] = uint32_t(t);
        q[j] = uint32_t(qhat);
        if (t < 0) {  // qhat was one too large: add the divisor back
            --q[j];
            uint64_t carry = 0;
            for (int32_t i = 0; i < n; ++i) {
                uint64_t sum = uint64_t(un[i + j]) + vn[i] + carry;
                un[i + j] = uint32_t(sum);
                carry = sum >> 32;
            }
            // The carry out of this addition cancels the earlier borrow and is meant to be lost.
            un[j + n] += uint32_t(carry);
        }
    }
    // The remainder is still scaled by the normalising shift and is moved back here.
    for (int32_t i = 0; i < n; ++i)
        r[i] = shift ? (un[i] >> shift) | (un[i + 1] << (32 - shift)) : un[i];
}

// Every prime from 2 to 65537, in increasing order.
constexpr int32_t kPrimeCount = 6543;
constexpr uint32_t kLargestTablePrime = 65537;

struct PrimeTable {
    uint32_t primes[kPrimeCount];
};

// Trial division by the primes found so far, stopping at the square root of n. Runs at compile
// time, since its result initialises a constexpr table.
constexpr PrimeTable MakePrimeTable()
{
    PrimeTable table{};
    int32_t found = 0;
    for (uint32_t n = 2; n <= kLargestTablePrime; ++n) {
        bool prime = true;
        for (int32_t i = 0; i < found && table.primes[i] * table.primes[i] <= n; ++i)
            if (n % table.primes[i] == 0) {
                prime = false;
                break;
            }
        if (prime)
            table.primes[found++] = n;
    }
    return table;
}

const PrimeTable& Primes()
{
    static constexpr PrimeTable table = MakePrimeTable();
    // Ties kPrimeCount to the limit: with a count too large the last slot would stay 0, and with
    // one too small the fill would run past the array, which constant evaluation rejects.
    static_assert(table.primes[kPrimeCount - 1] == kLargestTablePrime);
    return table;
}

}  // namespace

BigInt BigInt::FromInt(int64_t value)
{
    BigInt result;
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 does not fit
    // int64_t.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    result.limbs.SetCount(2);
    result.limbs[0] = uint32_t(magnitude);
    result.limbs[1] = uint32_t(magnitude >> 32);
    result.negative = value < 0;
    result.Trim();
    return result;
}

BigInt BigInt::FromLimbs(const uint32_t* values, int32_t count)
{
    BigInt result;
    result.limbs.Append(values, count);
    result.Trim();
    return result;
}

// Rounds to the nearest integer with halves going up: 2.5 gives 3, and -2.5 has floor -3 and
// fraction 0.5, so it gives -2. Infinities and NaN give zero.
BigInt BigInt::FromDouble(double x)
{
    BigInt result;
    // Half up from the fraction: floor(x + 0.5) rounds the sum first, which
    // lifts an odd integer from 2^52 on, and the double just below 0.5, by one.
    double v = std::floor(x);
    if (x - v >= 0.5)
        v += 1.0;
    // Infinities and NaN have no integer value; the limb loop below would
    // never reach zero on them.
    if (!std::isfinite(v) || std::fabs(v) <= 1e-307)
        return result;
    result.negative = v < 0;
    v = std::fabs(v);
    if (v < kTwo32) {
        result.limbs.Add(uint32_t(v));
    } else {
        while (v != 0) {
            double limb = std::trunc(std::fmod(v, kTwo32));
            result.limbs.Add(uint32_t(limb));
            // Removing the low limb leaves a multiple of 2^32, so the scaling by a power of two is
            // exact. 2^32 + 5 yields limb 5, then v = 1 yields limb 1.
            v = (v - limb) * (1.0 / kTwo32);
        }
    }
    result.Trim();
    return result;
}

// Reads an unsigned little-endian number. A null end means the bytes run to the first zero byte,
// so a number that contains zero bytes needs an explicit end.
BigInt BigInt::FromBytes(const uint8_t* begin, const uint8_t* end)
{
    if (!end)
        for (end = begin; *end; ++end) {
        }
    BigInt result;
    int32_t n = int32_t(end - begin);
    result.limbs.Resize((n + 3) / 4);
    // Bytes are merged with |=, so the limbs must start out as zero: bytes 01 02 give 0x0201.
    for (int32_t i = 0; i < n; ++i)
        result.limbs[i / 4] |= uint32_t(begin[i]) << (8 * (i % 4));
    result.Trim();
    return result;
}

double BigInt::ToDouble() const
{
    double sum = 0;
    double scale = 1;
    for (int32_t i = 0; i < limbs.count; ++i) {
        // From limb 32 on the weight is infinite: a zero limb adds nothing
        // rather than 0 times infinity (NaN).
        if (limbs[i] != 0)
            sum += double(limbs[i]) * scale;
        scale *= kTwo32;
    }
    return negative ? -sum : sum;
}

// Writes the magnitude in little-endian order with a closing zero byte; the sign is not stored. A
// null buffer asks for the size, and a short one is filled up to end, in which case the closing
// zero is missing and the return value is less than the size asked for.
size_t BigInt::ToBytes(uint8_t* buffer, uint8_t* end) const
{
    size_t needed = size_t(limbs.count) * 4 + 1;
    if (!buffer)
        return needed;
    size_t written = 0;
    for (; written < needed && buffer + written < end; ++written)
        buffer[written] = written + 1 == needed ? 0 : uint8_t(limbs[int32_t(written / 4)] >> (8 * (written % 4)));
    return written;
}

// A base of 1 selects hexadecimal with a 0x prefix; any other value gives decimal. A minus sign
// goes in front of the prefix.
String BigInt::ToString(int32_t base) const
{
    String text;
    char digits[16];
    if (negative)
        text += "-";
    if (base == 1) {
        text += "0x";
        if (IsZero()) {
            text += "0";
            return text;
        }
        std::snprintf(digits, sizeof digits, "%x", unsigned(limbs[limbs.count - 1]));
        text += digits;
        // Limbs below the top one are padded to eight digits so that their zeros survive: limbs
        // {1, 1} print as 0x100000001.
        for (int32_t i = limbs.count - 2; i >= 0; --i) {
            std::snprintf(digits, sizeof digits, "%08x", unsigned(limbs[i]));
            text += digits;
        }
        return text;
    }
    if (IsZero()) {
        text += "0";
        return text;
    }
    // Nine decimal digits per division, least significant group first.
    Array<uint32_t> groups;
    BigInt rest = *this;
    rest.negative = 0;
    while (!rest.IsZero())
        groups.Add(rest.DivideSmall(1000000000u));
    std::snprintf(digits, sizeof digits, "%u", unsigned(groups.Last()));
    text += digits;
    // Groups below the leading one are padded to nine digits: 5000000007 splits into 7 and 5 and
    // prints as 5 followed by 000000007.
    for (int32_t i = groups.count - 2; i >= 0; --i) {
        std::snprintf(digits, sizeof digits, "%09u", unsigned(groups[i]));
        text += digits;
    }
    return text;
}

// Equal values hash alike only in trimmed form, since the limb count decides how many bytes are
// hashed.
uint32_t BigInt::Hash() const
{
    return HashCombine(HashInt(uint32_t(negative)), HashBytes(limbs.items, size_t(limbs.count) * 4));
}

// Adds |other| to the magnitude and leaves the sign alone; AddAssign and SubAssign decide when
// that is right. The limbs gained by Resize are read in the sum and so must be zero.
void BigInt::AddMagnitude(const BigInt& other)
{
    if (&other == this) {
        ShiftLeft1();
        return;
    }
    int32_t n = std::max(limbs.count, other.limbs.count);
    limbs.Resize(n);
    uint64_t carry = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t sum = uint64_t(limbs[i]) + (i < other.limbs.count ? other.limbs[i] : 0) + carry;
        limbs[i] = uint32_t(sum);
        carry = sum >> 32;
    }
    if (carry)
        limbs.Add(uint32_t(carry));
    Trim();
}

// Forms |this| - |other| under the current sign. When other is larger the subtraction is done the
// other way round and the sign flips: 3 less 5 computes 2 and becomes -2. SubtractLimbs needs the
// larger operand first, hence the comparison.
void BigInt::SubtractMagnitude(const BigInt& other)
{
    int32_t order = CompareMagnitude(other);
    if (order >= 0) {
        SubtractLimbs(limbs.items, limbs.count, other.limbs.items, other.limbs.count);
    } else {
        Limbs difference = other.limbs;
        SubtractLimbs(difference.items, difference.count, limbs.items, limbs.count);
        limbs.Swap(difference);
        negative ^= 1;
    }
    Trim();
}

// With unlike signs the magnitudes are subtracted: -3 + 5 finds 5 larger, takes 2 and flips the
// sign to plus.
void BigInt::AddAssign(const BigInt& other)
{
    if (negative == other.negative)
        AddMagnitude(other);
    else
        SubtractMagnitude(other);
}

// Mirror image of AddAssign: 3 - (-5) adds the magnitudes and keeps the sign of the left side.
void BigInt::SubAssign(const BigInt& other)
{
    if (negative == other.negative)
        SubtractMagnitude(other);
    else
        AddMagnitude(other);
}

BigInt BigInt::Multiply(const BigInt& other) const
{
    BigInt product;
    int32_t an = TrimmedCount(limbs.items, limbs.count);
    int32_t bn = TrimmedCount(other.limbs.items, other.limbs.count);
    if (an == 0 || bn == 0)
        return product;
    product.limbs.Resize(an + bn);
    uint32_t* p = product.limbs.items;
    for (int32_t i = 0; i < an; ++i) {
        uint64_t carry = 0;
        uint64_t ai = limbs[i];
        for (int32_t j = 0; j < bn; ++j) {
            // Cannot overflow: the largest product plus two largest limbs is (2^32 - 1)^2 + 2(2^32
            // - 1) = 2^64 - 1.
            uint64_t t = ai * other.limbs[j] + p[i + j] + carry;
            p[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        p[i + bn] = uint32_t(carry);
    }
    product.negative = negative ^ other.negative;
    product.Trim();
    return product;
}

// The product is built in a separate object, so x.MulAssign(x) is allowed; Pow and ModPow square
// that way.
void BigInt::MulAssign(const BigInt& other)
{
    BigInt product = Multiply(other);
    limbs.Swap(product.limbs);
    negative = product.negative;
}

// Leaves the quotient in this object, rounded toward zero, and the remainder of the magnitudes,
// never negative, in remainder: -7 by 2 gives -3 and 1. A zero divisor leaves both objects as they
// were.
void BigInt::DivideWithRemainder(const BigInt& divisor, BigInt& remainder)
{
    int32_t n = TrimmedCount(divisor.limbs.items, divisor.limbs.count);
    if (n == 0)
        return;
    int32_t quotientSign = negative ^ divisor.negative;
    int32_t m = TrimmedCount(limbs.items, limbs.count);
    BigInt quotient;
    BigInt rest;
    if (CompareLimbs(limbs.items, m, divisor.limbs.items, n) < 0) {
        rest.limbs.Append(limbs.items, m);
    } else if (n == 1) {
        // A one-limb divisor takes this path because DivideLimbs needs at least two limbs.
        quotient.limbs.Append(limbs.items, m);
        uint32_t r = quotient.DivideSmall(divisor.limbs[0]);
        rest.limbs.Add(r);
    } else {
        quotient.limbs.Resize(m - n + 1);
        rest.limbs.Resize(n);
        DivideLimbs(limbs.items, m, divisor.limbs.items, n, quotient.limbs.items, rest.limbs.items);
    }
    quotient.negative = quotientSign;
    quotient.Trim();
    rest.Trim();
    // The results are stored only after the last read of the operands, so the remainder may be the
    // same object as the divisor.
    limbs.Swap(quotient.limbs);
    negative = quotient.negative;
    remainder.limbs.Swap(rest.limbs);
    remainder.negative = 0;
}

void BigInt::DivAssign(const BigInt& divisor)
{
    BigInt remainder;
    DivideWithRemainder(divisor, remainder);
}

// Keeps the remainder of the magnitudes, so -7 mod 3 leaves 1, not 2; ModInverse corrects for this
// itself. The division runs on a copy because this object receives the remainder. A zero divisor
// changes nothing.
void BigInt::ModAssign(const BigInt& divisor)
{
    if (divisor.IsZero())
        return;
    BigInt quotient = *this;
    quotient.DivideWithRemainder(divisor, *this);
}

void BigInt::ShiftLeft1() { ShiftLeftBits(1); }

void BigInt::ShiftRight1() { ShiftRightBits(1); }

// Zeros are dealt with before the signs are compared, so two zeros are equal whatever their flags.
// For two negative numbers the order of the magnitudes is reversed.
int32_t BigInt::Compare(const BigInt& other) const
{
    bool zero = IsZero();
    bool otherZero = other.IsZero();
    if (zero && otherZero)
        return 0;
    if (zero)
        return other.negative ? 1 : -1;
    if (otherZero || negative != other.negative)
        return negative ? -1 : 1;
    int32_t order = CompareMagnitude(other);
    return negative ? -order : order;
}

int32_t BigInt::CompareMagnitude(const BigInt& other) const
{
    return CompareLimbs(limbs.items, TrimmedCount(limbs.items, limbs.count), other.limbs.items,
                        TrimmedCount(other.limbs.items, other.limbs.count));
}

void BigInt::Negate()
{
    negative ^= 1;
    if (IsZero())
        negative = 0;
}

// The result is never negative, and with one operand zero it is the magnitude of the other. For 12
// and 18 one common factor of two is set aside, x becomes 3, y runs 9, 6, 3, 0, and 3 shifted back
// by one gives 6.
BigInt BigInt::Gcd(const BigInt& a, const BigInt& b)
{
    int32_t an = TrimmedCount(a.limbs.items, a.limbs.count);
    int32_t bn = TrimmedCount(b.limbs.items, b.limbs.count);
    if (an == 0 || bn == 0)
        return FromLimbs(an ? a.limbs.items : b.limbs.items, an ? an : bn);
    // Binary GCD (Stein) on local copies: x is kept odd, y loses its factors
    // of two and then the smaller of the two; the common factors of two are
    // put back at the end.
    StackArray<uint32_t, 8> xs, ys;
    xs.Append(a.limbs.items, an);
    ys.Append(b.limbs.items, bn);
    uint32_t* x = xs.items;
    uint32_t* y = ys.items;
    int32_t xn = an;
    int32_t yn = bn;
    // Must be taken before x is shifted, since that removes its factors of two.
    int32_t twos = std::min(LowestBit(x, xn), LowestBit(y, yn));
    ShiftRightLimbs(x, xn, LowestBit(x, xn));
    while (yn > 0) {
        if (xn <= 2 && yn <= 2) {  // the rest in 64-bit words
            uint64_t u = x[0] | (xn > 1 ? uint64_t(x[1]) << 32 : 0);
            uint64_t v = y[0] | (yn > 1 ? uint64_t(y[1]) << 32 : 0);
            while (v != 0) {
                // v is odd after this shift and u stays odd, so their difference is even and each
                // round removes at least one more bit. The shift needs v non-zero, which the loop
                // condition ensures.
                v >>= std::countr_zero(v);
                if (u > v)
                    std::swap(u, v);
                v -= u;
            }
            x[0] = uint32_t(u);
            x[1] = uint32_t(u >> 32);  // either buffer has two slots at least
            xn = TrimmedCount(x, 2);
            break;
        }
        ShiftRightLimbs(y, yn, LowestBit(y, yn));
        if (CompareLimbs(x, xn, y, yn) > 0) {
            // Only the pointers and counts change places; the limbs stay in their buffers.
            std::swap(x, y);
            std::swap(xn, yn);
        }
        SubtractLimbs(y, yn, x, xn);
        yn = TrimmedCount(y, yn);
    }
    BigInt g = FromLimbs(x, xn);
    g.ShiftLeftBits(twos);
    return g;
}

// Tests the magnitude only: 255 fits in 8 bits, 256 needs 9. Zero fits any n, even a negative one.
bool BigInt::FitsInBits(int32_t n) const
{
    int32_t count = TrimmedCount(limbs.items, limbs.count);
    if (count == 0)
        return true;
    if (n <= 0)
        return false;
    int32_t bitLength = (count - 1) * 32 + std::bit_width(limbs[count - 1]);
    return bitLength <= n;
}

// Moves the value away from zero, so a negative number becomes smaller. A limb that wraps to 0
// carries on to the next; if every limb wraps, or there is none, a new top limb of 1 is added.
void BigInt::IncrementMagnitude()
{
    for (int32_t i = 0; i < limbs.count; ++i)
        if (++limbs[i] != 0) {
            Trim();
            return;
        }
    limbs.Add(1);
    Trim();
}

// Square and multiply from the lowest exponent bit: for 5, binary 101, the result takes base and
// then base^4. A negative exponent gives zero, as does a zero base with any exponent, 0 included.
BigInt BigInt::Pow(int64_t exponent) const
{
    if (exponent < 0 || IsZero())
        return BigInt();
    BigInt result = FromInt(1);
    BigInt base = *this;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result.MulAssign(base);
        // Skips the squaring after the last exponent bit, which would be the largest
        // multiplication and go unused.
        if (exponent > 1)
            base.MulAssign(base);
    }
    return result;
}

BigInt BigInt::ModPow(const BigInt& exponent, const BigInt& modulus) const
{
    if (exponent.IsNegative() || IsZero())
        return BigInt();
    BigInt result = FromInt(1);
    // Reducing the initial 1 makes modulus 1 give zero even when the exponent has no bits set.
    result.ModAssign(modulus);
    BigInt base = *this;
    base.ModAssign(modulus);
    int32_t bits = int32_t(TrimmedCount(exponent.limbs.items, exponent.limbs.count)) * 32;
    for (int32_t i = 0; i < bits; ++i) {
        if ((exponent.limbs[i / 32] >> (i % 32)) & 1) {
            result.MulAssign(base);
            result.ModAssign(modulus);
        }
        // Reducing after each product keeps the operands below the modulus, so their size does not
        // grow with the exponent.
        base.MulAssign(base);
        base.ModAssign(modulus);
    }
    return result;
}

// Floor of the square root of the magnitude; the sign is ignored. For 10, four bits long, x starts
// at 4, falls to 3, and the next step gives 3 again, which ends the loop.
BigInt BigInt::ISqrt() const
{
    BigInt n = *this;
    n.negative = 0;
    n.Trim();
    if (n.IsZero())
        return n;
    // Start above the root; Newton's steps then fall monotonically to the floor.
    int32_t bitLength = (n.limbs.count - 1) * 32 + std::bit_width(n.limbs.Last());
    BigInt x = FromInt(1);
    x.ShiftLeftBits((bitLength + 1) / 2);
    for (;;) {
        BigInt y = n;
        y.DivAssign(x);
        y.AddAssign(x);
        y.ShiftRight1();
        if (y.CompareMagnitude(x) >= 0)
            return x;
        x = y;
    }
}

// Returns the inverse in [0, m), or zero for a zero modulus. The final gcd is not checked, so the
// result is an inverse only if the two numbers are coprime. For 3 mod 7 the coefficients run 1, 0,
// 1, 5, and 3 * 5 = 15 = 2 * 7 + 1.
BigInt BigInt::ModInverse(const BigInt& modulus) const
{
    BigInt m = modulus;
    m.negative = 0;
    if (m.IsZero())
        return BigInt();
    // Extended Euclid keeping only this's coefficient, reduced into [0, m).
    BigInt a = *this;
    a.ModAssign(m);
    BigInt b = m;
    BigInt x0 = FromInt(1);
    BigInt x1;
    // Each round keeps a equal to x0 times the start value, and b to x1 times it, modulo m. When b
    // reaches zero, x0 therefore belongs to the gcd held in a.
    while (!b.IsZero()) {
        BigInt q = a;
        BigInt r;
        q.DivideWithRemainder(b, r);
        BigInt next = q.Multiply(x1);
        BigInt x = x0;
        x.SubAssign(next);
        if (x.IsNegative()) {
            // ModAssign drops the sign, so the residue of a negative x is m less what it leaves:
            // -2 mod 7 leaves 2 and becomes 5. A zero stays zero, as m itself would be out of
            // range.
            x.ModAssign(m);
            if (!x.IsZero()) {
                BigInt positive = m;
                positive.SubAssign(x);
                x = positive;
            }
        } else {
            x.ModAssign(m);
        }
        x0 = x1;
        x1 = x;
        a = b;
        b = r;
    }
    x0.ModAssign(m);
    return x0;
}

// Trial division, first by the table and then by odd numbers. 91 has root 9 and fails at 7; 97
// passes 2, 3, 5 and 7 and is accepted when 11 exceeds the root.
bool BigInt::IsPrime() const
{
    if (IsNegative() || IsZero())
        return false;
    if (limbs.count == 1 && limbs[0] == 1)
        return false;
    if ((limbs[0] & 1) == 0)
        return limbs.count == 1 && limbs[0] == 2;
    BigInt root = ISqrt();
    // A root of more than one limb is capped at the largest 32-bit value, as DivideSmall takes
    // 32-bit divisors.
    uint32_t limit = root.limbs.count > 1 ? 0xffffffffu : root.limbs.count ? root.limbs[0] : 0;
    const PrimeTable& table = Primes();
    for (int32_t i = 0; i < kPrimeCount; ++i) {
        uint32_t p = table.primes[i];
        if (limbs.count == 1 && limbs[0] == p)
            return true;
        if (p > limit)
            return true;
        BigInt rest = *this;
        if (rest.DivideSmall(p) == 0)
            return false;
    }
    // The counter has 64 bits so that it can step past a limit of 0xffffffff; a 32-bit one would
    // wrap and never end the loop.
    for (uint64_t d = kLargestTablePrime; d <= limit; d += 2) {
        BigInt rest = *this;
        if (rest.DivideSmall(uint32_t(d)) == 0)
            return false;
    }
    return true;
}

// Miller-Rabin test with eight fixed bases, so the same number always gets the same answer. False
// is certain; true means that no base exposed a factorisation.
bool BigInt::IsProbablePrime() const
{
    static constexpr uint32_t kBases[] = {2, 3, 5, 7, 11, 13, 17, 19};
    if (IsNegative() || IsZero() || (limbs.count == 1 && limbs[0] == 1))
        return false;
    // The bases themselves must be accepted here: a number equal to a base would reduce that base
    // to 0 below and be called composite.
    for (uint32_t base : kBases)
        if (limbs.count == 1 && limbs[0] == base)
            return true;
    if ((limbs[0] & 1) == 0)
        return false;
    BigInt one = FromInt(1);
    BigInt minusOne = *this;
    minusOne.SubAssign(one);
    // Splits the number less one into odd * 2^twos: for 561 that is 35 * 2^4. Base 2 then gives
    // 263, and squaring gives 166, 67 and 1 without meeting 560, so 561 is composite.
    BigInt odd = minusOne;
    int32_t twos = odd.LowestSetBit();
    odd.ShiftRightBits(twos);
    for (uint32_t base : kBases) {
        BigInt x = FromInt(base).ModPow(odd, *this);
        if (x.Compare(one) == 0 || x.Compare(minusOne) == 0)
            continue;
        bool composite = true;
        for (int32_t i = 1; i < twos && composite; ++i) {
            x.MulAssign(x);
            x.ModAssign(*this);
            if (x.Compare(minusOne) == 0)
                composite = false;
        }
        if (composite)
            return false;
    }
    return true;
}

// Returns true even when no digit was read, so a caller that must tell an empty number from zero
// has to look at position.
bool BigInt::ParseDecimal(const char* text, const char* end, const char** position)
{
    ParseDigits(text, end, position, 10);
    return true;
}

// Takes no 0x prefix: "0x1f" stops at the x with the value zero.
bool BigInt::ParseHex(const char* text, const char* end, const char** position)
{
    ParseDigits(text, end, position, 16);
    return true;
}

// Writes five bits per character, highest first, and returns the length without the closing zero.
// The buffer must hold the characters, the separators and that zero. 1000 has 10 bits and gives
// the alphabet entries 31 and 8. Zero gives an empty text, and the sign is not written.
int32_t BigInt::ToBase32(char* buffer, int32_t group, char separator, const char* alphabet) const
{
    int32_t count = TrimmedCount(limbs.items, limbs.count);
    int32_t bitLength = count ? (count - 1) * 32 + std::bit_width(limbs[count - 1]) : 0;
    int32_t characters = (bitLength + 4) / 5;
    int32_t length = 0;
    for (int32_t c = characters - 1; c >= 0; --c) {
        uint32_t value = 0;
        for (int32_t b = 4; b >= 0; --b) {
            int32_t bit = c * 5 + b;
            // The top character may reach beyond the last limb: 32 bits need 7 characters covering
            // 35 bits, and the missing ones count as 0.
            uint32_t set = bit < count * 32 ? (limbs[bit / 32] >> (bit % 32)) & 1 : 0;
            value = value << 1 | set;
        }
        buffer[length++] = alphabet[value];
        int32_t written = characters - c;
        // Groups are counted from the front, and the test of c keeps a separator from ending the
        // text.
        if (group > 0 && written % group == 0 && c > 0)
            buffer[length++] = separator;
    }
    buffer[length] = 0;
    return length;
}

// In the table, -2 ends the number, other negative entries are skipped, as separators can be, and
// the rest are digit values. The table needs 128 entries, since larger character codes stop the
// loop before the lookup.
void BigInt::FromBase32(const char* text, const char* end, const int8_t* table)
{
    limbs.Clear();
    negative = 0;
    for (const char* p = text; end ? p < end : *p != 0; ++p) {
        auto c = uint8_t(*p);
        if (c >= 128 || table[c] == -2)
            break;
        if (table[c] >= 0)
            MultiplyAddSmall(32, uint32_t(table[c]));
    }
    Trim();
}

void BigInt::Trim()
{
    int32_t count = TrimmedCount(limbs.items, limbs.count);
    limbs.SetCount(count);
    if (count == 0)
        negative = 0;
}

int32_t BigInt::LowestSetBit() const { return LowestBit(limbs.items, limbs.count); }

// Shifts the magnitude, so negative numbers round toward zero: -5 shifted by 1 gives -2.
void BigInt::ShiftRightBits(int32_t bits)
{
    if (bits <= 0)
        return;
    int32_t whole = bits / 32;
    int32_t part = bits % 32;
    int32_t n = limbs.count - whole;
    if (n <= 0) {
        limbs.Clear();
        negative = 0;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        uint32_t low = limbs[i + whole] >> part;
        uint32_t high = part && i + whole + 1 < limbs.count ? limbs[i + whole + 1] << (32 - part) : 0;
        limbs[i] = low | high;
    }
    limbs.SetCount(n);
    Trim();
}

void BigInt::ShiftLeftBits(int32_t bits)
{
    int32_t count = TrimmedCount(limbs.items, limbs.count);
    if (bits <= 0 || count == 0) {
        Trim();
        return;
    }
    int32_t whole = bits / 32;
    int32_t part = bits % 32;
    int32_t n = count + whole + 1;
    limbs.Resize(n);
    // Runs from the top down because the limbs move upwards in place; the other direction would
    // overwrite sources before they are read.
    for (int32_t i = n - 1; i >= whole; --i) {
        int32_t source = i - whole;
        uint32_t high = source < count ? limbs[source] << part : 0;
        uint32_t low = part && source >= 1 && source - 1 < count ? limbs[source - 1] >> (32 - part) : 0;
        limbs[i] = high | low;
    }
    for (int32_t i = 0; i < whole; ++i)
        limbs[i] = 0;
    Trim();
}

// Multiplies the magnitude by factor and adds addend in one pass. The text parsers build numbers
// with it digit by digit; a leading zero digit adds no limb, so the number stays empty.
void BigInt::MultiplyAddSmall(uint32_t factor, uint32_t addend)
{
    uint64_t carry = addend;
    for (int32_t i = 0; i < limbs.count; ++i) {
        uint64_t t = uint64_t(limbs[i]) * factor + carry;
        limbs[i] = uint32_t(t);
        carry = t >> 32;
    }
    if (carry)
        limbs.Add(uint32_t(carry));
}

// Divides the magnitude in place and returns the remainder; the divisor must not be zero. The
// running rest is below the divisor, so each partial quotient fits in 32 bits.
uint32_t BigInt::DivideSmall(uint32_t divisor)
{
    uint64_t rest = 0;
    for (int32_t i = limbs.count - 1; i >= 0; --i) {
        uint64_t t = (rest << 32) | limbs[i];
        limbs[i] = uint32_t(t / divisor);
        rest = t % divisor;
    }
    Trim();
    return uint32_t(rest);
}

// Replaces the value with the digits up to the first other character, whose address goes to
// position. Each '-' flips the sign wherever it stands, so "--5" is 5. The sign is set before
// Trim, which clears it again for "-0".
void BigInt::ParseDigits(const char* text, const char* end, const char** position, uint32_t base)
{
    limbs.Clear();
    int32_t sign = 0;
    const char* p = text;
    for (; end ? p < end : *p != 0; ++p) {
        char c = *p;
        uint32_t digit;
        if (c == '-') {
            sign ^= 1;
            continue;
        }
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            break;
        MultiplyAddSmall(base, digit);
    }
    negative = sign;
    Trim();
    if (position)
        *position = p;
}

}  // namespace Geom
