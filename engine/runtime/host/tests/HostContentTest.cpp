// The host's content: with the renderer's content and the fixture's test
// data mounted and "fixture.mat" loaded, the "room" fixture shows its flat
// walls; the current directory comes back at Stop; the misuses fail.
#include <string>

#include "core/io/FileSystem.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

class HostContentTest : public HeadlessHostTest {
protected:
    TestFolder folder;
};

// At 64 x 48 from the default camera: rows 0 to 7 the ceiling, 8 to 39 the
// +x wall, 40 to 47 the floor; rows one away from each edge are tested.
TEST_F(HostContentTest, TheRoomShowsItsFlatWallsOnceTheFixtureMaterialsAreLoaded)
{
    StartHost(true);
    if (!host)
        return;
    ASSERT_TRUE(host->LoadMaterials());
    const String path = folder.Path("room.cmap");
    ASSERT_TRUE(FixtureMaps::Write(String("room"), path));
    ASSERT_TRUE(host->LoadMap(path));
    for (int32_t frame = 0; frame < 2; ++frame)
        host->RunFrame(FixtureMaps::DefaultCamera(), 1.0f / 60.0f);
    const Bitmap pixels = host->ReadPixels(0);
    ASSERT_FALSE(pixels.IsEmpty());
    struct Band {
        int32_t first, last;
        uint32_t colour;
    };
    const Band bands[] = {{0, 6, Argb(0, 0, 255)}, {9, 38, Argb(255, 0, 0)}, {41, 47, Argb(128, 128, 128)}};
    for (const Band& band : bands)
        for (int32_t y = band.first; y <= band.last; ++y)
            for (int32_t x = 1; x < settings.width - 1; ++x)
                ASSERT_EQ(pixels.Row(y)[x], band.colour) << "(" << x << ", " << y << ")";
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(HostContentTest, StopPutsTheCurrentDirectoryBack)
{
    const String before = FileSystem::GetCurrentDir();
    StartHost(true);
    if (!host)
        return;
    EXPECT_FALSE(FileSystem::GetCurrentDir() == before);
    EXPECT_TRUE(FileSystem::Exists(String("fixture.mat")));
    host->Stop();
    EXPECT_TRUE(FileSystem::GetCurrentDir() == before);
}

TEST_F(HostContentTest, MisusesFail)
{
    HeadlessHost idle(settings);
    EXPECT_FALSE(idle.LoadMaterials()) << "no runtime before Start";
    EXPECT_FALSE(idle.MountContent(folder.Path("no-such-tree")));
    StartHost(true);
    if (!host)
        return;
    EXPECT_FALSE(host->LoadMaterials(String("absent.mat")));
}
