// The "mdl" stream: round trips, the header checks, cut files and the blob.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/model/tests/ModelTestSupport.h"

// Saves models into memory, loads them back and compares the bytes or the fields. Most tests take
// a model filled by ModelTest::FillModel, turn it into bytes with SaveModel and hand those bytes,
// whole, altered or cut short, to LoadModel or directly to Load. The direct calls are there where
// the test must also see how far the stream was read. The saving side is checked too, against a
// stream that accepts only a set number of bytes.
class ModelFileTest : public ModelTestBase {};

TEST_F(ModelFileTest, NewModelHasItsDefaults)
{
    ModelFile model;
    EXPECT_EQ(model.header.flags, 0u);
    EXPECT_EQ(model.header.version, 0x10000u);
    EXPECT_EQ(model.header.lightmapWidth, 0u);
    EXPECT_EQ(model.header.rootTransform.rows[3].w, 1.0f);
    EXPECT_EQ(model.header.rootTransform.rows[0].y, 0.0f);
    EXPECT_EQ(model.vertices.count, 0);
    EXPECT_EQ(model.rayTree.margin, kKdTreeMargin);
    ModelVertex vertex;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&vertex);
    // Reads the default vertex as 48 raw bytes, so a gap that no initialiser covers would show up
    // too. Bytes 20 to 23 must be 0xFF and the others 0.
    for (int32_t i = 0; i < 48; ++i)
        EXPECT_EQ(bytes[i], (i >= 20 && i < 24) ? 0xFF : 0) << i;
    EXPECT_EQ(ModelSubmesh{}.spare, -1);
    EXPECT_EQ(ModelKeyframe{}.spare, -1);
    EXPECT_EQ(ModelRangeRecord{}.limit, 1e37f);
}

TEST_F(ModelFileTest, SaveLoadSaveIsByteIdentical)
{
    ModelFile model;
    ModelTest::FillModel(model);
    const ModelBytes first = ModelTest::SaveModel(model);
    ModelFile loaded;
    ASSERT_TRUE(ModelTest::LoadModel(loaded, first, true));
    // Compares two saved images rather than two models, so what a load loses or changes shows up
    // as a difference in bytes.
    EXPECT_EQ(ModelTest::SaveModel(loaded), first);
    EXPECT_EQ(loaded.lightmapBlob.count, 4);
    EXPECT_EQ(loaded.materials[0].name, String("stone"));
    // The shift binds tighter than the bar, so this is bit 39 plus bit 4. Bit 39 would vanish if
    // the flags passed through 32 bits on the way.
    EXPECT_EQ(loaded.materials[0].flags, uint64_t(1) << 39 | 0x10);
    EXPECT_EQ(loaded.bones[1].parent, 0);
    EXPECT_EQ(loaded.vertices[3].extra.skin.weights[1], 55);
}

// Every stored field comes back as it was, the words the model only carries
// included: a writer that put a constant in their place would still save
// the same bytes twice.
TEST_F(ModelFileTest, LoadedRecordsEqualTheSavedOnesByteForByte)
{
    ModelFile model;
    ModelTest::FillModel(model);
    model.bones[1].reserved = 0x0BADF00Du;
    model.keyframes[0].spare = 5;
    model.rangeRecords[0] = ModelRangeRecord{3, 4, 2.5f};
    model.vertices[1].colour[2] = 0x12;
    ModelFile loaded;
    ASSERT_TRUE(ModelTest::LoadModel(loaded, ModelTest::SaveModel(model), true));
    // The counts are compared first, so memcmp never runs past the end of the shorter array.
    const auto same = [](const auto& a, const auto& b) {
        return a.count == b.count && std::memcmp(a.items, b.items, sizeof(*a.items) * size_t(a.count)) == 0;
    };
    EXPECT_EQ(std::memcmp(&loaded.header, &model.header, size_t(kModelHeaderBytes)), 0);
    EXPECT_TRUE(same(loaded.vertices, model.vertices));
    EXPECT_TRUE(same(loaded.triangles, model.triangles));
    EXPECT_TRUE(same(loaded.bones, model.bones));
    EXPECT_TRUE(same(loaded.samples, model.samples));
    EXPECT_TRUE(same(loaded.submeshes, model.submeshes));
    EXPECT_TRUE(same(loaded.submeshGroups, model.submeshGroups));
    EXPECT_TRUE(same(loaded.rangeRecords, model.rangeRecords));
    EXPECT_TRUE(same(loaded.keyframes, model.keyframes));
    EXPECT_TRUE(same(loaded.animations, model.animations));
    EXPECT_TRUE(same(loaded.lightmapBlob, model.lightmapBlob));
    // Fatal on purpose: the loop below indexes both arrays up to the count of the saved model.
    ASSERT_EQ(loaded.names.count, model.names.count);
    for (int32_t i = 0; i < model.names.count; ++i)
        EXPECT_EQ(loaded.names[i], model.names[i]);
    ASSERT_EQ(loaded.materials.count, model.materials.count);
    for (int32_t i = 0; i < model.materials.count; ++i) {
        EXPECT_EQ(loaded.materials[i].name, model.materials[i].name);
        EXPECT_EQ(loaded.materials[i].flags, model.materials[i].flags);
    }
}

TEST_F(ModelFileTest, StaticUv2RoundTrips)
{
    ModelFile model;
    model.header.flags = kModelFlagStatic;
    ModelVertex vertex;
    vertex.extra.uv2[0] = 0.125f;
    vertex.extra.uv2[1] = -3.5f;
    model.vertices.Add(vertex);
    const ModelBytes bytes = ModelTest::SaveModel(model);
    ModelFile loaded;
    ASSERT_TRUE(ModelTest::LoadModel(loaded, bytes, true));
    // 0.125 and -3.5 are exact in binary floating point, so plain equality holds without a
    // tolerance.
    EXPECT_EQ(loaded.vertices[0].extra.uv2[0], 0.125f);
    EXPECT_EQ(loaded.vertices[0].extra.uv2[1], -3.5f);
}

TEST_F(ModelFileTest, WithoutBlobLeavesItUnread)
{
    ModelFile model;
    ModelTest::FillModel(model);
    const ModelBytes bytes = ModelTest::SaveModel(model);
    ModelFile loaded;
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    ASSERT_TRUE(loaded.Load(in, false));
    EXPECT_EQ(loaded.lightmapBlob.count, 0);
    // The stream ends with a 4-byte blob size and the 4 blob bytes. Load stops in front of the
    // size, so a caller can go on from there and read the blob itself.
    EXPECT_EQ(in.Tell(), int64_t(bytes.size()) - 4 - 4);
    uint32_t blobSize = 0;
    ASSERT_TRUE(in.ReadValue(blobSize));
    EXPECT_EQ(blobSize, 4u);
}

TEST_F(ModelFileTest, HeaderChecks)
{
    ModelFile model;
    const ModelBytes good = ModelTest::SaveModel(model);
    ModelBytes badMagic = good;
    badMagic[3] = 0x1B;
    ModelBytes newerVersion = good;
    // Byte 8 follows 4 bytes of magic and 4 of flags and is the low byte of the little-endian
    // version: 00 00 01 00 becomes 01 00 01 00.
    newerVersion[8] = 0x01;                      // 0x10001
    ModelFile a;
    EXPECT_TRUE(ModelTest::LoadModel(a, good, true));
    ModelFile b;
    EXPECT_FALSE(ModelTest::LoadModel(b, badMagic, true));
    ModelFile c;
    MemoryStream in = MemoryStream::FromBuffer(newerVersion.data(), int32_t(newerVersion.size()));
    EXPECT_FALSE(c.Load(in, true));
    EXPECT_EQ(in.Tell(), 12);                   // magic, flags, version, nothing more
}

TEST_F(ModelFileTest, EveryCutFails)
{
    ModelFile model;
    ModelTest::FillModel(model);
    const ModelBytes bytes = ModelTest::SaveModel(model);
    // Runs from the empty stream to the one that lacks only the last blob byte. The full length is
    // left out because it loads.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        ModelFile loaded;
        ModelBytes part(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
        EXPECT_FALSE(ModelTest::LoadModel(loaded, part, true)) << cut;
    }
}

TEST_F(ModelFileTest, SaveReportsTheLastRefusedByte)
{
    ModelFile model;
    ModelTest::FillModel(model);
    const ModelBytes bytes = ModelTest::SaveModel(model);
    ASSERT_LT(bytes.size(), size_t(8192));      // all of it waits in the buffer until the close
    // One byte short of the whole. As the data is still buffered until the close, Save can learn
    // of the refusal only there and must still return false.
    ModelTest::LimitedStream refusing(int64_t(bytes.size()) - 1);
    EXPECT_FALSE(model.Save(refusing));
    ModelTest::LimitedStream enough(int64_t(bytes.size()));
    EXPECT_TRUE(model.Save(enough));
    EXPECT_EQ(enough.bytes, bytes);
}

TEST_F(ModelFileTest, HeaderRecordReaderMatchesLoad)
{
    ModelFile model;
    ModelTest::FillModel(model);
    const ModelBytes bytes = ModelTest::SaveModel(model);
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    ModelFileHeader header;
    ASSERT_TRUE(header.Read(in));
    EXPECT_EQ(in.Tell(), kModelHeaderBytes);
    // Compares the record in memory with the start of the file, so the order and size of the
    // header's fields must match the stored layout exactly.
    EXPECT_EQ(std::memcmp(&header, bytes.data(), size_t(kModelHeaderBytes)), 0);
}
