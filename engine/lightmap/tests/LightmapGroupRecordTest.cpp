// The chart record of a static model's layout blob: a round trip, and a
// stream that refuses any one transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/CoreLogTest.h"
#include "engine/lightmap/LightmapGroup.h"

namespace {

// Passes transfers on to a memory stream until the failing one, which moves
// one byte short; counts every call.
class RefusingStream : public Stream {
public:
    // A failAt of -1 matches no call, since calls counts up from 0; the stream then refuses
    // nothing and serves as a plain counter. A failAt of 0 refuses the very first transfer.
    RefusingStream(MemoryStream& inner, int32_t failAt) : inner_(inner), failAt_(failAt) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // The refused read still returns true and shows its failure only in transferred, which is
        // one byte below size. A caller that looks at the return value alone would take the short
        // read for a full one.
        if (calls++ == failAt_)
            return inner_.Read(buffer, size - 1, transferred), true;
        return inner_.Read(buffer, size, transferred);
    }
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        // A refused write passes nothing to the inner stream and returns false, unlike the refused
        // read. The two ways of failing are thus both exercised. The increment comes before the
        // refusal, so the refused call is counted too.
        if (calls++ == failAt_) {
            transferred = 0;
            return false;
        }
        return inner_.Write(buffer, size, transferred);
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead | CapWrite; }
    int64_t Size() override { return inner_.Size(); }
    int64_t Tell() override { return inner_.Tell(); }

    // Reads and writes share this one counter, so a call's number equals its place in the record
    // only while the stream is used in one direction.
    int32_t calls = 0;

private:
    // Held by reference: the inner stream must outlive this one.
    MemoryStream& inner_;
    int32_t failAt_;
};

// The caller owns the chart and gives it up with Release. The numbers agree with each other: 5 x
// 10 = 50 texels, 50 runs of length 1, and two coverage words whose 64 bits are enough for them.
LightmapGroup* SampleChart()
{
    LightmapGroup* chart = new LightmapGroup();
    chart->random.s0 = 0x0123456789ABCDEFull;
    chart->random.s1 = 0xFEDCBA9876543210ull;
    for (int32_t t : {4, 7, 9})
        chart->triangles.Add(t);
    chart->width = 5;
    chart->height = 10;
    chart->texelCount = 50;
    for (int32_t t = 0; t < 50; ++t) {
        // Texels 0, 7, 14 and so on to 49 get -1, eight in all; the others cycle through 4, 5 and
        // 6. Texel 8, for example, gets 4 + 8 % 3 = 6.
        chart->runTriangles.Add(t % 7 == 0 ? -1 : 4 + (t % 3));
        chart->runLengths.Add(uint8_t(1));
    }
    chart->coverage.Add(0xDEADBEEFu);
    chart->coverage.Add(0x0003FFFFu);
    chart->chartKey = 2 | 8;
    chart->page = 1;
    chart->x = 3;
    chart->y = 6;
    chart->flags = 0x8;
    chart->texelSizeU = 0.25f;
    chart->texelSizeV = 0.5f;
    chart->samplesPerTexel = 1;
    chart->worldBounds = Geom::Box3(Geom::Vec3(-1, -2, -3), Geom::Vec3(1, 2, 3));
    chart->chartRect = Geom::Box2(Geom::Vec2(0.5f, 1.5f), Geom::Vec2(4.5f, 9.5f));
    chart->projection = Geom::Mat3(Geom::Vec3(0.25f, 0, 0), Geom::Vec3(0, 0.5f, 0), Geom::Vec3(-1, -2, 1));
    chart->rotated = true;
    // Values other than zero, so that layers zeroed by Read can be told from layers carried over.
    chart->layers[0].SetCount(50);
    chart->layers[0].Fill(Geom::Vec3(1, 2, 3));
    return chart;
}

template <typename T>
bool SameItems(const Array<T>& a, const Array<T>& b)
{
    // The counts are compared first because this form of std::equal takes b's length on trust and
    // would run past a shorter b.
    return a.count == b.count && std::equal(a.begin(), a.end(), b.begin());
}

std::vector<uint8_t> Written(const LightmapGroup& chart)
{
    // The bytes are copied out because the stream ends with this function. A failed Write is
    // reported but does not stop the caller, which then gets whatever was written.
    MemoryStream out;
    EXPECT_TRUE(chart.Write(out));
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

class LightmapGroupRecordTest : public CoreLogTest {};

TEST_F(LightmapGroupRecordTest, RoundTripKeepsTheLayoutAndZeroesTheLayers)
{
    LightmapGroup* chart = SampleChart();
    // Each array takes a four-byte count before its items: triangles 4 + 3 x 4 = 16, run triangles
    // 4 + 50 x 4 = 204, run lengths 4 + 50 = 54, coverage 4 + 2 x 4 = 12.
    const std::vector<uint8_t> bytes = Written(*chart);
    // random 16, triangles 16, runs 204 and 54, texel count 4, coverage 12,
    // placement 32, texel sizes 8, samples 4, bounds 24, rectangle 16,
    // projection 36, rotated 1
    EXPECT_EQ(bytes.size(), 427u);
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    LightmapGroup* read = new LightmapGroup();
    ASSERT_TRUE(read->Read(in));
    EXPECT_EQ(in.BytesLeft(), 0);
    EXPECT_EQ(read->random.s0, chart->random.s0);
    EXPECT_EQ(read->random.s1, chart->random.s1);
    EXPECT_TRUE(SameItems(read->triangles, chart->triangles));
    EXPECT_TRUE(SameItems(read->runTriangles, chart->runTriangles));
    EXPECT_TRUE(SameItems(read->runLengths, chart->runLengths));
    EXPECT_TRUE(SameItems(read->coverage, chart->coverage));
    // Not the 50 set in SampleChart: the chart comes back with the capacity of its two coverage
    // words, 2 x 32 = 64.
    EXPECT_EQ(read->texelCount, 64);
    EXPECT_EQ(read->width, 5);
    EXPECT_EQ(read->height, 10);
    EXPECT_EQ(read->chartKey, chart->chartKey);
    EXPECT_EQ(read->page, 1);
    EXPECT_EQ(read->x, 3);
    EXPECT_EQ(read->y, 6);
    EXPECT_EQ(read->flags, 0x8);
    EXPECT_EQ(read->texelSizeV, 0.5f);
    EXPECT_EQ(read->samplesPerTexel, 1);
    EXPECT_EQ(std::memcmp(&read->projection, &chart->projection, sizeof(Geom::Mat3)), 0);
    EXPECT_EQ(read->chartRect.maxv, chart->chartRect.maxv);
    EXPECT_EQ(read->worldBounds.minv, chart->worldBounds.minv);
    EXPECT_TRUE(read->rotated);
    EXPECT_FALSE(read->staticModelChart);
    EXPECT_EQ(read->parent, nullptr);
    // The record has no room for layers, as 50 vectors of 12 bytes would take 600 of its 427
    // bytes. Read must size them itself, to width x height.
    for (const Array<Geom::Vec3>* layer : {&read->layers[0], &read->layers[2], &read->sourceLight,
                                           &read->bounceLayers[1]}) {
        // Without this check an empty layer would pass, as the loop below would not run.
        ASSERT_EQ(layer->count, 50);
        for (const Geom::Vec3& v : *layer)
            EXPECT_EQ(v, Geom::Vec3(0, 0, 0));
    }
    // Only the sizes are compared, since texelCount is now 64 instead of 50.
    EXPECT_EQ(Written(*read).size(), bytes.size());
    read->Release();
    chart->Release();
}

TEST_F(LightmapGroupRecordTest, AnyRefusedTransferFailsAtOnce)
{
    LightmapGroup* chart = SampleChart();
    const std::vector<uint8_t> bytes = Written(*chart);
    // A first pass that refuses nothing finds how many transfers the record takes, so the loop
    // below follows the format when fields are added.
    int32_t writes = 0;
    {
        MemoryStream sink;
        RefusingStream counting(sink, -1);
        ASSERT_TRUE(chart->Write(counting));
        writes = counting.calls;
    }
    for (int32_t failAt = 0; failAt < writes; ++failAt) {
        MemoryStream sink;
        RefusingStream writer(sink, failAt);
        EXPECT_FALSE(chart->Write(writer)) << failAt;
        // The refused call must be the last one: failAt calls before it, itself, and none after.
        EXPECT_EQ(writer.calls, failAt + 1);

        MemoryStream source = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        // The bound was counted on writes, so this half relies on Read making at least as many
        // transfers as Write.
        RefusingStream reader(source, failAt);
        LightmapGroup* read = new LightmapGroup();
        EXPECT_FALSE(read->Read(reader)) << failAt;
        EXPECT_EQ(reader.calls, failAt + 1);
        read->Release();
    }
    chart->Release();
}

TEST_F(LightmapGroupRecordTest, CoverageMustHoldTheTexels)
{
    LightmapGroup* chart = SampleChart();
    // The runs still describe 50 texels; the record stays readable, and 5 x 13 = 65 is what no
    // longer fits.
    chart->height = 13;   // 65 texels over 64 coverage bits
    const std::vector<uint8_t> bytes = Written(*chart);
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    LightmapGroup* read = new LightmapGroup();
    EXPECT_FALSE(read->Read(in));
    // The refusal has to come before the layers are sized from width and height.
    EXPECT_TRUE(read->layers[0].IsEmpty());
    read->Release();
    chart->Release();
}
