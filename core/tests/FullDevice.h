#pragma once
// For tests of writers on a full disk: while one lives, the device fills up
// after `room` more bytes, so write(2) moves part of a buffer and then
// reports ENOSPC.
#include <cstdint>

#include "core/os/OsFile.h"

class FullDevice {
public:
    explicit FullDevice(int64_t room) { OsFile::SetWriteLimitForTests(room); }
    ~FullDevice() { OsFile::SetWriteLimitForTests(-1); }
};
