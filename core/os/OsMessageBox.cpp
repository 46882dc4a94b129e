#include "core/os/OsMessageBox.h"

#include <unistd.h>

#include <cstring>

namespace {

// Appends as much of text as fits, keeping room for the newline.
size_t Append(char* line, size_t length, size_t capacity, const char* text)
{
    size_t n = strlen(text);
    if (n > capacity - 1 - length)
        n = capacity - 1 - length;
    memcpy(line + length, text, n);
    return length + n;
}

}  // namespace

// Built on the stack and written with one call: the heap reports through this
// while it holds its lock, so nothing here may allocate, and lines from two
// threads must not interleave.
void ShowMessageBox(const char* caption, const char* text)
{
    char line[512];
    size_t length = Append(line, 0, sizeof(line), caption);
    length = Append(line, length, sizeof(line), " ");
    length = Append(line, length, sizeof(line), text);
    line[length++] = '\n';
    ssize_t written = write(STDERR_FILENO, line, length);
    (void)written;
}
