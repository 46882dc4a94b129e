#pragma once
// Sha512Stream: a SHA-512 sink (see core/digest/DigestStream.h), built without an
// inner stream and fed by writes; the random-generator seeders condense their
// entropy through it.
#include "core/digest/DigestStream.h"
#include "core/digest/Sha512.h"

class Sha512Stream : public DigestStream<Sha512> {
public:
    Sha512Stream() = default;
};
