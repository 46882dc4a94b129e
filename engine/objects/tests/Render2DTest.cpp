// The scripts' 2-D canvas, recording into a command buffer on the recording
// device: colours, rectangles, textures loaded by name, and text measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <bit>
#include <string>
#include <vector>

#include "app/tests/Canvas2DTestSupport.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/io/AppPaths.h"
#include "core/io/File.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Render2D.h"
#include "engine/objects/Render2DNatives.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"
#include "engine/resources/MaterialCache.h"
#include "image/png/PngWrite.h"
#include "script/vm/VmStack.h"

namespace {

// Stack slots are 32-bit words, so a float travels as its bits: 1.0f becomes 0x3F800000, not 1.
// The sign of -0.0f survives as well.
uint32_t Word(float value)
{
    return std::bit_cast<uint32_t>(value);
}

}  // namespace

// Sets up a canvas that records into a real command buffer on a device that only logs its calls.
// Tests call the natives through the VM stack as a script would, then look at the vertices in the
// buffer or, after Flush, at the logged calls.
class Render2DTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        // The app folder is global to the process. It points at the test's own folder while a test
        // runs, so that texture names resolve there, and TearDown puts the saved one back.
        savedAppFolder_ = AppPaths::GetAppFolder();
        AppPaths::SetAppFolder(folder.Path("."));
        buffer.SetDevice(&device, false);
        program = Ref<RenderProgram>(device.CreateProgram());
        font = Ref<Font>(new Font());
        BuildCanvasTestFont(*font);
        text = Ref<Canvas2D>(new Canvas2D());
        ASSERT_TRUE(text->SetFont(font.Get(), device, Canvas2D::kBindNearest));
        canvas = Ref<Engine::Render2D>(
            static_cast<Engine::Render2D*>(ClassDesc::CreateInstance(Engine::Render2D::StaticClass())));
        canvas->SetTargets(&buffer, text.Get(), program.Get());
        canvas->SetViewport(200, 100);
        stack.thisObject = canvas.Get();
        // Drops the calls made by the setup itself, so that tests which count without flushing
        // start from zero.
        device.calls.clear();
    }
    void TearDown() override
    {
        // Released by hand because members otherwise live until the fixture's destructor, which
        // runs only after the base TearDown.
        canvas.Reset();
        buffer.SetDevice(nullptr, false);
        text.Reset();
        font.Reset();
        program.Reset();
        AppPaths::SetAppFolder(savedAppFolder_);
        EngineClassesTest::TearDown();
    }

    // A native called with these argument words (first argument first) and
    // results result slots after them; the stack is left as it was.
    std::vector<uint32_t> Call(NativeFunction native, std::vector<uint32_t> arguments, int32_t results = 0)
    {
        uint32_t* const empty = stack.sp;
        // Result slots go on before the arguments and so lie beneath them, where they stay when
        // the arguments are done with.
        stack.PushZeros(results);
        // Reversed so that the first argument ends up nearest the top. With two arguments, At(0)
        // is the caller's this, At(1) the first, At(2) the second, and results begin at At(3).
        std::reverse(arguments.begin(), arguments.end());
        for (uint32_t word : arguments)
            stack.Push(word);
        stack.Push(0u);                               // the caller's this
        native(&stack);
        // Copied out before sp moves back; with no results both ends of the range are equal and
        // the vector is empty.
        std::vector<uint32_t> out(stack.At(1 + int32_t(arguments.size())),
                                  stack.At(1 + int32_t(arguments.size()) + results));
        stack.sp = empty;
        return out;
    }
    void CallWithString(NativeFunction native, const char* value)
    {
        uint32_t* const empty = stack.sp;
        stack.PushString(String(value));
        stack.Push(0u);
        native(&stack);
        // Moving sp back runs no destructor, so the string is destroyed in its slot first. Index 1
        // is the slot under the caller's this and relies on the native leaving sp where it was.
        stack.DestroyStringAt(1);
        stack.sp = empty;
    }
    void WritePng(const std::string& name)
    {
        // The name may contain a folder, as in icons/start.png, which has to exist before the file
        // is opened.
        std::filesystem::create_directories((folder.Root() / name).parent_path());
        Bitmap bitmap(4, 2);
        File file;
        ASSERT_TRUE(file.OpenWrite(folder.Path(name), File::ShareAll));
        ASSERT_TRUE(PngWrite(6).Write(file, bitmap, 0));
        file.Close();
    }
    int CountCalls(const std::string& prefix) const
    {
        // rfind with position 0 matches only at the start of a call. "DrawIndexed" therefore
        // counts draws with any arguments, while "DrawIndexed(3, 0, 6)" counts only that exact
        // one.
        return int(std::count_if(device.calls.begin(), device.calls.end(),
                                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
    }
    void Flush()
    {
        // Clearing first makes the counts after a Flush cover that flush alone, without texture or
        // program creation before it.
        device.calls.clear();
        buffer.Flush(true);
    }

    TestFolder folder;
    // Members are destroyed in reverse order, so the device outlives the buffer, program, font and
    // canvas declared after it.
    RecordingRenderDevice device;
    InspectableBufferUv buffer;
    Ref<RenderProgram> program;
    Ref<Font> font;
    Ref<Canvas2D> text;
    Ref<Engine::Render2D> canvas;
    VmStack stack{64};

private:
    String savedAppFolder_;
};

TEST_F(Render2DTest, ColoursAreClampedAndRoundedToBytes)
{
    struct Row {
        Geom::Vec4 color;
        Image::Color expected;
    };
    // Each channel is clamped to 0..1, multiplied by 255 and rounded: 0.5 gives 127.5 and so 128,
    // 0.25 gives 63.75 and so 64, 0.001 gives 0.255 and so 0. A NaN of either sign becomes 0.
    const Row rows[] = {
        {{1.2f, -0.3f, 0.5f, 1.0f}, {255, 0, 128, 255}},
        {{0.0f, 1.0f, 0.25f, 0.001f}, {0, 255, 64, 0}},
        {{0.498f, 0.502f, -100.0f, 100.0f}, {127, 128, 0, 255}},
        {{std::nanf(""), -std::nanf(""), 1.0f, 0.0f}, {0, 0, 255, 0}},
    };
    for (const Row& row : rows) {
        const Image::Color color = Engine::Render2D::ConvertColor(row.color);
        EXPECT_EQ(color.r, row.expected.r);
        EXPECT_EQ(color.g, row.expected.g);
        EXPECT_EQ(color.b, row.expected.b);
        EXPECT_EQ(color.a, row.expected.a);
    }
}

TEST_F(Render2DTest, RectRecordsOneFanWithTheCanvasProgram)
{
    namespace N = Engine::Render2DNative;
    Call(&N::Color, {Word(1.2f), Word(-0.3f), Word(0.5f), Word(1.0f)});
    Call(&N::Rect, {Word(10.0f), Word(20.0f), Word(30.0f), Word(40.0f), Word(7.0f)});
    ASSERT_EQ(buffer.WrittenVertexCount(), 4);
    const PosColorUvVertex* v = buffer.Vertices();
    // Corners run from (10, 20) to (10 + 30, 20 + 40) = (40, 60). Texture coordinates are 16-bit,
    // with 65535 at the far edge. The fifth argument, 7, appears in none of these values.
    const float expected[4][5] = {
        {10, 20, 0, 0, 0}, {40, 20, 0, 65535, 0}, {40, 60, 0, 65535, 65535}, {10, 60, 0, 0, 65535}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].x, expected[i][0]);
        EXPECT_EQ(v[i].y, expected[i][1]);
        EXPECT_EQ(v[i].z, expected[i][2]);
        EXPECT_EQ(v[i].u, expected[i][3]);
        EXPECT_EQ(v[i].v, expected[i][4]);
        EXPECT_EQ(std::vector<int>(v[i].color, v[i].color + 4), (std::vector<int>{255, 0, 128, 255}));
    }
    Flush();
    const std::string programCall = std::string("SetProgram(") + program->GetName().CStr() + ")";
    EXPECT_EQ(CountCalls(programCall), 1);
    EXPECT_EQ(CountCalls("SetBlend(5, 6, 5, 6)"), 1);          // preset 1
    // The projection for the 200 x 100 viewport: 2 / 200 = 0.01 and -2 / 100 = -0.02, with offsets
    // -1 and 1. So x = 0 lands on -1 and x = 200 on 1, while y = 0 lands on 1 and y = 100 on -1,
    // which puts the origin at the top left.
    EXPECT_EQ(CountCalls("SetUniformMat4(4, [0.01, 0, 0, 0, 0, -0.02, 0, 0, 0, 0, 2, 0, -1, 1, -1, 1])"), 1);
    EXPECT_EQ(CountCalls("BindTexture"), 0);
    EXPECT_EQ(CountCalls("DrawIndexed(3, 0, 6)"), 1);          // the fan as two triangles
}

TEST_F(Render2DTest, EachRectTakesTheColourOfItsCallAndRectsMergeIntoOneDraw)
{
    namespace N = Engine::Render2DNative;
    const std::vector<uint32_t> red = {Word(1.0f), Word(0.0f), Word(0.0f), Word(1.0f)};
    const std::vector<uint32_t> rect = {Word(1.0f), Word(2.0f), Word(3.0f), Word(4.0f), Word(0.0f)};
    Call(&N::Color, red);
    Call(&N::Rect, rect);
    Call(&N::Rect, rect);
    Call(&N::Color, {Word(0.0f), Word(0.5f), Word(0.0f), Word(0.25f)});
    Call(&N::Rect, rect);
    // Changes blue without going through the Color native, so the canvas has to look at the
    // state's colour when Rect runs. The next rectangle keeps green 128 and alpha 64 from the last
    // call and gains blue 255.
    canvas->State().color.z = 1.0f;                  // a script's native field write
    Call(&N::Rect, rect);
    Call(&N::Color, red);
    Call(&N::Rect, rect);
    ASSERT_EQ(buffer.WrittenVertexCount(), 20);
    const std::vector<int> expected[5] = {
        {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 128, 0, 64}, {0, 128, 255, 64}, {255, 0, 0, 255}};
    for (int32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const PosColorUvVertex& v = buffer.Vertices()[i];
        // Four vertices per rectangle, so i / 4 is the index of the Rect call.
        EXPECT_EQ(std::vector<int>(v.color, v.color + 4), expected[i / 4]);
    }
    Flush();
    EXPECT_EQ(CountCalls("SetUniformMat4"), 1);
    EXPECT_EQ(CountCalls("DrawIndexed"), 1);
    // Five rectangles of two triangles each: 5 x 6 = 30 indices in a single draw, although their
    // colours differ, since colour is stored per vertex.
    EXPECT_EQ(CountCalls("DrawIndexed(3, 0, 30)"), 1);
}

// The canvas keeps the last colour it converted, by its bits: the first
// rectangle of a fresh canvas, a colour of zeros and a signed zero convert too.
TEST_F(Render2DTest, TheFirstRectAndZeroColoursTakeTheirOwnBytes)
{
    namespace N = Engine::Render2DNative;
    const std::vector<uint32_t> rect = {Word(1.0f), Word(2.0f), Word(3.0f), Word(4.0f), Word(0.0f)};
    Call(&N::Rect, rect);                            // the initial white
    Call(&N::Color, {Word(0.0f), Word(0.0f), Word(0.0f), Word(0.0f)});
    Call(&N::Rect, rect);
    // Negative zero becomes byte 0 just like zero; the alpha of 255 is what sets this rectangle
    // apart from the ones before and after it.
    Call(&N::Color, {Word(-0.0f), Word(0.0f), Word(0.0f), Word(1.0f)});
    Call(&N::Rect, rect);
    Call(&N::Color, {Word(0.0f), Word(0.0f), Word(0.0f), Word(0.0f)});
    Call(&N::Rect, rect);
    ASSERT_EQ(buffer.WrittenVertexCount(), 16);
    const std::vector<int> expected[4] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 0}};
    for (int32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const PosColorUvVertex& v = buffer.Vertices()[i];
        EXPECT_EQ(std::vector<int>(v.color, v.color + 4), expected[i / 4]);
    }
    // A fresh canvas whose first colour is the zeros.
    Ref<Engine::Render2D> fresh(
        static_cast<Engine::Render2D*>(ClassDesc::CreateInstance(Engine::Render2D::StaticClass())));
    fresh->SetTargets(&buffer, text.Get(), program.Get());
    // Natives find their canvas through thisObject, so switching it sends the next calls to the
    // fresh canvas, which records into the same buffer.
    stack.thisObject = fresh.Get();
    // A remembered colour that started out as zero bits would match this one and skip the
    // conversion, leaving the rectangle with bytes that are not its own.
    Call(&N::Color, {Word(0.0f), Word(0.0f), Word(0.0f), Word(0.0f)});
    Call(&N::Rect, rect);
    stack.thisObject = canvas.Get();
    ASSERT_EQ(buffer.WrittenVertexCount(), 20);
    // The first four rectangles fill vertices 0 to 15, so the fresh canvas's rectangle starts at
    // 16.
    EXPECT_EQ(std::vector<int>(buffer.Vertices()[16].color, buffer.Vertices()[16].color + 4),
              (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(Render2DTest, TheViewportSetsTheResolutionAndAnOrthographicProjection)
{
    canvas->SetViewport(640, 480);
    EXPECT_EQ(canvas->resolution.x, 640.0f);
    EXPECT_EQ(canvas->resolution.y, 480.0f);
    Geom::Mat4 expected = Geom::Mat4::Identity;
    expected.SetOrtho(0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f);
    for (int32_t row = 0; row < 4; ++row) {
        // Compared without tolerance: the canvas has to hold exactly the floats that SetOrtho
        // gives for the box from (0, 0) to (640, 480).
        EXPECT_EQ(canvas->projection[row].x, expected[row].x);
        EXPECT_EQ(canvas->projection[row].y, expected[row].y);
        EXPECT_EQ(canvas->projection[row].z, expected[row].z);
        EXPECT_EQ(canvas->projection[row].w, expected[row].w);
    }
}

TEST_F(Render2DTest, AnUnknownMaterialDrawsWithTheCanvasProgram)
{
    namespace N = Engine::Render2DNative;
    CallWithString(&N::Material, "no/such/material");
    // The name is stored as given even though nothing is found for it; the failed lookup shows
    // only in the draw, which falls back to the canvas program and its blend preset.
    EXPECT_STREQ(canvas->State().material.CStr(), "no/such/material");
    Call(&N::Rect, {Word(0.0f), Word(0.0f), Word(5.0f), Word(5.0f), Word(0.0f)});
    Flush();
    EXPECT_EQ(CountCalls(std::string("SetProgram(") + program->GetName().CStr() + ")"), 1);
    EXPECT_EQ(CountCalls("SetBlend(5, 6, 5, 6)"), 1);
}

// A world whose material cache knows the canvas's material.
class MaterialWorld : public RecordingActorWorld {
public:
    // This is how the lookup reaches the cache below. The test never passes the world to the
    // canvas; having constructed it is enough for the material to be found.
    MaterialCache* GetMaterialCache() override { return &cache; }

    MaterialCache cache;
};

TEST_F(Render2DTest, AFoundMaterialDrawsTheRectWithItsFirstPassAndTextures)
{
    namespace N = Engine::Render2DNative;
    MaterialWorld world;
    // The material is filled in by hand through this pointer, so the checks below hold only if the
    // Material native finds this same object under the same name.
    Material* panel = world.cache.GetMaterial(String("ui/panel"));
    ASSERT_NE(panel, nullptr);
    panel->programs[0] = Ref<RenderProgram>(device.CreateProgram());
    // A second program makes it visible that only the first pass is drawn: its SetProgram count
    // has to stay 0.
    panel->programs[1] = Ref<RenderProgram>(device.CreateProgram());
    panel->blendMode = MaterialBlend::kAdd;
    Ref<RenderTexture> texture(device.CreateTexture(Render::kTexture2D, 2, 2, 2));
    // Placed on unit 1, with unit 0 left without a texture, so the logged unit shows that the slot
    // index is kept. unitCount must be 2 to take in index 1.
    panel->unitTextures[1] = texture;
    panel->unitCount = 2;
    device.calls.clear();

    CallWithString(&N::Material, "ui/panel");
    Call(&N::Rect, {Word(10.0f), Word(20.0f), Word(30.0f), Word(40.0f), Word(0.0f)});
    ASSERT_EQ(buffer.WrittenVertexCount(), 4);
    EXPECT_EQ(buffer.Vertices()[2].x, 40.0f);
    EXPECT_EQ(buffer.Vertices()[2].y, 60.0f);
    Flush();
    EXPECT_EQ(CountCalls(std::string("SetProgram(") + panel->programs[0]->GetName().CStr() + ")"), 1);
    EXPECT_EQ(CountCalls(std::string("SetProgram(") + panel->programs[1]->GetName().CStr() + ")"), 0);
    EXPECT_EQ(CountCalls(std::string("SetProgram(") + program->GetName().CStr() + ")"), 0);
    EXPECT_EQ(CountCalls("SetBlend(5, 6, 5, 6)"), 0);          // not the canvas preset
    EXPECT_EQ(CountCalls(std::string("BindTexture(0, 1, ") + texture->GetName().CStr() + ")"), 1);
    EXPECT_EQ(CountCalls("SetUniformMat4(4, [0.01, 0, 0, 0, 0, -0.02, 0, 0, 0, 0, 2, 0, -1, 1, -1, 1])"), 1);
    EXPECT_EQ(CountCalls("DrawIndexed(3, 0, 6)"), 1);

    // A material without a first-pass program draws with the canvas program.
    panel->programs[0].Reset();
    // The material is not named again, so this also shows that the choice of program is made anew
    // for a later rectangle. The program left in programs[1] does not stand in for the missing
    // first one.
    Call(&N::Rect, {Word(0.0f), Word(0.0f), Word(5.0f), Word(5.0f), Word(0.0f)});
    Flush();
    EXPECT_EQ(CountCalls(std::string("SetProgram(") + program->GetName().CStr() + ")"), 1);
}

TEST_F(Render2DTest, CustomTexturesLoadTheirPngOnceUntilCleared)
{
    namespace N = Engine::Render2DNative;
    WritePng("icons/start.png");
    // The script asks for a .tga while the folder holds only the .png of the same name, so the
    // extension has to be replaced for the load to succeed. The 4 x 2 size in the CreateTexture
    // call is that of the written bitmap.
    CallWithString(&N::CustomTexture, "icons/start.tga");
    EXPECT_EQ(CountCalls("CreateTexture(0, 4, 2, 2)"), 1);
    EXPECT_EQ(CountCalls("SetTextureFilter(false, 0)"), 1);
    EXPECT_EQ(CountCalls("SetTextureWrap(true, true)"), 1);
    EXPECT_EQ(CountCalls("UnbindTexture(0)"), 1);
    ASSERT_NE(canvas->customTexture, nullptr);
    RenderTexture* const first = canvas->customTexture;
    CallWithString(&N::CustomTexture, "icons/start.tga");
    CallWithString(&N::CustomTexture, "icons/start.tga");
    EXPECT_EQ(CountCalls("CreateTexture"), 1);
    EXPECT_EQ(canvas->customTexture, first);
    EXPECT_EQ(canvas->textureCache.Count(), 1);

    // A texture that does not load changes nothing and is tried again.
    CallWithString(&N::CustomTexture, "icons/missing.tga");
    CallWithString(&N::CustomTexture, "icons/missing.tga");
    // A failed load keeps the previous texture current and adds no cache entry, so the count stays
    // at 1.
    EXPECT_EQ(canvas->customTexture, first);
    EXPECT_EQ(canvas->textureCache.Count(), 1);
    EXPECT_EQ(CountCalls("CreateTexture"), 1);

    // The rectangle binds it on unit 0; the material name stays.
    CallWithString(&N::Material, "ui/button");
    // Naming a material drops the current custom texture but not the cache: the next call brings
    // back the same texture, as the bind of first's name below confirms.
    EXPECT_EQ(canvas->customTexture, nullptr);
    CallWithString(&N::CustomTexture, "icons/start.tga");
    EXPECT_STREQ(canvas->State().material.CStr(), "ui/button");
    Call(&N::Rect, {Word(0.0f), Word(0.0f), Word(5.0f), Word(5.0f), Word(0.0f)});
    Flush();
    EXPECT_EQ(CountCalls(std::string("BindTexture(0, 0, ") + first->GetName().CStr() + ")"), 1);

    Call(&N::ClearCustomTextures, {});
    EXPECT_EQ(canvas->customTexture, nullptr);
    EXPECT_EQ(canvas->textureCache.Count(), 0);
    // Clearing gives up the bucket array too, not just the entries.
    EXPECT_EQ(canvas->textureCache.BucketCount(), 0);
    device.calls.clear();
    CallWithString(&N::CustomTexture, "icons/start.tga");
    EXPECT_EQ(CountCalls("CreateTexture"), 1);
    // Only checked for not being null: the texture was created again, and its address says nothing
    // about whether it is a new one.
    EXPECT_NE(canvas->customTexture, nullptr);
}

TEST_F(Render2DTest, TextIsMeasuredAndDrawnWithColourCodesForTheCallOnly)
{
    namespace N = Engine::Render2DNative;
    Call(&N::Scale, {Word(2.0f), Word(3.0f)});
    // Done by hand because Call takes plain words, while a string must be pushed and destroyed as
    // an object. From the top the slots are the caller's this, the string, the width and the
    // height, hence At(2) and At(3).
    const auto textSize = [&](const char* value) {
        uint32_t* const empty = stack.sp;
        stack.PushZeros(2);
        stack.PushString(String(value));
        stack.Push(0u);
        N::TextSize(&stack);
        const std::vector<float> size = {std::bit_cast<float>(*stack.At(2)), std::bit_cast<float>(*stack.At(3))};
        stack.DestroyStringAt(1);
        stack.sp = empty;
        return size;
    };
    // Run with the setting both off and on, since a native that forced one value and left it there
    // would pass with the other alone.
    for (bool codes : {false, true}) {
        SCOPED_TRACE(codes);
        text->SetColorCodes(codes);
        // Empty text has no width but still the height of a line: 12 times the vertical scale of 3
        // gives 36.
        EXPECT_EQ(textSize(""), (std::vector<float>{0.0f, 36.0f}));
        // Measured at scale 1 and then multiplied by the horizontal scale of 2; the height does
        // not depend on the letters.
        EXPECT_EQ(textSize("AV"), (std::vector<float>{float(text->MeasureText("AV", 1.0f, -1)) * 2.0f, 36.0f}));
        EXPECT_EQ(text->GetColorCodes(), codes);

        const int32_t before = buffer.WrittenVertexCount();
        uint32_t* const empty = stack.sp;
        stack.PushString(String("AV"));
        stack.Push(Word(5.0f));
        stack.Push(Word(4.0f));
        stack.Push(0u);
        N::Text(&stack);
        // Two floats and the caller's this lie above the string, which puts it at index 3.
        stack.DestroyStringAt(3);
        stack.sp = empty;
        EXPECT_GT(buffer.WrittenVertexCount(), before);
        EXPECT_EQ(text->GetColorCodes(), codes);
    }
}

TEST_F(Render2DTest, LineDrawsNothingAndClipAndBlendAreOnlyStored)
{
    namespace N = Engine::Render2DNative;
    Call(&N::Line, {Word(0.0f), Word(0.0f), Word(50.0f), Word(50.0f), Word(1.0f)});
    Call(&N::Clip, {Word(1.0f), Word(2.0f), Word(3.0f), Word(4.0f)});
    // The blend mode is a plain integer word, so it is passed without Word.
    Call(&N::Blend, {7u});
    EXPECT_EQ(buffer.WrittenVertexCount(), 0);
    // Besides the missing vertices, the command stream must be empty too: neither Clip nor Blend
    // may record a state change.
    EXPECT_TRUE(buffer.Stream().IsEmpty());
    const Engine::Render2D::DrawState& state = canvas->State();
    EXPECT_EQ(state.clip.x, 1.0f);
    EXPECT_EQ(state.clip.y, 2.0f);
    EXPECT_EQ(state.clip.z, 3.0f);
    EXPECT_EQ(state.clip.w, 4.0f);
    EXPECT_EQ(state.blendMode, 7);
    EXPECT_EQ(canvas->stateIndex, 0);
}

TEST_F(Render2DTest, TheTableNamesEveryNative)
{
    std::vector<std::string> names;
    // The names are collected in table order and compared as a whole, so a missing, additional or
    // moved entry fails, as does an entry without a function.
    for (const Engine::Render2DNative::Entry& entry : Engine::Render2DNative::Table()) {
        names.emplace_back(entry.name);
        EXPECT_NE(entry.function, nullptr);
    }
    const std::vector<std::string> expected = {
        "Engine::Render2D::Material", "Engine::Render2D::CustomTexture", "Engine::Render2D::ClearCustomTextures",
        "Engine::Render2D::Scale",    "Engine::Render2D::Color",         "Engine::Render2D::TextSize",
        "Engine::Render2D::Text",     "Engine::Render2D::Rect",          "Engine::Render2D::Line",
        "Engine::Render2D::Clip",     "Engine::Render2D::Blend"};
    EXPECT_EQ(names, expected);
}
