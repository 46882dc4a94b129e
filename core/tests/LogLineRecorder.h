#pragma once
// Log lines caught in tests. Bound to an object, the callback needs no pooled
// holder, so it outlives the pools that a shut-down frees.
#include <string>
#include <vector>

#include "core/text/String.h"

struct LogLineRecorder {
    std::vector<std::string> lines;
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
    // How many lines were exactly text.
    int Count(const char* text) const
    {
        int count = 0;
        for (const std::string& line : lines)
            count += line == text;
        return count;
    }
};
