#pragma once
// How containers treat their elements. Every element type is of one of three
// kinds, read off the type itself:
//
//   Plain      trivially constructible, copyable and destructible records
//              (integers, floats, indices, geometry values, packed vertices):
//              never constructed or destroyed; storage changes and copies move
//              bytes; new slots are zero when a container is asked to
//              initialise them.
//   Defaulted  records whose constructor sets default field values but that
//              own nothing (trivially copyable and destructible): constructed
//              when they come into existence, otherwise copied as bytes.
//   Owning     everything else (strings, delegates, references, records that
//              embed arrays): constructed, moved by move construction or
//              assignment, destroyed; never byte-copied.
//
// A type that is classified wrongly by these rules may specialise
// kElementKind<T>.
#include <type_traits>

enum class ElementKind { Plain, Defaulted, Owning };

template <typename T>
inline constexpr ElementKind kElementKind =
    !(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>) ? ElementKind::Owning
    : std::is_trivially_default_constructible_v<T>                             ? ElementKind::Plain
                                                                              : ElementKind::Defaulted;

// Elements whose storage may be moved, copied or dropped as raw bytes.
template <typename T>
inline constexpr bool kIsByteMovable = kElementKind<T> != ElementKind::Owning;
