#pragma once
// A temporary C stream for code that prints with fprintf: tests pass File()
// where the program passes stdout or stderr, then read back what was written.
#include <cstdio>
#include <string>

class StreamCapture {
public:
    StreamCapture() : file_(std::tmpfile()) {}
    ~StreamCapture() { if (file_) std::fclose(file_); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::FILE* File() { return file_; }

    std::string Text()
    {
        std::string text;
        std::fflush(file_);
        std::rewind(file_);
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0)
            text.append(buffer, n);
        std::fseek(file_, 0, SEEK_END);  // later writes append
        return text;
    }

private:
    std::FILE* file_;
};
