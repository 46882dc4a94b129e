#pragma once
// The pooled, reference-counted holders through which an owning Delegate
// calls: FuncWrapper (a plain function) and LambdaWrapper (a closure with its
// captures). A holder lives while any delegate copy holds it and goes back to
// its pool through its deallocator.
//
// Every binding place has its own set of eight pools, created on first use and
// destroyed at exit: one "LambdaWrapper" set per closure type (each lambda
// expression has its own) and one "FuncWrapper" set per call signature. A
// delegate that holds a holder must therefore be released before the core
// shuts down (which frees all pool memory).
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/Pool.h"
#include "core/object/RefCounted.h"

inline constexpr uint32_t kHolderElementsPerBlock = 16;

// Pool alignment of a holder carrying a T: 4 on i386 unless T asks for more.
template <typename T>
inline constexpr uint32_t kHolderAlignment = alignof(T) > alignof(RefCounted) ? alignof(T) : alignof(RefCounted);

// Returns the storage to the pool named by its slot header.
template <uint32_t Alignment>
class PooledHolder : public RefCounted {
public:
    static void PoolFree(void* storage) { Pool::Free(storage, Alignment); }

protected:
    Deallocator GetDeallocator() const override { return &PoolFree; }
};

template <typename Signature>
class FuncWrapper;

template <typename R, typename... A>
class FuncWrapper<R(A...)> final : public PooledHolder<alignof(RefCounted)> {
public:
    using Function = R (*)(A...);

    static FuncWrapper* Create(Function function);   // strong 0; null when the pool has no memory
    static PoolShards& Pools();

    R Call(A... args) { return function_(std::forward<A>(args)...); }

private:
    explicit FuncWrapper(Function function) : function_(function) {}

    Function function_;
};

static_assert(sizeof(void*) != 4 || sizeof(FuncWrapper<void()>) == 16, "RefCounted header and one function pointer");

template <typename Closure>
class LambdaWrapper final : public PooledHolder<kHolderAlignment<Closure>> {
public:
    template <typename L>
    static LambdaWrapper* Create(L&& lambda);        // strong 0; null when the pool has no memory
    static PoolShards& Pools();

    template <typename R, typename... A>
    R Call(A... args)
    {
        if constexpr (std::is_void_v<R>)
            closure_(std::forward<A>(args)...);
        else
            return closure_(std::forward<A>(args)...);
    }

private:
    template <typename L>
    explicit LambdaWrapper(L&& lambda) : closure_(std::forward<L>(lambda)) {}

    Closure closure_;                                // destroyed with the holder, exactly once
};

template <typename R, typename... A>
FuncWrapper<R(A...)>* FuncWrapper<R(A...)>::Create(Function function)
{
    void* storage = Pools().Alloc();
    return storage ? new (storage) FuncWrapper(function) : nullptr;
}

template <typename R, typename... A>
PoolShards& FuncWrapper<R(A...)>::Pools()
{
    static PoolShards pools("FuncWrapper", sizeof(FuncWrapper), kHolderElementsPerBlock, alignof(RefCounted));
    return pools;
}

template <typename Closure>
template <typename L>
LambdaWrapper<Closure>* LambdaWrapper<Closure>::Create(L&& lambda)
{
    void* storage = Pools().Alloc();
    return storage ? new (storage) LambdaWrapper(std::forward<L>(lambda)) : nullptr;
}

template <typename Closure>
PoolShards& LambdaWrapper<Closure>::Pools()
{
    static PoolShards pools("LambdaWrapper", sizeof(LambdaWrapper), kHolderElementsPerBlock, kHolderAlignment<Closure>);
    return pools;
}
