/*
 * Fills the tables that tie code words to functions, lines, labels and jump tables, and answers
 * queries on them. Functions are sorted as they arrive, while lines, labels and switch ranges stay
 * in the order given, so adding those out of order makes the binary searches miss. Lookups by name
 * go through hash maps instead. Returned record pointers point into the arrays and hold only until
 * the tables change.
 */
#include "script/vm/VmProgramInfo.h"

#include <utility>

namespace {

// Index of the last element whose key is at or below index in an ascending
// array, -1 when every key is above it.
template <typename T, typename Key>
int32_t VmLastAtOrBelow(const Array<T>& sorted, int32_t index, Key key)
{
    // Keys before low are at or below index, keys from high on are above it. With keys 2, 10, 10,
    // 40 and index 10, low goes to 3 and the result is 2, the later of the equal keys.
    int32_t low = 0;
    int32_t high = sorted.count;
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (key(sorted[middle]) <= index)
            low = middle + 1;
        else
            high = middle;
    }
    return low - 1;
}

int32_t VmFunctionStartKey(const VmFunctionRecord& record) { return record.start; }
int32_t VmLineKey(const VmLineRecord& record) { return record.codeIndex; }
int32_t VmPlainKey(int32_t value) { return value; }

}  // namespace

void VmProgramInfo::AddFunction(const String& name, const String& typeText, int32_t start)
{
    if (functions.Add(VmFunctionRecord{name, typeText, start}) < 0)
        return;
    // The strict comparison keeps functions with equal starts in the order they were added.
    for (int32_t i = functions.count - 1; i > 0 && functions[i - 1].start > functions[i].start; --i)
        std::swap(functions[i - 1], functions[i]);
    // A name added twice keeps both records, but the map gives the latest start.
    if (auto entry = functionStarts.FindOrAdd(name))
        entry.Value() = start;
}

void VmProgramInfo::AddLine(int32_t codeIndex, int32_t line, const String& file)
{
    lines.Add(VmLineRecord{codeIndex, line, file});
}

void VmProgramInfo::AddSwitchTable(int32_t first, int32_t end)
{
    switchTables.Add(first);
    switchTables.Add(end);
}

// printValue stays set, so a refilled table prints values as before.
void VmProgramInfo::Clear()
{
    functions.Clear();
    functionStarts.Clear();
    lines.Clear();
    locals.Clear();
    labels.Clear();
    switchTables.Clear();
    classes.Clear();
    globals.Clear();
}

const VmFunctionRecord* VmProgramInfo::FunctionStartingAt(int32_t index) const
{
    const VmFunctionRecord* record = FunctionContaining(index);
    return record != nullptr && record->start == index ? record : nullptr;
}

const VmFunctionRecord* VmProgramInfo::FunctionContaining(int32_t index) const
{
    int32_t found = VmLastAtOrBelow(functions, index, VmFunctionStartKey);
    // Records hold no end, so an index past the last start still gives the last function.
    return found < 0 ? nullptr : &functions[found];
}

int32_t VmProgramInfo::FindFunction(const HashedName& name) const
{
    int32_t entry = functionStarts.FindIndex(name);
    return entry < 0 ? -1 : functionStarts.EntryAt(entry).value;
}

const VmLineRecord* VmProgramInfo::LineAt(int32_t index) const
{
    // Without this test the fallback to record 0 would read an empty array.
    if (lines.IsEmpty())
        return nullptr;
    int32_t found = VmLastAtOrBelow(lines, index, VmLineKey);
    return &lines[found < 0 ? 0 : found];
}

const VmLineRecord* VmProgramInfo::LineStartingAt(int32_t index) const
{
    int32_t found = VmLastAtOrBelow(lines, index, VmLineKey);
    return found >= 0 && lines[found].codeIndex == index ? &lines[found] : nullptr;
}

bool VmProgramInfo::IsLabel(int32_t index) const
{
    int32_t found = VmLastAtOrBelow(labels, index, VmPlainKey);
    return found >= 0 && labels[found] == index;
}

// The ranges are ascending pairs: the last pair whose first word is at or
// below index is the only one that can hold it.
bool VmProgramInfo::IsDataWord(int32_t index) const
{
    // Counts in pairs, not words. With {10, 14} and {30, 33}, index 13 ends with low 1 and 13 < 14
    // holds; index 14 fails, as the end is exclusive.
    int32_t low = 0;
    int32_t high = switchTables.count / 2;
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (switchTables[2 * middle] <= index)
            low = middle + 1;
        else
            high = middle;
    }
    return low > 0 && index < switchTables[2 * (low - 1) + 1];
}

const DataType* VmProgramInfo::FindClass(StringView name) const
{
    int32_t entry = classes.FindIndex(name);
    return entry < 0 ? nullptr : classes.EntryAt(entry).value;
}

int32_t VmProgramInfo::FindGlobal(StringView name) const
{
    int32_t entry = globals.FindIndex(name);
    return entry < 0 ? -1 : globals.EntryAt(entry).value;
}
