// The profiler view's frame build: the begin and end events of one frame
// paired into spans per thread, then laid out in rows by the view's mode
// (0: a row per label per thread, in order of first appearance; 1: a
// thread's spans packed into as few non-overlapping rows as needed; 2: as
// 0, "main" first, then by thread name, each name's rows by total time).
#include <algorithm>

#include "core/containers/Sort.h"
#include "core/text/StringView.h"
#include "engine/runtime/ProfilerView.h"

namespace {

const String kMainThread("main");
const String kUnnamedThread;

const String& ThreadOf(const ProfilerRecord& event)
{
    return event.threadName ? *event.threadName : kUnnamedThread;
}

// Strict: touching spans do not overlap. The row's spans are ordered and
// disjoint, so halving finds the first starting at or after the span; the
// ones before it that reach the span's start, and the ones after it up to
// the span's end, are the only candidates.
bool OverlapsRow(const ProfilerRow& row, const ProfilerSpan& span)
{
    const ProfilerSpan* spans = row.spans.items;
    int32_t low = int32_t(std::lower_bound(spans, spans + row.spans.count, span.start,
                                           [](const ProfilerSpan& a, uint64_t start) { return a.start < start; }) -
                          spans);
    while (low > 0 && spans[low - 1].end >= span.start)
        --low;
    for (int32_t i = low; i < row.spans.count && spans[i].start <= span.end; ++i)
        if (spans[i].end > span.start && spans[i].start < span.end)
            return true;
    return false;
}

// Self time: the span's duration less that of the spans nested directly in
// it. Spans come in begin order, so a stack of the enclosing ones finds
// each span's parent in one pass.
void GiveSelfTimes(Array<ProfilerSpan>& spans, Array<int32_t>& enclosing)
{
    enclosing.Clear();
    for (int32_t i = 0; i < spans.count; ++i) {
        ProfilerSpan& span = spans[i];
        span.self = span.end - span.start;
        while (!enclosing.IsEmpty() && !(span.start < spans[enclosing.Last()].end))
            enclosing.SetCount(enclosing.count - 1);
        if (!enclosing.IsEmpty()) {
            ProfilerSpan& parent = spans[enclosing.Last()];
            const uint64_t duration = span.end - span.start;
            parent.self = parent.self > duration ? parent.self - duration : 0;
        }
        enclosing.Add(i);
    }
}

}  // namespace

void ProfilerView::SetProfilerData(const RingQueue<uint64_t>* frameStamps, const RingQueue<ProfilerRecord>* eventRing,
                                   uint64_t frequency)
{
    ProfileScope scope("Profiler::SetProfilerData");
    if (paused)
        return;
    frames = frameStamps;
    events = eventRing;
    ticksPerSecond = frequency;
    if (HasFrames()) {
        selectedFrame = frames->Count() - 2;
        BuildFrame(selectedFrame, selectedFrame + 1);
    } else {
        rows.Clear();
        selectedFrame = 0;
    }
}

void ProfilerView::SetViewMode(int32_t newMode)
{
    mode = newMode;
    RebuildSelected();
}

void ProfilerView::ShiftSelection(int32_t framesDropped)
{
    selectedFrame = selectedFrame > framesDropped ? selectedFrame - framesDropped : 0;
}

void ProfilerView::RebuildSelected()
{
    if (HasFrames())
        BuildFrame(selectedFrame, selectedFrame + 1);
}

void ProfilerView::BuildFrame(int32_t first, int32_t last)
{
    ProfileScope scope("Profiler::BuildFrame");
    // The build's own scopes (the heap's among them) stay out of the rings.
    Profiler::Suspend();
    rows.Clear();
    openScopes.Clear();
    threadSpans.Clear();
    if (frames && events && first >= 0 && first < last && last < frames->Count()) {
        const uint64_t start = frames->At(first);
        const uint64_t end = frames->At(last);
        ScanEvents(start, end, first >= 1 ? frames->At(first - 1) : start);
        CloseMainScopes(start, end);
        Array<int32_t> enclosing;
        for (auto& thread : threadSpans) {
            Array<ProfilerSpan>& spans = thread.value;
            QuickSort(spans.items, 0, spans.count - 1,
                      [](const ProfilerSpan& a, const ProfilerSpan& b) { return a.beginIndex < b.beginIndex; });
            GiveSelfTimes(spans, enclosing);
        }
        for (const auto& thread : threadSpans)
            PlaceSpans(thread.key, thread.value);
        if (mode == 2)
            SortRows();
    }
    Profiler::Resume();
}

// From the newest event back to the first one before the previous stamp,
// so the scopes open at the frame's start find their begins; then forward,
// pairing each end with its thread's innermost open scope. Only spans that
// begin inside the frame are kept.
void ProfilerView::ScanEvents(uint64_t start, uint64_t end, uint64_t before)
{
    int32_t index = events->Count() - 1;
    while (index > 0 && events->At(index).ticks >= before)
        --index;
    for (index = std::max(index, 0); index < events->Count(); ++index) {
        const ProfilerRecord& event = events->At(index);
        if (event.ticks > end)
            continue;
        auto stack = openScopes.FindOrAdd(ThreadOf(event));
        if (!stack)
            continue;
        Array<OpenScope>& scopes = stack.Value();
        if (event.label) {
            scopes.Add(OpenScope{event.ticks, event.label, index});
            continue;
        }
        if (scopes.IsEmpty())
            continue;                                // an end without its begin in the window
        const OpenScope open = scopes.Last();
        scopes.SetCount(scopes.count - 1);
        if (open.start > start)
            if (auto spans = threadSpans.FindOrAdd(stack.Key()))
                spans.Value().Add(ProfilerSpan{open.start, event.ticks, 0, open.label, open.beginIndex});
    }
}

// The main loop's frame-level scopes end in the next frame; they are shown
// ending at the frame's end.
void ProfilerView::CloseMainScopes(uint64_t start, uint64_t end)
{
    const Array<OpenScope>* scopes = openScopes.FindValue(kMainThread);
    if (!scopes)
        return;
    for (const OpenScope& open : *scopes)
        if (open.start > start)
            if (auto spans = threadSpans.FindOrAdd(kMainThread))
                spans.Value().Add(ProfilerSpan{open.start, end, 0, open.label, open.beginIndex});
}

// A thread's rows are contiguous: the rows before firstOfThread belong to
// threads placed earlier.
void ProfilerView::PlaceSpans(const String& thread, const Array<ProfilerSpan>& spans)
{
    const int32_t firstOfThread = rows.count;
    labelRows.Clear();
    for (const ProfilerSpan& span : spans) {
        if (span.end == span.start)
            continue;
        int32_t target = -1;
        if (mode == 1) {
            for (int32_t r = firstOfThread; r < rows.count && target < 0; ++r)
                if (!OverlapsRow(rows[r], span))
                    target = r;
        } else {
            const int32_t* mapped = labelRows.FindValue(StringView(span.label));
            if (mapped && !OverlapsRow(rows[*mapped], span))
                target = *mapped;
        }
        if (target >= 0) {
            rows[target].spans.Add(span);
            continue;
        }
        ProfilerRow& row = rows[rows.Add(ProfilerRow{})];
        row.name = thread;
        row.spans.Add(span);
        if (mode != 1)
            if (auto entry = labelRows.FindOrAdd(String(span.label)))
                entry.Value() = rows.count - 1;
    }
}

void ProfilerView::SortRows()
{
    for (ProfilerRow& row : rows) {
        uint64_t total = 0;
        for (const ProfilerSpan& span : row.spans)
            total += span.end - span.start;
        row.value = -double(total);
    }
    QuickSort(rows.items, 0, rows.count - 1, [](const ProfilerRow& a, const ProfilerRow& b) {
        const bool aMain = a.name == kMainThread, bMain = b.name == kMainThread;
        if (aMain != bMain)
            return aMain;
        const int32_t order = a.name.Compare(b.name);
        return order != 0 ? order < 0 : a.value < b.value;
    });
}
