/*
 * Checks a stored element count against the bytes left before readers rely on it.
 */
#include "engine/editor/EdMapFileVersion.h"

#include "core/io/Stream.h"

bool EdStreamCanHold(Stream& stream, uint64_t count, int64_t elementBytes)
{
    const int64_t left = stream.BytesLeft();
    return left < 0 || int64_t(count) * elementBytes <= left;
}
