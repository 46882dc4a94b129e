#pragma once
// Sha512Stream: a SHA-512 sink (see core/DigestStream.h), built without an
// inner stream and fed by writes; the random-generator seeders condense their
// entropy through it.
#include "core/DigestStream.h"
#include "core/Sha512.h"

class Sha512Stream : public DigestStream<Sha512> {
public:
    Sha512Stream() = default;
};
