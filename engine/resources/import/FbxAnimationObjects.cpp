// Animation curves, curve nodes, layers and stacks: their data, links and
// evaluation.
#include <algorithm>

#include "core/containers/HashSet.h"
#include "core/containers/Sort.h"
#include "core/containers/TempArray.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxObject.h"

namespace {

// Gives null both when the child is absent and when it has no properties, so callers test one
// pointer.
const FbxProperty* FindFbxCurveValues(const FbxNode* node, const char* name)
{
    const FbxNode* record = node->FindChild(name, false);
    return record && record->properties.count > 0 ? &record->properties[0] : nullptr;
}

// Equal neighbours pass, as do arrays of zero or one time.
bool FbxTimesAscend(const Array<double>& times)
{
    for (int32_t i = 1; i < times.count; ++i)
        if (times[i] < times[i - 1])
            return false;
    return true;
}

}  // namespace

// Without both key arrays the curve stays without keys, and Evaluate then returns defaultValue at
// any time.
FbxAnimationCurve::FbxAnimationCurve(FbxReader* reader_, const FbxNode* node_) : FbxObject(reader_, node_)
{
    if (const FbxProperty* value = FindFbxCurveValues(node, "Default"))
        defaultValue = value->ToFloat(0);
    const FbxProperty* times = FindFbxCurveValues(node, "KeyTime");
    const FbxProperty* values = FindFbxCurveValues(node, "KeyValueFloat");
    if (!times || !values)
        return;
    const int32_t timeCount = times->ElementCount();
    const int32_t valueCount = values->ElementCount();
    // The shorter array decides: 5 times and 3 values make 3 keys.
    const int32_t keys = timeCount < valueCount ? timeCount : valueCount;
    // Both arrays are emptied when either allocation fails, because Evaluate takes its bounds from
    // keyTimes alone and indexes keyValues with them.
    if (!keyTimes.SetCount(keys) || !keyValues.SetCount(keys)) {
        keyTimes.Clear();
        keyValues.Clear();
        return;
    }
    TempArray<int64_t> ticks;
    if (!ticks.SetCount(keys)) {
        keyTimes.Clear();
        keyValues.Clear();
        return;
    }
    times->ToInt64s(ticks.items, keys);
    // Integer ticks become seconds. Equal ticks give identical doubles, which lets CollectKeyTimes
    // merge them by exact comparison.
    for (int32_t i = 0; i < keys; ++i)
        keyTimes[i] = double(ticks[i]) / kFbxTicksPerSecond;
    values->ToFloats(keyValues.items, keys);
    SortKeys();
}

// A stable sort on time: keys at equal times keep their file order. Files
// store their keys in order, which needs no permutation at all.
void FbxAnimationCurve::SortKeys()
{
    if (FbxTimesAscend(keyTimes))
        return;
    const int32_t n = keyTimes.count;
    Array<int32_t> order;
    Array<double> times;
    Array<float> values;
    if (!order.SetCount(n) || !times.SetCount(n) || !values.SetCount(n))
        return;
    // order receives source positions rather than sorted times: times 2, 0, 1 give order 1, 2, 0.
    // The loop below then moves times and values by the same order, so each pair stays together.
    ArgSort(order.items, n, keyTimes.items, [](double a, double b) { return a < b; });
    for (int32_t i = 0; i < n; ++i) {
        times[i] = keyTimes[order[i]];
        values[i] = keyValues[order[i]];
    }
    keyTimes.Swap(times);
    keyValues.Swap(values);
}

// Interpolates linearly between the two keys around time, and holds the first or last value
// outside the key range. The binary search relies on ascending key times.
float FbxAnimationCurve::Evaluate(double time) const
{
    const int32_t n = keyTimes.count;
    if (n == 0)
        return defaultValue;
    int32_t lo = 0, hi = n;                      // the first key whose time is not below time
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (keyTimes[mid] < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == n)
        return keyValues[n - 1];
    // Covers a time before the first key and one exactly on it.
    if (lo == 0)
        return keyValues[0];
    // With sorted keys t0 < time <= t1, so a time on a key gives f = 1 and that key's value. For
    // keys (0, 10) and (2, 20), time 0.5 gives f = 0.25 and 12.5.
    const double t0 = keyTimes[lo - 1], t1 = keyTimes[lo];
    const float y0 = keyValues[lo - 1], y1 = keyValues[lo];
    if (t0 == t1)
        return y1;
    const float f = float((time - t0) / (t1 - t0));
    return y0 + (y1 - y0) * f;
}

// Adds the curve to the curve nodes it links to and widens their time range. The first and last
// keys serve as the extremes because the constructor has already sorted them.
void FbxAnimationCurve::ResolveLinks()
{
    for (FbxObject* link : links) {
        FbxAnimationCurveNode* curveNode = FbxObjectAs<FbxAnimationCurveNode>(link);
        if (!curveNode)
            continue;
        if (keyTimes.count > 0) {
            curveNode->endTime = std::max(curveNode->endTime, keyTimes.Last());
            curveNode->startTime = std::min(curveNode->startTime, keyTimes[0]);
        }
        // A curve without keys is added too. Its place in the list matters, since the node's
        // Evaluate maps curve i to component i.
        curveNode->curves.Add(this);
    }
}

FbxAnimationCurveNode::FbxAnimationCurveNode(FbxReader* reader_, const FbxNode* node_) : FbxObject(reader_, node_)
{
    if (node->properties.count < 2)
        return;
    // Any text other than T, R or S gives ChannelNone.
    const FbxProperty& channelName = node->properties[1];
    channel = channelName.TextEquals("T")   ? ChannelTranslation
              : channelName.TextEquals("R") ? ChannelRotation
              : channelName.TextEquals("S") ? ChannelScaling
                                            : ChannelNone;
}

Geom::Vec3 FbxAnimationCurveNode::Evaluate(double time) const
{
    // Components without a curve keep the neutral value of the channel: a scaling node whose only
    // curve yields 2 returns (2, 1, 1).
    const float start = channel == ChannelScaling ? 1.0f : 0.0f;
    Geom::Vec3 out(start, start, start);
    for (int32_t i = 0; i < curves.count && i < 3; ++i)
        out[i] = curves[i]->Evaluate(time);
    return out;
}

// With several linked bones the last one stays, whereas each linked layer receives this node.
void FbxAnimationCurveNode::ResolveLinks()
{
    for (FbxObject* link : links) {
        if (FbxBone* linked = FbxObjectAs<FbxBone>(link))
            bone = linked;
        else if (FbxAnimationLayer* layer = FbxObjectAs<FbxAnimationLayer>(link))
            layer->curveNodes.Add(this);
    }
}

void FbxAnimationLayer::ResolveLinks()
{
    for (FbxObject* link : links)
        if (FbxAnimationStack* stack = FbxObjectAs<FbxAnimationStack>(link))
            stack->layers.Add(this);
}

// Returns the distinct key times of the layer's curves in ascending order, so a time shared by
// several curves appears once. out is replaced, and left empty if it cannot be sized.
void FbxAnimationLayer::CollectKeyTimes(Array<double>& out) const
{
    HashSet<double> seen;
    for (const FbxAnimationCurveNode* curveNode : curveNodes)
        for (const FbxAnimationCurve* curve : curveNode->curves)
            for (double time : curve->keyTimes)
                seen.Add(time);
    out.Clear();
    if (!out.SetCount(seen.Count()))
        return;
    for (int32_t i = 0; i < seen.Count(); ++i)
        out[i] = seen.KeyAt(i);
    QuickSort(out.items, 0, out.count - 1, [](double a, double b) { return a < b; });
}

FbxAnimationStack::FbxAnimationStack(FbxReader* reader_, const FbxNode* node_) : FbxObject(reader_, node_)
{
    if (node->properties.count > 1)
        name = node->properties[1].ToString(0);
}
