// The stages whose work is not built yet run on nothing: the driver calls
// each of them in its place so that the bake's order and checks hold now.
#include "engine/lightmap/Lightmapper.h"

void Lightmapper::InjectStaticModels() {}
