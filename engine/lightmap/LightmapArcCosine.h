#pragma once
// LightmapArcCosine: the C library's float arc cosine, bit for bit, mostly
// without calling it. On 32-bit x86 that acosf is the x87 arc tangent of
// sqrt(1 - x²) over x, rounded to float, which an emulated x86 makes very
// slow (the corner angles of normal smoothing take three per triangle).
//
// A double evaluation, within 2.3e-16 of the arc cosine (relative), gives
// the same float whenever every value within 2^-40 of it (relative) rounds
// to one float: both evaluations are far closer to the arc cosine than
// that. The rest, about one float in 200,000, is left to acosf. Checked
// against the x87 sequence for every float in [-1, 1].

// The arc cosine of a cosine within [-1, 1].
float LightmapArcCosine(float cosine);
