/*
 * Filters image rows and picks the line to store for each. Init must succeed before the first
 * ChooseLine, because it makes the candidate lines and, for trials, the compressors. The adaptive
 * choice fills all candidates and then measures them by distinct triples or by trial compression.
 * Under trials rows must come in image order, as each winner becomes the stream the next row is
 * measured against.
 */
#include "image/png/PngFilterChoice.h"

#include <new>
#include <utility>

#include "image/png/PngFormat.h"
#include "image/png/PngRowFilters.h"

PngFilterChoice::PngFilterChoice(int32_t filter, bool trials, int32_t level, int32_t rowBytes, int32_t bpp)
    : filter_(filter), trials_(trials && filter < 0), level_(level), rowBytes_(rowBytes), lineBytes_(1 + rowBytes),
      bpp_(bpp)
{
}

PngFilterChoice::~PngFilterChoice()
{
    if (!compressors_)
        return;
    for (int32_t i = 0; i < kTrialCompressors; ++i)
        compressors_[i].Discard();
}

bool PngFilterChoice::Init()
{
    if (!lines_.SetCount(Png::kFilterTypeCount * lineBytes_))
        return false;
    // Filtering writes from the second byte on, so the type bytes set here last for every row.
    for (int32_t type = 0; type < Png::kFilterTypeCount; ++type)
        Line(type)[0] = uint8_t(type);
    if (!trials_)
        return true;
    compressors_.reset(new (std::nothrow) Deflate[kTrialCompressors]);
    if (!compressors_)
        return false;
    running_ = &compressors_[0];
    best_ = &compressors_[1];
    trial_ = &compressors_[2];
    finishing_ = &compressors_[3];
    // Only the running compressor is set up; the others get its state by assignment in
    // ChooseByTrials.
    running_->SetLevel(level_);
    return running_->SetOutput(&discard_);
}

const uint8_t* PngFilterChoice::ChooseLine(const uint8_t* raw, const uint8_t* previous)
{
    if (filter_ >= 0) {
        PngFilterRow(uint8_t(filter_), raw, previous, rowBytes_, bpp_, Line(filter_) + 1);
        return Line(filter_);
    }
    for (int32_t type = 0; type < Png::kFilterTypeCount; ++type)
        PngFilterRow(uint8_t(type), raw, previous, rowBytes_, bpp_, Line(type) + 1);
    const int32_t chosen = trials_ ? ChooseByTrials() : ChooseByTriples();
    return chosen < 0 ? nullptr : Line(chosen);
}

int32_t PngFilterChoice::CountDistinctTriples(const uint8_t* bytes, int32_t n, HashSet<uint32_t>& seen)
{
    seen.Clear();
    for (int32_t i = 0; i + 2 < n; ++i)
        seen.Add(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16);
    return seen.Count();
}

int32_t PngFilterChoice::ChooseByTriples()
{
    int32_t chosen = 0;
    int32_t fewest = INT32_MAX;
    for (int32_t type = 0; type < Png::kFilterTypeCount; ++type) {
        const int32_t count = CountDistinctTriples(Line(type) + 1, rowBytes_, triples_);
        // Strictly fewer, so counts of 9, 7, 7, 8 and 10 choose type 1.
        if (count < fewest) {
            fewest = count;
            chosen = type;
        }
    }
    return chosen;
}

int32_t PngFilterChoice::ChooseByTrials()
{
    int32_t chosen = -1;
    uint64_t smallest = 0;
    for (int32_t type = 0; type < Png::kFilterTypeCount; ++type) {
        *trial_ = *running_;
        if (!trial_->PushInput(Line(type), lineBytes_))
            return -1;
        *finishing_ = *trial_;
        // Finishing ends a stream, so it is done on a copy and trial_ stays open to carry on if it
        // wins.
        if (!finishing_->Finish())
            return -1;
        const uint64_t size = finishing_->BytesWritten();
        if (chosen < 0 || size < smallest) {
            chosen = type;
            smallest = size;
            // The old best becomes scratch that the next candidate overwrites.
            std::swap(best_, trial_);
        }
    }
    // Reached only when all five trials succeeded, so a failure leaves running_ as it was.
    std::swap(running_, best_);
    return chosen;
}
