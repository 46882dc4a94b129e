#pragma once
// FormatScriptArgs: the run-time printf of the script language, for the
// natives declared __format (printf, sprintf, format). Their frame:
//
//   slot 0       the format String
//   slot 1       the number of arguments passed for the ellipsis
//   slot 2 on    the arguments in order, each a DataType pointer (its tag)
//                followed by its value: (size + 3) / 4 slots, at least one
//   after them   the native's result slot, if it has one
//
// A conversion is "%", any run of 0-9 + - . (flags, width and precision,
// kept verbatim and cut to 1024 characters), an optional "l", then the
// conversion character:
//
//   d i u x X   bool .. uint; with l long, ulong    C's d, u, x (X prints
//                                                   lower-case digits too)
//   c           as d                                the low 16 bits as one
//                                                   UTF-16 unit in UTF-8
//                                                   (0: nothing); spec ignored
//   f g         float; with l double                C's g with the spec;
//                                                   without one a float is
//                                                   first rounded to six
//                                                   decimals, and both print
//                                                   with %.16g
//   s           string          n  name             C's s with the spec
//   p           strong reference, raw pointer, null the class name and a
//               blank (none for an object whose script vtable is null),
//               the address as 8 upper-case hex digits under the spec, then
//               "#strong/weak"; null prints only the 8 zeros
//   t           anything                            the type's own printer
//   %%          a percent sign; any other conversion character is copied
//               verbatim with its spec and takes no argument
//
// Outside conversions a carriage return becomes a line feed (a CR LF pair
// one line feed) and bytes above 127 become "?" each. A "%" at the very
// end is written as it stands.
//
// An argument whose kind does not suit its conversion stops the text with
// "#err_type#". So do arguments that run out: the count in slot 1 bounds
// every read, so a format built from data never reads tags or values past
// the arguments passed.
#include <cstdint>

#include "core/text/String.h"

class VmStack;

struct ScriptFormatResult {
    String text;
    // The first slot after the last argument consumed (2 when none was);
    // at a type mismatch, the offending argument's value slot.
    int32_t nextSlot;
    // The slot after the last argument passed, found from the count and the
    // tags: where a formatting native stores its result, whatever the
    // format consumed.
    int32_t resultSlot;
};

ScriptFormatResult FormatScriptArgs(VmStack* stack);
