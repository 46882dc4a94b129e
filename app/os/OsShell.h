#pragma once
// Opening a file or URL with the desktop's preferred program: xdg-open runs
// in a child process of its own, with the target as its one argument (no
// shell reads the text). A target that begins with '-' is passed as "./..."
// so that it is never taken for an option.
namespace OsShell {

// True when the program started; it is not waited for.
bool Open(const char* target);

constexpr const char* kOpener = "xdg-open";

}  // namespace OsShell
