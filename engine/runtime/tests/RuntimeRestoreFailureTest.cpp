// Saves and restores that fail: no map, refused map paths, streams cut at
// every byte, hostile string lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/tests/TestFolder.h"
#include "engine/runtime/tests/SaveGameTestSupport.h"

namespace {

// Memory that cannot tell its size; notes the largest read asked for.
class UnsizedReader : public MemoryStream {
public:
    // WriteAll leaves the position behind the last byte, so the stream is rewound here; without
    // that the first read would find nothing.
    explicit UnsizedReader(const std::string& bytes)
    {
        WriteAll(bytes.data(), int32_t(bytes.size()));
        Rewind();
    }
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // The size is noted before the read is forwarded, so a huge request counts even when the
        // stream holds too few bytes to answer it.
        largestRead = std::max(largestRead, size);
        return MemoryStream::Read(buffer, size, transferred);
    }
    // Only open and read are reported, so code that asks for the capabilities cannot count on a
    // size to check a length field against.
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

    int32_t largestRead = 0;
};

// Builds a string as the save stream stores it: four length bytes in native order, then the
// characters without a terminator. Text("info") gives 8 bytes. The length comes from strlen, so a
// string with a NUL inside has to be put together from Length and raw bytes.
std::string Text(const char* text)
{
    std::string bytes(4, '\0');
    const uint32_t length = uint32_t(std::strlen(text));
    std::memcpy(bytes.data(), &length, 4);
    return bytes + text;
}

// A length field alone, which lets a test claim a length that the bytes after it do not honour.
std::string Length(uint32_t length)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

Array<uint8_t> ToArray(const std::string& bytes)
{
    Array<uint8_t> array;
    array.Append(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    return array;
}

}  // namespace

TEST_F(SaveGameTest, CheckpointWithoutAMapFailsAndKeepsTheLastOne)
{
    TestFolder folder;
    folder.Write("old.save", "old save");
    ASSERT_TRUE(runtime->SaveCheckpoint(nullptr));
    const Array<uint8_t> first = runtime->checkpointBuffer;

    // A second checkpoint replaces the buffer.
    ASSERT_TRUE(runtime->SaveCheckpoint(Actors()[0]));
    // AfterInfo leaves the leading info string out of the comparison, so the difference has to
    // come from the rest of the stream, here from the actor passed in.
    EXPECT_NE(AfterInfo(runtime->checkpointBuffer), AfterInfo(first));
    const Array<uint8_t> second = runtime->checkpointBuffer;

    runtime->UnloadMap(false);
    // Zeroed first, so that the check below proves that even a failed save sets the counter again.
    runtime->fixedStepFrames = 0;
    EXPECT_FALSE(runtime->SaveCheckpoint(nullptr));
    EXPECT_EQ(runtime->fixedStepFrames, Runtime::kFixedStepFrames);
    EXPECT_FALSE(runtime->SaveGame(folder.Path("old.save"), nullptr));
    EXPECT_EQ(std::vector<uint8_t>(runtime->checkpointBuffer.begin(), runtime->checkpointBuffer.end()),
              std::vector<uint8_t>(second.begin(), second.end()));
    EXPECT_EQ(folder.Read("old.save"), "old save");
    EXPECT_FALSE(folder.Exists("old.save_#temp_0"));

    // Before any map: the same.
    Runtime::Destroy();
    // Destroy ends the object the fixture points to, so the member has to take the new Runtime
    // before anything else uses it.
    runtime = Runtime::Create();
    InitRuntime();
    Array<uint8_t> untouched = ToArray("kept");
    EXPECT_FALSE(runtime->SaveCheckpointBuffer(nullptr, untouched));
    EXPECT_EQ(untouched.count, 4);
}

// An empty path is not refused as a path outside the content: the load begins, which mapLoadsBegun
// shows, and fails on opening the file. By then the old map is gone, so the heaps are empty and
// the map path is cleared.
TEST_F(SaveGameTest, EmptyMapPathFailsInTheMapLoad)
{
    const std::string stream = Text("2024/01/02 03:04:05 | ") + Text("") + Text("") + "pkg\x1a";
    String actorName;
    EXPECT_FALSE(runtime->LoadCheckpointBuffer(actorName, ToArray(stream)));
    EXPECT_EQ(mapLoadsBegun, 1);
    EXPECT_EQ(CountJournal("log: failed to open mapfile `'"), 1);
    EXPECT_TRUE(runtime->mapPath.IsEmpty());
    EXPECT_TRUE(HeapsEmpty());
}

TEST_F(SaveGameTest, MapPathsOutsideTheContentAreRefused)
{
    // Covers a leading slash of either kind, drive letters with and without a slash, and a ".."
    // component at the start, in the middle, at the end and alone, with both separators.
    const char* const refused[] = {"/etc/passwd", "\\x.cmap", "C:/x.cmap", "c:x.cmap", "maps/../../x.cmap", "..",
                                   "maps\\..\\x.cmap", "maps/.."};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        // Emptied for each path, so that the single refusal counted below belongs to this one.
        ClearJournal();
        MemoryStream stream;
        const std::string bytes = Text("info") + Text(path) + Text("");
        ASSERT_TRUE(stream.WriteAll(bytes.data(), int32_t(bytes.size())));
        ASSERT_TRUE(stream.Rewind());
        // The preset text shows whether a failed restore writes to its output argument.
        String actorName("kept");
        EXPECT_FALSE(runtime->LoadGameStream(stream, actorName));
        EXPECT_EQ(CountJournal(std::string("log: refusing map path `") + path + "' in saved game"), 1);
        EXPECT_EQ(mapLoadsBegun, 0);
        EXPECT_STREQ(actorName.CStr(), "kept");
        // The map in play stays as it was.
        EXPECT_STREQ(runtime->mapPath.CStr(), CheckpointTestMap::kPath);
        EXPECT_EQ(Actors().size(), size_t(kActorCount));
    }

    // A NUL inside the path is refused as well, never cut short.
    std::string withNul = Text("info") + Length(19) + std::string("maps/room.cmap\0/x", 17) + "ab" + Text("");
    String actorName;
    // The field claims 19 bytes: 14 for "maps/room.cmap", the NUL, "/x" and "ab". Cut at the NUL,
    // the path would look like a plain content path and a map load would begin.
    EXPECT_FALSE(runtime->LoadCheckpointBuffer(actorName, ToArray(withNul)));
    EXPECT_EQ(mapLoadsBegun, 0);

    // Names that merely contain dots are content paths.
    for (const char* path : {"maps/..room.cmap", "maps/x..cmap", "./maps/none.cmap"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(runtime->LoadCheckpointBuffer(actorName, ToArray(Text("info") + Text(path) + Text(""))));
        // The message about opening the file shows that the path passed the check and reached the
        // map load. The journal is not cleared in this loop, but the paths differ, so each count
        // stays at 1.
        EXPECT_EQ(CountJournal(std::string("log: failed to open mapfile `") + path + "'"), 1);
    }
}

// A host may load its map from any path; the checkpoint of that map names
// it and must restore, where a stream naming another such path is refused.
TEST_F(SaveGameTest, TheMapInPlayRestoresWhateverItsPath)
{
    TestFolder folder;
    folder.Write("room.cmap", CheckpointTestMap::Build(kActorCount, "Engine::LoadedProbeActor"));
    const String path = folder.Path("room.cmap");
    ASSERT_TRUE(runtime->LoadMap(path, false));
    ASSERT_TRUE(runtime->SaveCheckpoint(nullptr));
    // Changed after the checkpoint, so the value 1 found below can only come from the restore.
    Actors()[1]->health = 1000.0f;

    String actorName("kept");
    EXPECT_TRUE(runtime->LoadCheckpointBuffer(actorName));
    EXPECT_STREQ(runtime->mapPath.CStr(), path.CStr());
    ASSERT_EQ(Actors().size(), size_t(kActorCount));
    EXPECT_EQ(Actors()[1]->health, 1.0f);
    EXPECT_STREQ(actorName.CStr(), "");

    // The refused path begins with the whole path of the map in play, so a comparison by prefix
    // alone would wrongly let it through.
    const std::string other = std::string(path.CStr()) + ".other";
    EXPECT_FALSE(runtime->LoadCheckpointBuffer(actorName, ToArray(Text("info") + Text(other.c_str()) + Text(""))));
    EXPECT_EQ(CountJournal("log: refusing map path `" + other + "' in saved game"), 1);
}

// Every cut of a valid checkpoint fails cleanly; once the cut lies after
// the map path, every restore form leaves empty heaps.
TEST_F(SaveGameTest, CheckpointCutAtEveryByteFailsCleanly)
{
    ASSERT_TRUE(runtime->SaveCheckpoint(Actors()[3]));
    const Array<uint8_t> whole = runtime->checkpointBuffer;
    const SaveStreamHeader header = ReadSaveStreamHeader(whole);
    ASSERT_TRUE(header.valid);
    // The map path ends after the info string, four length bytes and its own characters: with
    // infoEnd at 30 and a path of 15 characters that is 49. A cut at exactly this offset still
    // holds the whole path.
    const int32_t pathEnd = header.infoEnd + 4 + int32_t(header.mapPath.size());
    TestFolder folder;
    // Starts with the empty stream and stops one byte short of the whole one, which would restore.
    for (int32_t cut = 0; cut < whole.count; ++cut) {
        SCOPED_TRACE(cut);
        Array<uint8_t> part;
        part.Append(whole.items, cut);
        String actorName("kept");
        ASSERT_FALSE(runtime->LoadCheckpointBuffer(actorName, part));
        // The buffer form empties the heaps at every cut, even one inside the info string; the
        // file form below does so only from pathEnd on.
        ASSERT_TRUE(HeapsEmpty());
        ASSERT_STREQ(actorName.CStr(), "kept");

        AddToMap();   // something for a failed file restore to keep or drop
        // A new file each time: truncating one that holds data waits for the disk.
        const std::string name = "cut" + std::to_string(cut) + ".save";
        folder.Write(name, std::string(reinterpret_cast<const char*>(whole.items), size_t(cut)));
        ASSERT_FALSE(runtime->LoadGame(folder.Path(name), actorName));
        // One comparison checks both sides: before pathEnd the failed load must keep the object
        // added above, from pathEnd on it must drop it.
        ASSERT_EQ(HeapsEmpty(), cut >= pathEnd);
    }
}

TEST_F(SaveGameTest, HostileStringLengthsFailBeforeAnyAllocation)
{
    // The first is close to the largest int32_t, the next two turn negative when read as one, and
    // the last is a single byte more than 1 MiB.
    const std::string lengths[] = {Length(0x7FFFFFF0u), Length(0x80000000u), Length(0xFFFFFFFFu),
                                   Length((1u << 20) + 1)};
    for (const std::string& length : lengths) {
        for (int32_t field = 0; field < 3; ++field) {
            SCOPED_TRACE(field);
            // The bad length takes the place of the first, second or third string in turn, with
            // valid strings before it so that the reader gets that far.
            std::string bytes = field == 0 ? length : Text("info");
            if (field >= 1)
                bytes += field == 1 ? length : Text(CheckpointTestMap::kPath);
            if (field == 2)
                bytes += length;
            // The comparison counts as 0 or 1, so the first three lengths get 40 bytes and the
            // last 1048616. With field 0 the last claim of 1048577 bytes is then really backed by
            // data, and the refusal cannot come from a short stream.
            bytes.resize(40 + (1u << 20) * (length == Length((1u << 20) + 1)), 'x');

            UnsizedReader unsized(bytes);
            String actorName;
            EXPECT_FALSE(runtime->LoadGameStream(unsized, actorName));
            // No request of the claimed size may reach the stream, not even one that would then
            // fail.
            EXPECT_LE(unsized.largestRead, 24);
            EXPECT_FALSE(runtime->LoadCheckpointBuffer(actorName, ToArray(bytes)));
            EXPECT_EQ(mapLoadsBegun, 0);
        }
    }
}
