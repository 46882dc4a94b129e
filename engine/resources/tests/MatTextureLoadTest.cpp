// Material textures loaded on the job system and uploaded through a
// main-thread queue, with one worker (the caller alone) and with two.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/application/MainThreadQueue.h"
#include "core/io/MemoryStream.h"
#include "core/threads/Event.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/TextureLoadRecord.h"
#include "engine/resources/tests/MaterialFileTestSupport.h"
#include "engine/resources/tests/TextureTestDevice.h"
#include "image/png/PngWrite.h"

// Drives a texture load from end to end: a helper writes an image file, LoadAsync puts a
// placeholder in deviceTexture, a job decodes the file, and calls posted to the queue upload the
// result on the test's thread. The load stays pending until the posted completion has run, so
// tests go through Finish or ClearTex before they look at the outcome. The device records its
// calls as text, which the tests compare. The loader reaches the queue through two global
// delegates; a load started while they are unbound completes on the calling thread.
class MatTextureLoadTest : public MaterialFileTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        MaterialFileTest::SetUp();
        JobSystem::Global()->Start(GetParam());
        BindQueue();
        folder.Write("Shaders/a.vs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/a.fs", "#version 120\nvoid main() {}\n");
    }
    void TearDown() override
    {
        // The cache goes first, while the queue is still bound: a load still pending needs its
        // posted calls to run before its texture can be let go. Only then are the delegates reset
        // and the queue emptied.
        cache.Clear();
        UnbindQueue();
        queue.Clear();
        MaterialFileTest::TearDown();
    }
    // Both delegates are global and refer to this fixture, so they must be reset before it is
    // destroyed. The first takes calls from the thread that decoded; the second lets code that
    // waits on the main thread, such as ClearTex, run what was posted instead of waiting forever.
    void BindQueue()
    {
        PostDeferredCall.BindLambda([this](const DeferredCall& call) { queue.Post(call); });
        RunDeferredCalls.BindMethod(&queue, &MainThreadQueue::Drain);
    }
    void UnbindQueue()
    {
        PostDeferredCall.Reset();
        RunDeferredCalls.Reset();
    }

    // Writes a PNG of one colour. The bytes travel in a std::string built with an explicit size,
    // since PNG data contains zero bytes that would cut off a C string.
    void WritePng(const std::string& name, int32_t w, int32_t h, Image::Color color)
    {
        Bitmap bitmap(w, h);
        bitmap.Fill(color);
        MemoryStream stream;
        ASSERT_TRUE(PngWrite(6).Write(stream, bitmap, 0));
        folder.Write("Textures/" + name, std::string(reinterpret_cast<const char*>(stream.GetData()),
                                                     size_t(stream.GetSize())));
    }
    // Gives the four channels different values that change with x or y, so swapped channels,
    // mirrored columns or flipped rows show up. Pixel (2, 1) is r 200, g 67, b 85, a 185. Keep x
    // and y at 3 or below: at x = 4 red would be 300 and wrap.
    static Image::Color TgaPixel(int32_t x, int32_t y)
    {
        return Image::Color{uint8_t(100 + 50 * x), uint8_t(7 + 60 * y), uint8_t(5 + 40 * x), uint8_t(255 - 70 * y)};
    }
    // An uncompressed 32-bit TGA, rows stored top first, of TgaPixel.
    void WriteTga(const std::string& name, int32_t w, int32_t h)
    {
        // The fixed TGA header is 18 bytes. Only the low bytes of width and height are written, so
        // sides must stay below 256. Byte 17 holds the 8 alpha bits and the flag for rows stored
        // top first; without that flag a reader would flip the image.
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = char(w);
        bytes[14] = char(h);
        bytes[16] = 32;
        bytes[17] = 0x28;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Image::Color c = TgaPixel(x, y);
                // TGA stores blue first, then green, red and alpha.
                bytes += {char(c.b), char(c.g), char(c.r), char(c.a)};
            }
        folder.Write("Textures/" + name, bytes);
    }
    // A file of w x h with its whole mip chain: DXT1 for format request 1,
    // else 32-bit pixels.
    void WriteTex(const std::string& name, int32_t w, int32_t h, int32_t formatRequest = 1)
    {
        Bitmap bitmap(w, h);
        bitmap.Fill(Image::Color{200, 10, 10, 255});
        MemoryStream stream;
        TexImage writer;
        ASSERT_TRUE(writer.Write(formatRequest, stream, bitmap, TexImage::kMipChain));
        folder.Write("Textures/" + name, std::string(reinterpret_cast<const char*>(stream.GetData()),
                                                     size_t(stream.GetSize())));
    }
    // Runs queued jobs and posted calls until texture's load completed.
    void Finish(MatTexture& texture)
    {
        // Waiting for the jobs comes before draining, because the decode job is what posts the
        // uploads. With one worker the wait is also what runs the job, on this thread. The cap on
        // rounds turns a completion that never arrives into a failed expectation instead of an
        // endless loop.
        for (int32_t round = 0; round < 10000 && texture.IsUploadPending(); ++round) {
            JobSystem::Global()->WaitForAll();
            queue.Drain();
        }
        EXPECT_FALSE(texture.IsUploadPending());
    }
    MatTexture& Texture(const char* definitions, const char* name)
    {
        // The definitions are loaded before the lookup, so their options apply to the texture
        // returned. The reference points at the cache's own texture; after cache.Clear() a test
        // has to fetch it again.
        EXPECT_TRUE(Load(definitions)) << LogText();
        MatTexture* texture = cache.GetTexture(String(name));
        EXPECT_NE(texture, nullptr);
        return *texture;
    }
    // Taking the calls also empties the device's list, so a second call sees only what was
    // recorded since. Program and uniform calls are dropped, leaving those that concern textures.
    std::vector<std::string> TextureCalls()
    {
        std::vector<std::string> kept;
        for (const std::string& call : device.TakeCalls())
            if (call.rfind("SetProgram", 0) != 0 && call.rfind("SetUniform", 0) != 0)
                kept.push_back(call);
        return kept;
    }
    // Matches by prefix: "CreateTexture(" counts creations of whatever size, while a string
    // written up to its closing bracket counts one exact call.
    int Count(const std::vector<std::string>& calls, const std::string& prefix)
    {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }

    // As members of the derived class, the queue and the device are destroyed before the inherited
    // cache. That is another reason for TearDown to clear the cache while both still exist.
    MainThreadQueue queue;
    TextureTestDevice device;
};

// The value goes to JobSystem::Start. QueueUnboundBeforeTheLoadRuns relies on 2 meaning a single
// worker thread beside the caller, which one blocking job can occupy.
INSTANTIATE_TEST_SUITE_P(Workers, MatTextureLoadTest, ::testing::Values(1, 2));

TEST_P(MatTextureLoadTest, UploadsOfOneImage)
{
    WritePng("a.png", 4, 2, Image::Color{10, 20, 30, 255});
    WritePng("Stone.PNG", 4, 2, Image::Color{10, 20, 30, 255});
    WritePng("mask.png", 2, 2, Image::Color{100, 0, 0, 255});
    WriteTex("d.tex", 8, 8);
    WriteTex("rgba.tex", 4, 4, 0);
    struct Case {
        const char* definition;                      // of texture t, or "" for none
        const char* name;
        // The exact calls in order; an empty list means the load must end without a texture.
        std::vector<std::string> calls;
    };
    const std::string bound = "BindTexture(0, 0, ";
    // In the expected calls, the last number of CreateTexture is 2 for the opaque PNGs, 1 for the
    // masked PNG and the 32-bit TEX, and 3 for DXT1. The data calls give the level first and the
    // face last, -1 for a flat texture. DXT1 spends 8 bytes on a 4 x 4 block, so 8 x 8 takes 32
    // bytes, while 4 x 4, 2 x 2 and 1 x 1 take one block of 8 each. With nomips only level 0 is
    // sent, although d.tex holds four.
    const Case cases[] = {
        {"", "a.png",
         {"CreateTexture(0, 4, 2, 2)", bound + "a.png)", "SetTextureFilter(true, 5)", "SetTextureWrap(false, false)",
          "SetTextureAnisotropy(4)", "SetTextureData(0, 4, 2, -1)", "SetTextureData(1, 2, 1, -1)",
          "SetTextureData(2, 1, 1, -1)", bound + "null)"}},
        {"", "Stone.PNG",
         {"CreateTexture(0, 4, 2, 2)", bound + "Stone.PNG)", "SetTextureFilter(true, 5)",
          "SetTextureWrap(false, false)", "SetTextureAnisotropy(4)", "SetTextureData(0, 4, 2, -1)",
          "SetTextureData(1, 2, 1, -1)", "SetTextureData(2, 1, 1, -1)", bound + "null)"}},
        {"texture \"a.png\" { alphasource \"mask.png\" nomips nofilter clamp }", "a.png",
         {"CreateTexture(0, 4, 2, 1)", bound + "a.png)", "SetTextureFilter(false, 0)", "SetTextureWrap(true, true)",
          "SetTextureAnisotropy(1)", "SetTextureData(0, 4, 2, -1)", bound + "null)"}},
        {"texture \"a.png\" { nofilter }", "a.png",
         {"CreateTexture(0, 4, 2, 2)", bound + "a.png)", "SetTextureFilter(false, 2)", "SetTextureWrap(false, false)",
          "SetTextureAnisotropy(1)", "SetTextureData(0, 4, 2, -1)", "SetTextureData(1, 2, 1, -1)",
          "SetTextureData(2, 1, 1, -1)", bound + "null)"}},
        {"texture \"d.tex\" { nomips }", "d.tex",
         {"CreateTexture(0, 8, 8, 3)", bound + "d.tex)", "SetTextureFilter(true, 1)", "SetTextureWrap(false, false)",
          "SetTextureAnisotropy(4)", "SetCompressedTextureData(0, 32, -1)", bound + "null)"}},
        {"", "d.tex",
         {"CreateTexture(0, 8, 8, 3)", bound + "d.tex)", "SetTextureFilter(true, 5)", "SetTextureWrap(false, false)",
          "SetTextureAnisotropy(4)", "SetCompressedTextureData(0, 32, -1)", "SetCompressedTextureData(1, 8, -1)",
          "SetCompressedTextureData(2, 8, -1)", "SetCompressedTextureData(3, 8, -1)", bound + "null)"}},
        // 32-bit TEX levels are decoded and sent as pixels.
        {"", "rgba.tex",
         {"CreateTexture(0, 4, 4, 1)", bound + "rgba.tex)", "SetTextureFilter(true, 5)", "SetTextureWrap(false, false)",
          "SetTextureAnisotropy(4)", "SetTextureData(0, 4, 4, -1)", "SetTextureData(1, 2, 2, -1)",
          "SetTextureData(2, 1, 1, -1)", bound + "null)"}},
        {"", "a.bmp", {}},
        {"", "missing.png", {}},
    };
    for (const Case& c : cases) {
        // Starts afresh, so that neither the options nor the loaded texture of the previous case
        // carry over: several cases use the same file name.
        cache.Clear();
        MatTexture& texture = Texture(c.definition, c.name);
        device.calls.clear();
        // True even for the names that cannot be loaded: the return value says nothing about the
        // decode, whose failure shows only once the load has finished.
        EXPECT_TRUE(texture.LoadAsync(device, false)) << c.name;
        ASSERT_TRUE(texture.deviceTexture) << c.name;
        EXPECT_EQ(texture.deviceTexture->GetName(), String("placeholder2d")) << c.name;
        Finish(texture);
        EXPECT_EQ(TextureCalls(), c.calls) << c.definition << " " << c.name;
        // A failed load replaces the placeholder with null rather than leaving it in place.
        EXPECT_EQ(bool(texture.deviceTexture), !c.calls.empty()) << c.name;
        // The first call reports the update and resets it, so the second returns false. A failed
        // load counts as an update too, since it changed deviceTexture.
        EXPECT_TRUE(texture.TakeUpdated()) << c.name;
        EXPECT_FALSE(texture.TakeUpdated()) << c.name;
        EXPECT_FALSE(texture.newTexture) << c.name;
    }
}

// The record of one decode: a 4 x 2 image halves to 2 x 1 and 1 x 1, a TGA
// reads pixel for pixel, an
// alpha source's red becomes the alpha, a TEX file keeps its levels largest
// first.
TEST_P(MatTextureLoadTest, DecodedRecords)
{
    WritePng("a.png", 4, 2, Image::Color{10, 20, 30, 255});
    // Larger than the 4 x 2 image on purpose: an alpha source need not match in size. Its single
    // colour makes the expected alpha 100 at every pixel, however it is sampled.
    WritePng("mask.png", 8, 8, Image::Color{100, 0, 0, 255});
    WriteTex("d.tex", 8, 8);
    MatTexture& plain = Texture("", "a.png");
    TextureLoadRecord record;
    // LoadTexFile is called directly, so the decode runs here without job, queue or device. The -1
    // stands for a texture that is not a cube and comes back in record.face.
    ASSERT_TRUE(plain.LoadTexFile(record, -1));
    EXPECT_EQ(record.format, TextureLoadRecord::kBitmap);
    EXPECT_EQ(record.face, -1);
    ASSERT_EQ(record.levels.count, 3);
    const int32_t sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
    for (int32_t level = 0; level < 3; ++level) {
        EXPECT_EQ(record.levels[level].Width(), sizes[level][0]) << level;
        EXPECT_EQ(record.levels[level].Height(), sizes[level][1]) << level;
    }
    EXPECT_EQ(record.levels[0].GetPixel(0, 0, false).a, 255);
    EXPECT_FALSE(record.hasAlpha);

    cache.Clear();
    MatTexture& masked = Texture("texture \"a.png\" { alphasource \"mask.png\" }", "a.png");
    TextureLoadRecord alpha;
    ASSERT_TRUE(masked.LoadTexFile(alpha, -1));
    EXPECT_EQ(alpha.levels[0].GetPixel(3, 1, false).a, 100);
    EXPECT_EQ(alpha.levels[0].GetPixel(3, 1, false).r, 10);
    EXPECT_TRUE(alpha.hasAlpha);

    MatTexture& tex = Texture("", "d.tex");
    TextureLoadRecord levels;
    ASSERT_TRUE(tex.LoadTexFile(levels, -1));
    EXPECT_EQ(levels.format, TextureLoadRecord::kTex);
    // 8, 4, 2 and 1 pixels a side make four levels.
    ASSERT_EQ(levels.texLevels.count, 4);
    EXPECT_EQ(levels.texLevels[0].count, 32);        // 8 x 8: four DXT1 blocks
    EXPECT_EQ(levels.texLevels[3].count, 8);

    // A TGA named in capitals decodes as a TGA, pixel for pixel.
    WriteTga("b.TGA", 3, 2);
    MatTexture& tga = Texture("", "b.TGA");
    TextureLoadRecord targa;
    ASSERT_TRUE(tga.LoadTexFile(targa, -1));
    EXPECT_EQ(targa.format, TextureLoadRecord::kBitmap);
    // Halving rounds down: 3 x 2 goes straight to 1 x 1, hence two levels.
    ASSERT_EQ(targa.levels.count, 2);
    ASSERT_EQ(targa.levels[0].Width(), 3);
    ASSERT_EQ(targa.levels[0].Height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const Image::Color pixel = targa.levels[0].GetPixel(x, y, false);
            const Image::Color expected = TgaPixel(x, y);
            // Comparing as int vectors checks the four channels at once and prints them as numbers
            // on failure.
            EXPECT_EQ(std::vector<int>({pixel.r, pixel.g, pixel.b, pixel.a}),
                      std::vector<int>({expected.r, expected.g, expected.b, expected.a}))
                << x << "," << y;
        }
    // Row 1 has alpha 185, so the image is not opaque.
    EXPECT_TRUE(targa.hasAlpha);

    MatTexture& unknown = Texture("", "a.bmp");
    TextureLoadRecord none;
    EXPECT_FALSE(unknown.LoadTexFile(none, -1));
    EXPECT_EQ(none.format, TextureLoadRecord::kNothing);
}

TEST_P(MatTextureLoadTest, CubeFaces)
{
    for (int32_t face = 0; face < 6; ++face)
        WritePng("f" + std::to_string(face) + ".png", 2, 2, Image::Color{uint8_t(face * 40), 0, 0, 255});
    // The definition supplies an ordinary texture, which is made a cube by setting its fields;
    // this has to happen before LoadAsync reads them. A non-null argument replaces the file of
    // face 0 only.
    auto makeCube = [&](const char* firstFace) -> MatTexture& {
        MatTexture& cube = Texture("texture sky { nomips }", "sky");
        cube.cube = true;
        for (int32_t face = 0; face < 6; ++face)
            cube.faceNames[face] = String(("f" + std::to_string(face) + ".png").c_str());
        if (firstFace)
            cube.faceNames[0] = String(firstFace);
        return cube;
    };
    MatTexture& cube = makeCube(nullptr);
    device.calls.clear();
    cube.LoadAsync(device, false);
    EXPECT_EQ(cube.deviceTexture->GetName(), String("placeholdercube"));
    Finish(cube);
    const std::vector<std::string> calls = TextureCalls();
    EXPECT_EQ(Count(calls, "CreateTexture("), 1);
    EXPECT_EQ(Count(calls, "CreateTexture(1, 2, 2, 2)"), 1);
    const auto created = std::find(calls.begin(), calls.end(), "CreateTexture(1, 2, 2, 2)");
    const auto firstFace = std::find(calls.begin(), calls.end(), "SetTextureData(0, 2, 2, 0)");
    EXPECT_LT(created, firstFace) << "the cube is made with face 0, before any face is filled";
    // Filter and wrap are set once for the cube, not once per face. The wrap is (true, true)
    // although the definition has no clamp.
    EXPECT_EQ(Count(calls, "SetTextureFilter("), 1);
    EXPECT_EQ(Count(calls, "SetTextureWrap(true, true)"), 1);
    // The faces are counted rather than compared in order; beyond the cube being created before
    // face 0 is filled, their order is left open.
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(Count(calls, "SetTextureData(0, 2, 2, " + std::to_string(face) + ")"), 1) << face;
    ASSERT_TRUE(cube.deviceTexture);
    EXPECT_EQ(cube.deviceTexture->GetKind(), 1);

    // A first face that does not load leaves nothing to fill: null is installed.
    cache.Clear();
    MatTexture& broken = makeCube("lost.png");
    broken.LoadAsync(device, false);
    Finish(broken);
    EXPECT_FALSE(broken.deviceTexture);
    EXPECT_EQ(Count(TextureCalls(), "CreateTexture("), 0);
}

TEST_P(MatTextureLoadTest, OneLoadPerTextureAndForcedLoadsWhilePending)
{
    WritePng("a.png", 2, 2, Image::Color{1, 2, 3, 255});
    MatTexture& texture = Texture("", "a.png");
    texture.LoadAsync(device, false);
    RenderTexture* placeholder = texture.deviceTexture.Get();
    ASSERT_NE(placeholder, nullptr);
    texture.LoadAsync(device, false);                // sees the placeholder
    EXPECT_EQ(log.Count("MatTexture: attempted to LoadAsync but upload is already pending!"), 0);
    ASSERT_TRUE(texture.IsUploadPending());          // until the queue runs the completion
    // Forcing gets past the check for an existing texture but not past the pending one: the call
    // logs the message, returns true and starts no second load, as the single CreateTexture below
    // confirms.
    EXPECT_TRUE(texture.LoadAsync(device, true));
    EXPECT_EQ(log.Count("MatTexture: attempted to LoadAsync but upload is already pending!"), 1);
    Finish(texture);
    EXPECT_EQ(Count(TextureCalls(), "CreateTexture("), 1);
    EXPECT_NE(texture.deviceTexture.Get(), placeholder);
}

// ClearTex waits for the job (run here when no worker takes it) and the
// posted uploads, then lets the texture go.
TEST_P(MatTextureLoadTest, ClearTexWaitsForTheUpload)
{
    WritePng("a.png", 2, 2, Image::Color{1, 2, 3, 255});
    MatTexture& texture = Texture("", "a.png");
    device.calls.clear();
    texture.LoadAsync(device, false);
    // There is no Finish here, so ClearTex itself has to run the posted calls, through
    // RunDeferredCalls. The upload is carried out in full and then released, not cancelled, which
    // is why one CreateTexture is expected.
    texture.ClearTex();
    EXPECT_FALSE(texture.IsUploadPending());
    EXPECT_FALSE(texture.deviceTexture);
    EXPECT_EQ(Count(TextureCalls(), "CreateTexture(0, 2, 2, 2)"), 1);
    EXPECT_TRUE(texture.TakeUpdated());
}

// A device that counts the uploads made on any thread but the one that made it.
class MainThreadCheckingDevice : public TextureTestDevice {
public:
    bool SetTextureData(int32_t level, const Bitmap& bitmap, int32_t face) override
    {
        // The upload is still forwarded after being counted, so the recorded calls stay complete.
        // The counter is atomic because a wrong upload would come from another thread.
        if (std::this_thread::get_id() != owner_)
            ++offThreadUploads;
        return TextureTestDevice::SetTextureData(level, bitmap, face);
    }

    std::atomic<int32_t> offThreadUploads{0};

private:
    // Taken at construction, so the device has to be created on the thread that is meant to
    // upload.
    const std::thread::id owner_ = std::this_thread::get_id();
};

// The queue unbound while the load waits for its worker (the one worker
// thread held busy): the uploads it can no longer post are dropped, never
// made on the worker, and the texture loads again afterwards.
TEST_P(MatTextureLoadTest, QueueUnboundBeforeTheLoadRuns)
{
    WritePng("a.png", 2, 2, Image::Color{1, 2, 3, 255});
    MatTexture& texture = Texture("", "a.png");
    MainThreadCheckingDevice checking;
    Event started(true);
    Event release(false);
    Ref<Job> blocker;
    // With one worker there is no other thread, and the load cannot start before this thread waits
    // for it, so no blocker is needed.
    if (GetParam() > 1) {
        blocker = Job::AllocateHeld(Job::Body::FromLambda([&](Job*) {
            started.Set();
            release.Wait(-1);
        }));
        // The blocker must stay on a worker thread. If this thread ran it, release.Wait would
        // never return, because this thread is the one that sets release.
        JobSystem::Global()->Add(blocker.Get(), Job::kFlagWorkerThreads);
        // Without this wait the worker might pick up the texture load before the blocker, and the
        // load would run with the queue still bound.
        ASSERT_TRUE(started.Wait(60000));
    }
    texture.LoadAsync(checking, false);
    // The order matters: the load is started with the queue bound, so it becomes a job, and the
    // queue is gone before release lets the worker reach that job.
    UnbindQueue();
    release.Set();
    texture.ClearTex();
    // The blocker's lambda refers to the local events, so it must have finished before they go out
    // of scope.
    if (blocker)
        blocker->Wait();
    EXPECT_EQ(checking.offThreadUploads.load(), 0);
    EXPECT_FALSE(texture.IsUploadPending());
    EXPECT_FALSE(texture.deviceTexture);

    // ClearTex left deviceTexture null, so an unforced load starts again. The missing log message
    // below shows that the dropped uploads did not leave the texture marked as pending.
    texture.LoadAsync(checking, false);              // without a queue: on the caller
    ASSERT_TRUE(texture.deviceTexture);
    EXPECT_EQ(texture.deviceTexture->GetName(), String("a.png"));
    EXPECT_EQ(log.Count("MatTexture: attempted to LoadAsync but upload is already pending!"), 0);
    EXPECT_EQ(checking.offThreadUploads.load(), 0);
}

// Without a main-thread queue the load completes inside LoadAsync.
TEST_P(MatTextureLoadTest, WithoutAQueueTheLoadRunsOnTheCaller)
{
    WritePng("a.png", 2, 2, Image::Color{1, 2, 3, 255});
    UnbindQueue();
    MatTexture& texture = Texture("", "a.png");
    texture.LoadAsync(device, false);
    // Checked without Finish: there is nothing left to drain.
    EXPECT_FALSE(texture.IsUploadPending());
    ASSERT_TRUE(texture.deviceTexture);
    EXPECT_EQ(texture.deviceTexture->GetName(), String("a.png"));
    texture.ClearTex();
    EXPECT_FALSE(texture.deviceTexture);
}

// A cache destroyed with loads pending waits for them and leaves nothing
// behind (the sanitizer build checks the memory), with the queue and without.
TEST_P(MatTextureLoadTest, CacheDestroyedWithLoadsPending)
{
    for (int32_t i = 0; i < 4; ++i)
        WritePng("t" + std::to_string(i) + ".png", 16, 16, Image::Color{1, 2, 3, 255});
    for (bool withQueue : {true, false}) {
        if (withQueue)
            BindQueue();
        else
            UnbindQueue();
        {
            // The inner scope destroys the cache right after four loads were started, while the
            // device and queue live on. Its destructor has to bring those loads to an end by
            // itself.
            MaterialCache local;
            for (int32_t i = 0; i < 4; ++i)
                local.GetTexture(String(("t" + std::to_string(i) + ".png").c_str()))->LoadAsync(device, false);
        }
        EXPECT_EQ(queue.PostingCount(), 0) << withQueue;
        // Four creations per round show that pending loads are completed, not abandoned. The
        // second round again counts four because TextureCalls emptied the list.
        EXPECT_EQ(Count(TextureCalls(), "CreateTexture(0, 16, 16, 2)"), 4) << withQueue;
    }
}
