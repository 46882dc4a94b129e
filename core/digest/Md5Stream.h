#pragma once
// Md5Stream: MD5 over the bytes passing through to an inner stream (see
// core/digest/DigestStream.h); it fingerprints an archive's central directory.
#include "core/digest/DigestStream.h"
#include "core/digest/Md5.h"

class Md5Stream : public DigestStream<Md5> {
public:
    Md5Stream() = default;                               // a digest sink
    explicit Md5Stream(Stream* inner) : DigestStream<Md5>(inner) {}

    bool SetInner(Stream* inner) { return SetInnerStream(inner); }  // restarts the digest
    void SetState(const Md5& state) { ReplaceState(state); }        // replaces the running state
};
