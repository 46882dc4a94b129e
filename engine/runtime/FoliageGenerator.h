#pragma once
// FoliageGenerator: the precomputed sample pattern ("Foliage/samples.bin")
// from which plant positions inside a triangle are drawn. Set up once by the
// map renderer, then only read.
//
// Until the generator's own body comes, nothing is loaded: InitPrecomputed
// answers false and the map renderer goes on without samples.
class FoliageGenerator {
public:
    bool InitPrecomputed();                          // false: no samples, every query finds nothing
};
