#pragma once
// The arrays whose element functions may be running on this thread: a
// native or ArrayOperation that changes an array, or copies one of its
// elements out, marks it for as long as it works on it. A script run by an
// element function (a destructor, a copy function) must not change that same
// array, because the call under way still holds pointers into its storage
// and may be about to free or move it: such a nested change does nothing.
// Element functions run nested on the calling thread, so the marks are per
// thread.
class VmArrayInWork {
public:
    explicit VmArrayInWork(const void* array);
    ~VmArrayInWork();
    VmArrayInWork(const VmArrayInWork&) = delete;
    VmArrayInWork& operator=(const VmArrayInWork&) = delete;

    static bool Contains(const void* array);

private:
    const void* array_;
    VmArrayInWork* outer_;
};
