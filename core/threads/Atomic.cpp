/*
 * Gives spin-wait loops an out-of-line call that returns at once.
 */
#include "core/threads/Atomic.h"

void SpinPause()
{
}
