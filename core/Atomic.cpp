/*
 * Defines SpinPause with an empty body, so a call returns at once.
 */
#include "core/Atomic.h"

void SpinPause()
{
}
