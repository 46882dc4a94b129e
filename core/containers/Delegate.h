#pragma once
// Delegate<R(A...)>: the one callable type of the engine. It calls its code on
// its target; fields {code, target, holder}, the same layout for every
// signature. Three states:
//
//   state    code                       target            holder
//   empty    the shared do-nothing      the delegate      null
//            body of the signature      itself
//   bound    a member function of       the object        the delegate itself
//            the object's class         (not owned)
//   owning   FuncWrapper::Call or the   the holder        a FuncWrapper or LambdaWrapper,
//            lambda body                                  one strong reference per copy
//
// Calling an empty delegate calls its do-nothing body, which returns R() (0,
// false, 0.0, null): call sites make no test for emptiness. Copying shares
// the holder and re-points a target that pointed into the source, so an
// empty copy targets itself and two empty delegates never compare equal.
// Delegates are not synchronised; copies on different threads may share a
// holder (its count is atomic).
//
// The code is an invoker function plus the bits of the member-function
// pointer it calls, kept in room for the widest member-pointer form
// (function, this adjustment, virtual-base offset and index), so a
// delegate takes 24 bytes on i386 whatever it calls.
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/containers/DelegateHolders.h"

template <typename Signature>
class Delegate;

template <typename R, typename... A>
class Delegate<R(A...)> {
public:
    Delegate() = default;                            // empty
    Delegate(const Delegate& source) { *this = source; }
    Delegate& operator=(const Delegate& source);
    // A move takes the source's holder without touching its count and leaves
    // the source empty.
    Delegate(Delegate&& source) noexcept { TakeFrom(source); }
    Delegate& operator=(Delegate&& source) noexcept;
    ~Delegate() { ReleaseHolder(); }

    static void ConstructEmpty(Delegate* first, size_t n);  // n empty delegates in raw storage

    template <typename L>
    static Delegate FromLambda(L&& lambda);
    static Delegate FromFunction(R (*function)(A...));
    template <typename T, typename C>
    static Delegate FromMethod(T* object, R (C::*method)(A...));

    void Reset();                                    // releases the holder; empty again
    // The binds below build the new state before releasing the old holder;
    // when no holder can be allocated they leave the delegate empty and
    // return false.
    bool BindFunction(R (*function)(A...));
    template <typename L>
    bool BindLambda(L&& lambda);
    template <typename T, typename C>
    void BindMethod(T* object, R (C::*method)(A...));        // object not owned
    template <typename T, typename C>
    void BindMethod(T* object, R (C::*method)(A...) const);

    R Invoke(A... args) const { return invoke_(*this, std::forward<A>(args)...); }

    // Same target and same code; the holder is not compared.
    bool operator==(const Delegate& other) const;

    bool IsEmpty() const { return holder_ == nullptr; }
    const void* Target() const { return target_; }
    RefCounted* OwnedHolder() const;                 // the shared holder, null unless owning

private:
    using Invoker = R (*)(const Delegate& self, A... args);
    static constexpr size_t kMethodRoom = 3 * sizeof(void*);

    static R DoNothing(const Delegate&, A...);
    template <typename C, typename Method>
    static R CallMethod(const Delegate& self, A... args);
    static R CallFunction(const Delegate& self, A... args);
    template <typename Closure>
    static R CallLambda(const Delegate& self, A... args);

    bool BindHolder(RefCounted* holder, Invoker invoker);
    template <typename C, typename Method>
    void StoreMethod(C* object, Method method);
    bool Owns() const { return holder_ != nullptr && holder_ != this; }
    void ReleaseHolder();
    void TakeFrom(Delegate& source);                 // this holds nothing on entry

    Invoker invoke_ = &DoNothing;                    // code: the invoker ...
    alignas(void*) unsigned char method_[kMethodRoom] = {};  // ... and the member pointer it calls
    void* target_ = this;
    void* holder_ = nullptr;
};

static_assert(sizeof(void*) != 4 || sizeof(Delegate<void()>) == 24, "code (16 bytes), target, holder");
static_assert(sizeof(void*) != 4 || sizeof(Delegate<int(int, float, void*)>) == 24);

template <typename R, typename... A>
Delegate<R(A...)>& Delegate<R(A...)>::operator=(const Delegate& source)
{
    if (&source == this)
        return *this;
    ReleaseHolder();
    invoke_ = source.invoke_;
    std::memcpy(method_, source.method_, kMethodRoom);
    holder_ = source.holder_ ? this : nullptr;
    if (source.Owns())
        holder_ = static_cast<RefCounted*>(source.holder_)->AddRef();
    target_ = source.target_;
    if (source.target_ == &source)
        target_ = this;
    else if (source.target_ == source.holder_)
        target_ = holder_;
    return *this;
}

template <typename R, typename... A>
Delegate<R(A...)>& Delegate<R(A...)>::operator=(Delegate&& source) noexcept
{
    if (&source != this) {
        ReleaseHolder();
        TakeFrom(source);
    }
    return *this;
}

template <typename R, typename... A>
void Delegate<R(A...)>::TakeFrom(Delegate& source)
{
    invoke_ = source.invoke_;
    std::memcpy(method_, source.method_, kMethodRoom);
    const bool owned = source.Owns();
    holder_ = owned ? source.holder_ : (source.holder_ ? this : nullptr);
    // An owning delegate targets its holder, which moves along unchanged.
    target_ = source.target_ == &source ? static_cast<void*>(this) : source.target_;
    source.invoke_ = &DoNothing;
    std::memset(source.method_, 0, kMethodRoom);
    source.target_ = &source;
    source.holder_ = nullptr;
}

template <typename R, typename... A>
void Delegate<R(A...)>::ConstructEmpty(Delegate* first, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        new (first + i) Delegate();
}

template <typename R, typename... A>
template <typename L>
Delegate<R(A...)> Delegate<R(A...)>::FromLambda(L&& lambda)
{
    Delegate delegate;
    delegate.BindLambda(std::forward<L>(lambda));
    return delegate;
}

template <typename R, typename... A>
Delegate<R(A...)> Delegate<R(A...)>::FromFunction(R (*function)(A...))
{
    Delegate delegate;
    delegate.BindFunction(function);
    return delegate;
}

template <typename R, typename... A>
template <typename T, typename C>
Delegate<R(A...)> Delegate<R(A...)>::FromMethod(T* object, R (C::*method)(A...))
{
    Delegate delegate;
    delegate.BindMethod(object, method);
    return delegate;
}

template <typename R, typename... A>
void Delegate<R(A...)>::Reset()
{
    ReleaseHolder();
    invoke_ = &DoNothing;
    std::memset(method_, 0, kMethodRoom);
    target_ = this;
}

template <typename R, typename... A>
bool Delegate<R(A...)>::BindFunction(R (*function)(A...))
{
    return BindHolder(FuncWrapper<R(A...)>::Create(function), &CallFunction);
}

template <typename R, typename... A>
template <typename L>
bool Delegate<R(A...)>::BindLambda(L&& lambda)
{
    static_assert(std::is_invocable_r_v<R, std::decay_t<L>&, A...>, "the lambda must take the delegate's arguments");
    using Closure = std::decay_t<L>;
    return BindHolder(LambdaWrapper<Closure>::Create(std::forward<L>(lambda)), &CallLambda<Closure>);
}

template <typename R, typename... A>
template <typename T, typename C>
void Delegate<R(A...)>::BindMethod(T* object, R (C::*method)(A...))
{
    StoreMethod<C>(object, method);
}

template <typename R, typename... A>
template <typename T, typename C>
void Delegate<R(A...)>::BindMethod(T* object, R (C::*method)(A...) const)
{
    StoreMethod<const C>(object, method);
}

template <typename R, typename... A>
bool Delegate<R(A...)>::operator==(const Delegate& other) const
{
    return target_ == other.target_ && invoke_ == other.invoke_ && std::memcmp(method_, other.method_, kMethodRoom) == 0;
}

template <typename R, typename... A>
RefCounted* Delegate<R(A...)>::OwnedHolder() const
{
    return Owns() ? static_cast<RefCounted*>(holder_) : nullptr;
}

template <typename R, typename... A>
R Delegate<R(A...)>::DoNothing(const Delegate&, A...)
{
    if constexpr (!std::is_void_v<R>)
        return R();
}

template <typename R, typename... A>
template <typename C, typename Method>
R Delegate<R(A...)>::CallMethod(const Delegate& self, A... args)
{
    Method method;
    std::memcpy(&method, self.method_, sizeof(method));
    return (static_cast<C*>(self.target_)->*method)(std::forward<A>(args)...);
}

template <typename R, typename... A>
R Delegate<R(A...)>::CallFunction(const Delegate& self, A... args)
{
    return static_cast<FuncWrapper<R(A...)>*>(self.target_)->Call(std::forward<A>(args)...);
}

template <typename R, typename... A>
template <typename Closure>
R Delegate<R(A...)>::CallLambda(const Delegate& self, A... args)
{
    return static_cast<LambdaWrapper<Closure>*>(self.target_)->template Call<R, A...>(std::forward<A>(args)...);
}

// The holder is the target too: its code takes it as the object.
template <typename R, typename... A>
bool Delegate<R(A...)>::BindHolder(RefCounted* holder, Invoker invoker)
{
    if (!holder) {
        Reset();
        return false;
    }
    Delegate bound;
    bound.invoke_ = invoker;
    bound.target_ = holder;
    bound.holder_ = holder->AddFirstRef();        // created just now, seen by no other thread
    *this = std::move(bound);
    return true;
}

template <typename R, typename... A>
template <typename C, typename Method>
void Delegate<R(A...)>::StoreMethod(C* object, Method method)
{
    static_assert(sizeof(Method) <= kMethodRoom);
    ReleaseHolder();
    invoke_ = &CallMethod<C, Method>;
    std::memset(method_, 0, kMethodRoom);
    std::memcpy(method_, &method, sizeof(method));
    target_ = const_cast<std::remove_const_t<C>*>(object);
    holder_ = this;
}

template <typename R, typename... A>
void Delegate<R(A...)>::ReleaseHolder()
{
    // Holders are reachable only through delegates, so a sole owner may skip
    // the locked decrement.
    if (Owns())
        static_cast<RefCounted*>(holder_)->ReleaseOwned();
    holder_ = nullptr;
}
