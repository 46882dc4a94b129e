// The scripts' math: power in double precision, a seeded random number
// shared by the process, trigonometry in degrees, angles of a direction and
// the rotation of a script matrix. Degrees come from a double result
// rounded to float, then multiplied by the float RadToDeg.
#include "engine/objects/GlobalNatives.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/random/Random.h"
#include "core/threads/Mutex.h"
#include "geom/Angle.h"
#include "geom/Mat4.h"
#include "script/vm/VmStack.h"

namespace Engine::GlobalNative {

namespace {

float FloatSlot(VmStack* stack, int32_t index)
{
    return std::bit_cast<float>(*stack->At(index));
}

void StoreFloat(VmStack* stack, int32_t index, float value)
{
    *stack->At(index) = std::bit_cast<uint32_t>(value);
}

float Degrees(double radians)
{
    return float(radians) * Geom::RadToDeg;
}

double ClampedUnit(float value)
{
    return double(std::clamp(value, -1.0f, 1.0f));
}

// Seeded with 0 on first use, so a process draws the same sequence every
// run; the lock lets scripts on job workers draw at the same time.
struct SharedRandom {
    SharedRandom() { random.Seed(0); }

    uint32_t Next()
    {
        SpinLockScope hold(lock);
        return random.Next();
    }

    Random random;
    SpinLock lock;
};

}  // namespace

void Pow(VmStack* stack)
{
    StoreFloat(stack, 2, float(std::pow(double(FloatSlot(stack, 0)), double(FloatSlot(stack, 1)))));
}

void Rand(VmStack* stack)
{
    static SharedRandom shared;
    const float a = FloatSlot(stack, 0);
    const float b = FloatSlot(stack, 1);
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    // The largest outputs round up to 2^32 as floats, so hi itself can come out.
    const float factor = float(double(shared.Next())) * float(1.0 / 4294967296.0);
    StoreFloat(stack, 2, lo + factor * (hi - lo));
}

void Atan2(VmStack* stack)
{
    StoreFloat(stack, 2, Degrees(std::atan2(double(FloatSlot(stack, 0)), double(FloatSlot(stack, 1)))));
}

void Acos(VmStack* stack)
{
    StoreFloat(stack, 1, Degrees(std::acos(ClampedUnit(FloatSlot(stack, 0)))));
}

void Asin(VmStack* stack)
{
    StoreFloat(stack, 1, Degrees(std::asin(ClampedUnit(FloatSlot(stack, 0)))));
}

void AnglesFromVector(VmStack* stack)
{
    const float x = FloatSlot(stack, 0);
    const float y = FloatSlot(stack, 1);
    const float z = FloatSlot(stack, 2);
    // In double, whose squares of floats neither overflow nor vanish, so
    // very long and very short directions keep their pitch.
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    const double height = length != 0.0 ? z / length : z;
    StoreFloat(stack, 4, Degrees(std::atan2(double(y), double(x))));
    StoreFloat(stack, 5, 90.0f - Degrees(std::acos(std::clamp(height, -1.0, 1.0))));
    StoreFloat(stack, 6, 0.0f);                   // roll
}

void RotateMatrix(VmStack* stack)
{
    *static_cast<Geom::Mat4*>(stack->thisObject) =
        Geom::Mat4::FromAngles(FloatSlot(stack, 1), FloatSlot(stack, 2), FloatSlot(stack, 3));
}

}  // namespace Engine::GlobalNative
