/*
 * Exact fractions of big integers, kept in lowest terms with a positive denominator so that equal
 * values have equal fields. A zero denominator marks the special values, with numerator 1, -1 or 0
 * for +infinity, -infinity and NaN. The arithmetic settles those cases first, then works on plain
 * numerators and denominators and lets Normalize restore the form. A cached hash of 0 means not
 * yet computed, so code that changes a field must reset it.
 */
#include "geom/Rational.h"

#include "core/containers/Hash.h"

namespace Geom {

namespace {

constexpr int64_t kMillionths = 1000000;

Rational Special(int32_t sign)  // +1: +infinity, -1: -infinity, 0: NaN
{
    Rational r;
    if (sign > 0)
        r.SetInfinity();
    else if (sign < 0)
        r.SetNegInfinity();
    else
        r.SetNaN();
    return r;
}

// -1, 0 or 1: the sign of a value that is not NaN.
int32_t SignOf(const Rational& r) { return r.numerator.IsNegative() ? -1 : r.numerator.IsZero() ? 0 : 1; }

}  // namespace

Rational Rational::FromInt(int64_t value)
{
    Rational r;
    r.numerator = BigInt::FromInt(value);
    return r;
}

// Keeps six decimal places: 0.5 becomes 500000/1000000 and reduces to 1/2, while finer digits are
// lost to the rounding.
Rational Rational::FromDouble(double x)
{
    Rational r;
    r.numerator = BigInt::FromDouble(x * double(kMillionths));  // rounded half up
    r.denominator = BigInt::FromInt(kMillionths);
    r.Normalize();
    return r;
}

void Rational::Set(const BigInt& numer, const BigInt& denom)
{
    numerator = numer;
    denominator = denom;
    Normalize();
}

void Rational::SetInfinity()
{
    numerator = BigInt::FromInt(1);
    denominator = BigInt();
    hash = 0;
}

void Rational::SetNegInfinity()
{
    numerator = BigInt::FromInt(-1);
    denominator = BigInt();
    hash = 0;
}

void Rational::SetNaN()
{
    numerator = BigInt();
    denominator = BigInt();
    hash = 0;
}

Rational Rational::Add(const Rational& a, const Rational& b)
{
    if (a.IsNaN() || b.IsNaN())
        return Special(0);
    if (a.IsInfinite() || b.IsInfinite()) {
        // Infinities of opposite sign have no defined sum, so they give NaN.
        if (a.IsInfinite() && b.IsInfinite())
            return SignOf(a) == SignOf(b) ? a : Special(0);
        return a.IsInfinite() ? a : b;
    }
    Rational r;
    // Equal denominators need no cross products, but the sum may still reduce: 1/4 + 1/4 = 2/4 =
    // 1/2.
    if (a.denominator.CompareMagnitude(b.denominator) == 0) {
        r.numerator = a.numerator;
        r.numerator.AddAssign(b.numerator);
        r.denominator = a.denominator;
    } else {
        r.numerator = a.numerator.Multiply(b.denominator);
        r.numerator.AddAssign(b.numerator.Multiply(a.denominator));
        r.denominator = a.denominator.Multiply(b.denominator);
    }
    r.Normalize();
    return r;
}

Rational Rational::Subtract(const Rational& a, const Rational& b)
{
    if (a.IsNaN() || b.IsNaN())
        return Special(0);
    if (a.IsInfinite() || b.IsInfinite()) {
        // Here equal signs are the undefined case, the reverse of Add; with opposite signs the
        // result follows a.
        if (a.IsInfinite() && b.IsInfinite())
            return SignOf(a) == SignOf(b) ? Special(0) : a;
        return a.IsInfinite() ? a : Special(-SignOf(b));
    }
    return Add(a, b.Negated());
}

Rational Rational::Multiply(const Rational& a, const Rational& b)
{
    if (a.IsNaN() || b.IsNaN())
        return Special(0);
    if (a.IsInfinite() || b.IsInfinite()) {
        // Zero times infinity is NaN. Past this test neither sign is 0, so the product of signs
        // selects an infinity.
        if (a.IsZero() || b.IsZero())
            return Special(0);
        return Special(SignOf(a) * SignOf(b));
    }
    Rational r;
    r.numerator = a.numerator.Multiply(b.numerator);
    r.denominator = a.denominator.Multiply(b.denominator);
    r.Normalize();
    return r;
}

Rational Rational::Divide(const Rational& a, const Rational& b)
{
    if (a.IsNaN() || b.IsNaN())
        return Special(0);
    if (a.IsInfinite()) {
        if (b.IsInfinite() || b.IsZero())
            return Special(0);
        return Special(SignOf(a) * SignOf(b));
    }
    if (b.IsInfinite())
        return Rational();
    // The sign of a decides: 3/0 is +infinity, -3/0 is -infinity and 0/0 is NaN.
    if (b.IsZero())
        return Special(SignOf(a));
    Rational r;
    r.numerator = a.numerator.Multiply(b.denominator);
    // A negative b puts the sign in the denominator, and Normalize moves it to the numerator.
    r.denominator = a.denominator.Multiply(b.numerator);
    r.Normalize();
    return r;
}

// Returns the special values unchanged, as they have no denominator to divide by. The quotient is
// an integer, so it needs no Normalize.
Rational Rational::Trunc() const
{
    if (denominator.IsZero())
        return *this;
    Rational r;
    r.numerator = numerator;
    r.numerator.DivAssign(denominator);
    return r;
}

// What Trunc leaves over: 7/2 gives 1/2. Infinities and NaN give a default Rational.
Rational Rational::Frac() const
{
    if (denominator.IsZero())
        return Rational();
    return Subtract(*this, Trunc());
}

Rational Rational::Reciprocal() const
{
    // Divide settles the special cases: zero gives +infinity, either infinity gives zero and NaN
    // stays NaN.
    if (denominator.IsZero() || numerator.IsZero())
        return Divide(FromInt(1), *this);
    Rational r;
    // The target must be a separate object, because Set overwrites its numerator before it reads
    // the second argument.
    r.Set(denominator, numerator);
    return r;
}

Rational Rational::Negated() const
{
    Rational r = *this;
    r.numerator.Negate();
    r.hash = 0;
    return r;
}

Rational Rational::Abs() const
{
    Rational r = *this;
    // Clears the sign flag directly, which also turns -infinity into +infinity.
    r.numerator.negative = 0;
    r.denominator.negative = 0;
    r.hash = 0;
    return r;
}

int32_t Rational::Compare(const Rational& other) const
{
    if (IsNaN() || other.IsNaN() || IsInfinite() || other.IsInfinite()) {
        // The sign of the difference decides: 5 against +infinity subtracts to -infinity and gives
        // -1.
        Rational difference = Subtract(*this, other);
        return difference.IsZero() ? 0 : difference.IsNegative() ? -1 : 1;
    }
    // Denominators are positive, so the difference has the sign of p s - r q.
    if (denominator.CompareMagnitude(other.denominator) == 0)
        return numerator.Compare(other.numerator);
    // For 1/2 against 2/3 this compares 1 * 3 with 2 * 2 and gives a negative result, with no
    // division or rounding.
    return numerator.Multiply(other.denominator).Compare(other.numerator.Multiply(denominator));
}

int32_t Rational::Sign() const
{
    if (numerator.IsNegative())
        return -1;
    return IsZero() ? 0 : 1;
}

double Rational::ToDouble() const { return numerator.ToDouble() / denominator.ToDouble(); }

// Stores the result for later calls; the const overload uses a stored value but cannot save a new
// one.
uint32_t Rational::Hash()
{
    if (hash == 0)
        hash = HashCombine(numerator.Hash(), denominator.Hash());
    return hash;
}

uint32_t Rational::Hash() const { return hash ? hash : HashCombine(numerator.Hash(), denominator.Hash()); }

String Rational::ToString(int32_t base) const
{
    if (IsNaN())
        return String("NaN");
    if (IsInfinite())
        return String(numerator.IsNegative() ? "-inf" : "inf");
    String text = numerator.ToString(base);
    BigInt one = BigInt::FromInt(1);
    // A denominator of 1 is left out, so 3/1 prints as "3" and 3/4 as "3/4".
    if (denominator.Compare(one) != 0) {
        text += "/";
        String below = denominator.ToString(base);
        text += below.CStr();
    }
    return text;
}

String Rational::ToMixedString(int32_t base) const
{
    Rational whole = Trunc();
    // Without a whole part the plain form is used, which also keeps the sign of a value such as
    // -3/4.
    if (denominator.IsZero() || whole.IsZero())
        return ToString(base);
    String text = whole.ToString(base);
    Rational rest = Subtract(*this, whole);
    if (!rest.IsZero()) {
        text += " ";
        // The whole part already shows the sign, so the fraction is printed without it: 7/2 gives
        // "3 1/2".
        String fraction = rest.Abs().ToString(base);
        text += fraction.CStr();
    }
    return text;
}

bool Rational::Parse(const char* text, const char* end, const char** position)
{
    denominator = BigInt::FromInt(1);
    const char* p = text;
    numerator.ParseDecimal(text, end, &p);
    // A zero integer part drops its sign ("-0.5"); the digits after the
    // point still need it.
    int32_t negativeText = 0;
    for (const char* q = text; q < p; ++q)
        negativeText ^= *q == '-';
    // A null end means that the text is zero-terminated.
    auto atEnd = [&](const char* q) { return end ? q >= end : *q == 0; };
    while (!atEnd(p) && *p != '\n' && *p != '\r') {
        char c = *p;
        if (c == '.' || c == ',') {
            BigInt ten = BigInt::FromInt(10);
            for (++p; !atEnd(p) && *p >= '0' && *p <= '9'; ++p) {
                // Shifts the number one decimal place and adds the digit away from zero. For
                // "-0.5" the numerator goes from 0 to -5 over 10, which reduces to -1/2; "1.25"
                // ends as 125/100, or 5/4.
                numerator.MulAssign(ten);
                BigInt digit = BigInt::FromInt(*p - '0');
                if (negativeText)
                    numerator.SubAssign(digit);
                else
                    numerator.AddAssign(digit);
                denominator.MulAssign(ten);
            }
            break;
        }
        if (c == '/') {
            denominator.ParseDecimal(p + 1, end, &p);
            break;
        }
        // Other characters before a separator are skipped, so blanks may precede the slash; a line
        // end stops the scan.
        ++p;
    }
    Normalize();
    if (position)
        *position = p;
    return true;
}

// Comparing fields is enough because Normalize gives a value one form. Unlike floating-point NaN,
// two values set by SetNaN are equal.
bool Rational::operator==(const Rational& other) const
{
    return numerator.negative == other.numerator.negative && numerator.CompareMagnitude(other.numerator) == 0 &&
           denominator.CompareMagnitude(other.denominator) == 0;
}

void Rational::Normalize()
{
    hash = 0;
    if (IsNaN())
        return;
    if (denominator.IsZero()) {
        // Collapses any nonzero number over zero to 1 or -1, so that infinities of one sign have
        // equal fields.
        numerator = BigInt::FromInt(numerator.IsNegative() ? -1 : 1);
        denominator = BigInt();
        return;
    }
    BigInt divisor = BigInt::Gcd(numerator, denominator);
    if (!(divisor.limbs.count == 1 && divisor.limbs[0] == 1)) {
        numerator.DivAssign(divisor);
        denominator.DivAssign(divisor);
    }
    // Moves the sign to the numerator: 6/-8 ends as -3/4. Compare relies on this, since
    // multiplying by a negative denominator would reverse its order.
    if (denominator.IsNegative()) {
        denominator.Negate();
        numerator.Negate();
    }
}

}  // namespace Geom
