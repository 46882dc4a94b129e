#pragma once
// HrtfSet: head-related impulse responses, one pair (left ear, right ear) per
// measured direction, an index by elevation and azimuth, the lookup of the
// pair nearest to a direction, and the file form "HRIR/hrir_%d.dat".
//
// Angles in whole degrees: elevation -90 (below) .. 90 (above); azimuth 0
// (ahead) .. 180 (behind), measured towards the right ear; a direction on the
// left (negative azimuth) uses the mirrored entry with the ears exchanged.
//
// File form, little-endian, no header:
//   u32 N; N x HrirEntry (32 bytes each); u32 M; M x int16 samples.
// Reading trusts nothing: the counts must fit the stream (or it is read in
// pieces, so a false count ends at the end of the stream, never in a huge
// allocation), and every entry's responses must lie inside the M samples with
// at most kMaxTaps taps. A failed read leaves the set as it was.
//
// Not synchronised: the facade reads a set into place and looks it up from
// one game thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

class Stream;

// One measured direction: eight 32-bit fields, in memory as in the file.
struct HrirEntry {
    int32_t elevation = 0;                       // degrees
    int32_t azimuth = 0;                         // degrees, 0..180
    int32_t reserved[2] = {0, 0};                // always 0
    int32_t leftOffset = 0;                      // first sample of each response in the set's samples
    int32_t rightOffset = 0;
    int32_t leftLength = 0;                      // taps
    int32_t rightLength = 0;

    bool Write(Stream& stream) const;            // the eight fields; false on a short write
};
static_assert(sizeof(HrirEntry) == 32, "eight 32-bit fields, the file's record");

// The azimuths measured at one elevation, sorted (duplicates kept), and the
// first entry of each, in the same order.
struct HrtfElevationGroup {
    Array<int32_t> azimuths;
    Array<HrirEntry> entries;
};

class HrtfSet {
public:
    static constexpr int32_t kMaxTaps = 1024;    // per ear; the folder builder decodes no more
    static constexpr float kSampleScale = 1.0f / 32768.0f;

    // Every "*.wav" in folder (a path ending in '/'), in name order, named
    // like "e<elevation>a<azimuth>.wav": one character, an integer, one
    // character, a decimal number (rounded), the rest ignored. Up to kMaxTaps
    // stereo frames of each become its pair. False for an empty folder, a
    // file that is no sound ("cannot load %s" is logged) or a name that does
    // not parse (silently); the set then holds what was built so far, with
    // its index.
    bool BuildFromFolder(const String& folder);
    bool Read(Stream& stream);
    bool Write(Stream& stream) const;            // built in memory, then copied whole
    // The pair nearest to the direction (angles rounded, the azimuth wrapped
    // into -180..180), as floats (sample / 32768). A set without entries
    // gives two empty responses.
    void Lookup(float elevation, float azimuth, Array<float>& left, Array<float>& right) const;
    void BuildIndex();

    bool IsEmpty() const { return entries_.IsEmpty(); }
    const Array<HrirEntry>& GetEntries() const { return entries_; }
    const Array<int16_t>& GetSamples() const { return samples_; }
    const Array<int32_t>& GetElevations() const { return elevations_; }
    const Array<HrtfElevationGroup>& GetGroups() const { return groups_; }

    // Index of the value nearest to v in sorted values (the lower on a tie),
    // -1 for an empty list.
    static int32_t FindNearest(const Array<int32_t>& values, int32_t v);

private:
    bool ReadFresh(Stream& stream);              // into this empty set; false at the first fault
    bool AddFolderFiles(const String& folder);   // BuildFromFolder without the index
    bool AddFile(const String& path);            // BuildFromFolder's step for one file
    bool EntriesFitSamples() const;

    Array<HrirEntry> entries_;                   // in file order
    Array<int16_t> samples_;                     // per entry its left response, then its right
    Array<int32_t> elevations_;                  // the index: distinct, ascending
    Array<HrtfElevationGroup> groups_;           // one per elevation, same order
};
