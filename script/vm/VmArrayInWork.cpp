#include "script/vm/VmArrayInWork.h"

namespace {

// The innermost mark; each links to the one made before it.
thread_local VmArrayInWork* tVmInnermostArrayInWork = nullptr;

}  // namespace

VmArrayInWork::VmArrayInWork(const void* array) : array_(array), outer_(tVmInnermostArrayInWork)
{
    tVmInnermostArrayInWork = this;
}

VmArrayInWork::~VmArrayInWork() { tVmInnermostArrayInWork = outer_; }

bool VmArrayInWork::Contains(const void* array)
{
    for (const VmArrayInWork* mark = tVmInnermostArrayInWork; mark != nullptr; mark = mark->outer_)
        if (mark->array_ == array)
            return true;
    return false;
}
