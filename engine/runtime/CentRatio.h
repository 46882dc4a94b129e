#pragma once
// The pitch ratio of one cent, 2^(1/1200) with the exponent taken as the
// float nearest 1/1200 widened to double, computed in double at static
// initialisation and kept as a float: the step of the sound definitions'
// random pitch.
extern const float kOneCentRatio;
