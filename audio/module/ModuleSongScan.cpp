#include "audio/module/ModuleData.h"

#include <algorithm>

#include "core/containers/BitSet.h"

namespace {

constexpr uint16_t kModuleOrderSkip = 254;
constexpr uint16_t kModuleOrderEnd = 255;
// Cells the sub-song search may examine: a crafted order list of 65535
// entries whose paths all share one long tail, or patterns that jump back
// into themselves row after row, would otherwise cost billions. Real songs
// need a few million at most; past the budget the search keeps what it found.
constexpr int64_t kModuleScanBudget = int64_t(1) << 26;

}  // namespace

bool ModuleData::ScanSong(BitSet& visited, int32_t start, bool stopAtMarkers, bool requireSpeedCommand) const
{
    int64_t budget = kModuleScanBudget;
    int32_t firstPatternOrder = 0;
    return ScanSongWithin(visited, start, stopAtMarkers, requireSpeedCommand, budget, firstPatternOrder);
}

bool ModuleData::ScanSongWithin(BitSet& visited, int32_t start, bool stopAtMarkers, bool requireSpeedCommand,
                                int64_t& budget, int32_t& firstPatternOrder) const
{
    const int32_t end = std::min(songLength, std::min(orders.count, visited.BitCount()));
    bool metPattern = false;
    bool firstHadContent = false;
    int32_t order = start;
    int32_t row = 0;
    firstPatternOrder = start;
    while (order >= 0 && order < end && budget > 0) {
        if (visited.Test(order))
            break;
        visited.Set(order);
        int32_t number = orders[order];
        if (stopAtMarkers && number == kModuleOrderEnd)
            break;
        if (stopAtMarkers && number == kModuleOrderSkip) {
            ++order;
            firstPatternOrder = metPattern ? firstPatternOrder : order;
            continue;
        }
        if (number >= patterns.count)
            number = emptyPattern;
        const Pattern* pattern = number >= 0 && number < patterns.count ? &patterns[number] : nullptr;
        budget -= pattern ? pattern->cells.count + 1 : 1;
        const bool hasContent = pattern && !pattern->IsEmpty();
        if (!metPattern) {
            metPattern = true;
            firstHadContent = hasContent;
            firstPatternOrder = order;
        }
        if (!hasContent) {
            ++order;
            row = 0;
            continue;
        }
        if (requireSpeedCommand && !pattern->FirstRowSetsSpeed())
            return false;
        int64_t examined = 0;
        const int32_t next = pattern->FindNextPosition(order, row, &examined);
        budget -= examined;
        order = next >= 0 ? next : order + 1;
        row = row < 0 ? 0 : row;
    }
    return firstHadContent;
}

void ModuleData::FindSubsongs()
{
    subsongs.Clear();
    // The markers are S3M's (the player treats them so for that format only).
    const bool stopAtMarkers = format == kModuleFormatS3m || playbackMode == kModuleModeS3m;
    BitSet reached;
    BitSet scan;
    if (!reached.Resize(orders.count) || !scan.Resize(orders.count))
        return;
    int64_t budget = kModuleScanBudget;
    int32_t firstPatternOrder = 0;
    ScanSongWithin(reached, 0, stopAtMarkers, false, budget, firstPatternOrder);
    subsongs.Add({0, 0});
    const int32_t end = std::min(songLength, orders.count);
    for (int32_t i = 1; i < end && budget > 0; ++i) {
        if (reached.Test(i))
            continue;
        scan.ClearAll();
        if (ScanSongWithin(scan, i, stopAtMarkers, false, budget, firstPatternOrder)) {
            subsongs.Add({subsongs.count, i});
            reached.Or(scan);
        } else if (firstPatternOrder > i) {
            // Every order before the first pattern met was a skip marker: a
            // scan from any of them meets the same first pattern and fails too.
            i = firstPatternOrder - 1;
        }
    }
}
