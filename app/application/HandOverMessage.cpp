/*
 * Extracts the text of a hand-over message, using the buffer's size as its length when no NUL ends
 * it sooner.
 */
#include "app/application/HandOverMessage.h"

#include <cstring>

bool DecodeHandOverMessage(const uint8_t* bytes, int32_t size, String& message)
{
    message.Clear();
    if (!bytes || size <= 0)
        return false;
    const void* nul = std::memchr(bytes, 0, size_t(size));
    const int32_t length = nul ? int32_t(static_cast<const uint8_t*>(nul) - bytes) : size;
    if (length == 0)
        return false;
    message = String(reinterpret_cast<const char*>(bytes), length);
    return true;
}
