/*
 * Stores a pattern as one row-major block of cells and answers questions about its effects. The
 * row and channel counts must match the block, so the methods that resize it update them together.
 * FindNextPosition follows breaks and jumps without playing anything.
 */
#include "audio/module/ModuleData.h"

#include <algorithm>

bool Pattern::Create(int32_t rows, int32_t channels)
{
    rowCount = rows;
    channelCount = channels;
    cells.Clear();
    if (cells.Resize(int32_t(int64_t(rows) * channels)))
        return true;
    // With no rows left, the row loops below never touch the missing cells.
    rowCount = 0;
    return false;
}

bool Pattern::IsEmpty() const
{
    for (const PatternCell& cell : cells)
        if (!cell.IsEmpty())
            return false;
    return true;
}

bool Pattern::FirstRowSetsSpeed() const
{
    if (rowCount == 0)
        return false;
    const PatternCell* row = Row(0);
    for (int32_t c = 0; c < channelCount; ++c)
        if (row[c].effect == kModuleEffectSetSpeedTempo)
            return true;
    return false;
}

void Pattern::KeepChannels(int32_t channels)
{
    if (channels >= channelCount)
        return;
    // Rows are packed in place from the front, so no row is overwritten before it is read: going
    // from 8 channels to 4, row 1 moves from cell 8 to cell 4. The old width must hold until the
    // loop ends.
    for (int32_t r = 0; r < rowCount; ++r)
        std::copy_n(Row(r), channels, cells.items + int64_t(r) * channels);
    cells.SetCount(int32_t(int64_t(rowCount) * channels));
    channelCount = channels;
}

namespace {

// Largest row a pattern break names: BCD digits of up to 15 each.
constexpr int32_t kModuleMaxBreakRow = 15 * 10 + 15;

}  // namespace

// Scans from row to the first row with a break or jump. Returns the jump's order, or -1 if there
// is none, and puts the row to start at in row, or -1. A return of -1 with a row of 0 or more is a
// break alone. The cells looked at are added to examined, not assigned.
int32_t Pattern::FindNextPosition(int32_t order, int32_t& row, int64_t* examined) const
{
    // Start rows of this call, so a jump into the same order that keeps
    // changing its row cannot loop for ever.
    Array<uint8_t> started;
    if (!started.Resize(std::max(rowCount, kModuleMaxBreakRow + 1))) {
        row = -1;
        return -1;
    }
    int32_t start = std::max(row, 0);
    for (;;) {
        if (started[start]) {
            row = -1;
            return -1;
        }
        started[start] = 1;
        int32_t target = -1;
        int32_t next = -1;
        for (int32_t r = start; r < rowCount; ++r) {
            bool rowSet = false;
            const PatternCell* cells = Row(r);
            for (int32_t c = 0; c < channelCount; ++c) {
                if (cells[c].effect == kModuleEffectPatternBreak) {
                    next = (cells[c].parameter >> 4) * 10 + (cells[c].parameter & 15);
                    rowSet = true;
                } else if (cells[c].effect == kModuleEffectPositionJump) {
                    // A jump keeps the row of a break in an earlier channel and otherwise starts
                    // at row 0; a break in a later channel still replaces it.
                    next = std::max(next, 0);
                    target = cells[c].parameter;
                    rowSet = true;
                }
            }
            if (examined)
                *examined += channelCount;
            if (rowSet)
                break;
        }
        if (target == order && next != start) {
            start = next;
            continue;
        }
        row = next;
        return target;
    }
}
