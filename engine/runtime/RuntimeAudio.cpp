// The audio effects of the running game: the reverbs and the underwater
// filter come with the sound and reverb definitions; until then nothing is
// set up and the water mix stays where it is.
#include "engine/runtime/Runtime.h"

void Runtime::InitAuxEffects() {}

void Runtime::SmoothWaterMix(float) {}
