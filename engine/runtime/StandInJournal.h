#pragma once
// StandInJournal: the runtime's parts whose own bodies come later (the
// renderer, the sound definitions, the console) note each
// call that reaches them here, so that tests see the order in which the
// runtime drives them. Nothing is kept until a sink is installed; a body
// that becomes real drops its note.
#include "core/containers/Delegate.h"

namespace StandInJournal {

using Sink = Delegate<void(const char* line)>;

void SetSink(const Sink& sink);                      // an empty sink stops the notes
// One line, formatted as printf does (at most 255 bytes kept); main thread
// and workers alike, so a sink that keeps lines locks.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace StandInJournal
