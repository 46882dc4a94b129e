// The uniform writers of CommandBufferBase and their per-location cache:
// ints by value, other single values by their side-array index.
#include "app/render/CommandBufferBase.h"

// Finds or creates the cache entry of a location. The flag is only ever raised here, so it has to
// be false beforehand for the answer to mean anything.
int32_t CommandBufferBase::FindUniformEntry(int32_t location, bool& added)
{
    int32_t index = uniformCache_.FindIndex(location);
    if (index < 0) {
        index = uniformCache_.FindOrAdd(location).Index();
        added = true;
    }
    // Keeps the last pair found. Code that removes entries must reset the location, or the
    // remembered index would point at an entry that is gone.
    if (index >= 0) {
        lastUniformLocation_ = location;
        lastUniformEntry_ = index;
    }
    return index;
}

// Resetting the location alone is enough: the setters turn away negative locations, so -1 matches
// no real one.
void CommandBufferBase::ClearUniformCache()
{
    uniformCache_.Clear();
    lastUniformLocation_ = -1;
}

// Drops what is known about one location, so the next single write to it is recorded whatever its
// value.
void CommandBufferBase::ForgetUniform(int32_t location)
{
    uniformCache_.Remove(location);
    lastUniformLocation_ = -1;
}

// Records the value unless the location already holds it: writing 5 twice to location 3 leaves one
// command. False means that no program is set; a negative location counts as success and records
// nothing, much as OpenGL ignores location -1.
bool CommandBufferBase::SetUniformInt(int32_t location, int32_t value)
{
    if (!program_)
        return false;
    if (location < 0)
        return true;
    bool added;
    int32_t& cached = uniformCache_.EntryAt(UniformEntry(location, added)).value;
    // A new entry holds no value written by a setter yet, so it must not be compared.
    if (!added && cached == value)
        return true;
    cached = value;
    BeginCommand(kCmdUniformInt);
    Record(location);
    Record(value);
    return true;
}

// Common path of the single float, vector and matrix setters. The values go into a side array of N
// floats per element, and stream and cache hold only the element's index. The comparison therefore
// looks up the floats behind the cached index, and equal values record nothing.
template <int32_t N>
bool CommandBufferBase::SetUniformFloats(int32_t opcode, Array<float>& side, int32_t location, const float* values)
{
    if (!program_)
        return false;
    if (location < 0)
        return true;
    bool added;
    int32_t& cached = uniformCache_.EntryAt(UniformEntry(location, added)).value;
    // An index from another kind of write to the location may lie outside
    // this array: then it cannot match.
    if (!added && cached >= 0 && (cached + 1) * N <= side.count && UniformFloatsEqual<N>(side.items + cached * N, values))
        return true;
    // Taken before the append, so it names the element about to be added: with N = 4 and 12 floats
    // stored, the index is 3.
    const int32_t index = side.count / N;
    side.Append(values, N);
    cached = index;
    BeginCommand(opcode);
    Record(location);
    Record(index);
    return true;
}

bool CommandBufferBase::SetUniformFloat(int32_t location, float value)
{
    return SetUniformFloats<1>(kCmdUniformFloat, floats_, location, &value);
}

bool CommandBufferBase::SetUniformVec2(int32_t location, const float* values)
{
    return SetUniformFloats<2>(kCmdUniformVec2, vec2s_, location, values);
}

bool CommandBufferBase::SetUniformVec3(int32_t location, const float* values)
{
    return SetUniformFloats<3>(kCmdUniformVec3, vec3s_, location, values);
}

bool CommandBufferBase::SetUniformVec4(int32_t location, const float* values)
{
    return SetUniformFloats<4>(kCmdUniformVec4, vec4s_, location, values);
}

// Four floats like a vec4, but with its own opcode and side array, so the indices of the two are
// not interchangeable.
bool CommandBufferBase::SetUniformMat2(int32_t location, const float* values)
{
    return SetUniformFloats<4>(kCmdUniformMat2, mat2s_, location, values);
}

bool CommandBufferBase::SetUniformMat3(int32_t location, const float* values)
{
    return SetUniformFloats<9>(kCmdUniformMat3, mat3s_, location, values);
}

bool CommandBufferBase::ChangeUniformMat4(int32_t location, const float* values)
{
    return SetUniformFloats<16>(kCmdUniformMat4, mat4s_, location, values);
}

// Records a run of elements as first index and count. It shares the side array with the single
// setters: with 8 floats in vec4s_, an array of 3 vec4s starts at element 2 and ends at 4. Arrays
// are not compared with earlier values, and unlike the single setters a negative location returns
// false.
bool CommandBufferBase::SetUniformFloatArrayOf(int32_t opcode, Array<float>& side, int32_t location,
                                               const float* values, int32_t count, int32_t n)
{
    if (!program_ || location < 0)
        return false;
    // The array overwrites the location, so a stale entry could make a later single write look
    // redundant and be dropped.
    ForgetUniform(location);
    const int32_t first = side.count / n;
    BeginCommand(opcode);
    Record(location);
    Record(first);
    Record(count);
    if (count > 0)
        side.Append(values, count * n);
    return true;
}

bool CommandBufferBase::SetUniformVec4Array(int32_t location, const float* values, int32_t count)
{
    return SetUniformFloatArrayOf(kCmdUniformVec4Array, vec4s_, location, values, count, 4);
}

bool CommandBufferBase::SetUniformVec3Array(int32_t location, const float* values, int32_t count)
{
    return SetUniformFloatArrayOf(kCmdUniformVec3Array, vec3s_, location, values, count, 3);
}

bool CommandBufferBase::SetUniformVec2Array(int32_t location, const float* values, int32_t count)
{
    return SetUniformFloatArrayOf(kCmdUniformVec2Array, vec2s_, location, values, count, 2);
}

bool CommandBufferBase::SetUniformFloatArray(int32_t location, const float* values, int32_t count)
{
    return SetUniformFloatArrayOf(kCmdUniformFloatArray, floats_, location, values, count, 1);
}

bool CommandBufferBase::SetUniformMat3Array(int32_t location, const float* values, int32_t count)
{
    return SetUniformFloatArrayOf(kCmdUniformMat3Array, mat3s_, location, values, count, 9);
}

bool CommandBufferBase::SetUniformMat4Array(int32_t location, const float* values, int32_t count)
{
    return SetUniformFloatArrayOf(kCmdUniformMat4Array, mat4s_, location, values, count, 16);
}

// ints_ has one element per value, so its count before the append is already the first index.
// Single ints do not pass through it; they stand in the stream itself.
bool CommandBufferBase::SetUniformIntArray(int32_t location, const int32_t* values, int32_t count)
{
    if (!program_ || location < 0)
        return false;
    ForgetUniform(location);
    BeginCommand(kCmdUniformIntArray);
    Record(location);
    Record(ints_.count);
    Record(count);
    if (count > 0)
        ints_.Append(values, count);
    return true;
}
