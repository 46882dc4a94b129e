/*
 * Keeps one zero-initialised block per thread and hands the calling thread a reference to its own.
 */
#include "core/threads/ThreadLocalBlock.h"

#include <type_traits>

static_assert(std::is_trivially_default_constructible_v<ThreadLocalBlock>, "zero-initialised thread data");

namespace {
__thread ThreadLocalBlock t_block;
}  // namespace

ThreadLocalBlock& ThreadLocalBlock::Current() { return t_block; }
