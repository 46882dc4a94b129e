/*
 * Runs the GUI system against real skin files and a device that records its calls as strings. A
 * test that needs a skin writes images, fonts and a skin text into the test folder, loads them,
 * looks things up by name or draws, and then compares the result. Drawing goes into one vertex
 * buffer that the fixture shares with the GUI system, so positions, colours and texture
 * coordinates are read straight from its vertices. Tests that read vertices call BeginFrame first
 * and so find just their own quads. Programs and texture bindings show up in the device's call
 * list only after Flush.
 */
#include <string>
#include <vector>

#include "app/gui/Edit.h"
#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/Canvas2DTestSupport.h"
#include "app/tests/GuiSkinTestSupport.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"

class GuiSystemTest : public SkinFolderTest {
protected:
    void SetUp() override
    {
        SkinFolderTest::SetUp();
        buffer_ = std::make_unique<InspectableBufferUv2>();
        buffer_->SetDevice(&device_, false);
        gui_ = Ref<GuiSystem>(new GuiSystem(false));
        // No default font is passed, so a test here that draws text has to take its canvas from a
        // skin font.
        gui_->Init(buffer_.get(), nullptr, nullptr);
        // Drops what the setup itself recorded, so the list starts with the calls a test causes.
        device_.calls.clear();
    }
    void TearDown() override
    {
        // The GUI system was given a raw pointer to the buffer, so it goes first. The buffer is
        // then detached from the device before it is destroyed.
        gui_.Reset();
        buffer_->SetDevice(nullptr, false);
        buffer_.reset();
        SkinFolderTest::TearDown();
    }
    bool LoadGuiSkin(const std::string& text)
    {
        WriteText("gui.txt", text);
        // The skin text lies in the same folder as the files it names, so a source such as "i.png"
        // can be written without a path.
        return gui_->LoadSkin(Path(String(PathOf("gui.txt").c_str())));
    }
    // The quads written since the last frame: their corner positions.
    std::vector<Rect> QuadRects() const
    {
        std::vector<Rect> rects;
        // Four vertices make a quad, and a remainder of fewer than four is ignored. Vertex 0 is
        // the top-left corner and vertex 2 the one diagonally opposite, so their difference is the
        // size. This holds for unrotated quads; fractions are cut off by the casts.
        for (int32_t i = 0; i + 3 < buffer_->WrittenVertexCount(); i += 4) {
            const PosColorUv2Vertex* v = buffer_->Vertices() + i;
            rects.emplace_back(int32_t(v[0].x), int32_t(v[0].y), int32_t(v[2].x - v[0].x), int32_t(v[2].y - v[0].y));
        }
        return rects;
    }
    // Nine distinct w x h slices of 4 x 4 pixels in one 12 x 12 image.
    void WriteNineSliceSkin(const std::string& extra)
    {
        WritePng("n.png", DistinctPixels(12, 12, 9));
        WritePng("m.png", DistinctPixels(6, 6, 8));
        // A failing ASSERT_TRUE returns from this helper only. The calling test records the
        // failure but runs on.
        ASSERT_TRUE(LoadGuiSkin("atlas 64 image n { source \"n.png\" } image m { source \"m.png\" }\n"
                                "frame f { image n slice_x 4 4 4 slice_y 4 4 4 }\n"
                                "frame j { image n, m slice_x 4 4 4 slice_y 4 4 4 }\n" +
                                extra));
    }

    // Declared before the buffer and the GUI system, so it is destroyed after both of them.
    RecordingRenderDevice device_;
    std::unique_ptr<InspectableBufferUv2> buffer_;
    Ref<GuiSystem> gui_;
};

TEST_F(GuiSystemTest, ElementNamesAndDefaultStyles)
{
    // A GUI system of its own, because the fixture's has already been through Init and could not
    // show the state before it. Element names can be read at this point, while the styles are
    // still blank.
    Ref<GuiSystem> fresh(new GuiSystem(true));
    EXPECT_STREQ(fresh->GetElementName(33).CStr(), "progressbar_progress");
    EXPECT_STREQ(fresh->GetElementName(0).CStr(), "button");
    EXPECT_STREQ(fresh->GetElementName(41).CStr(), "menubar_item_open");
    EXPECT_TRUE(fresh->styles.label[0].name.IsEmpty());   // styles come with Init
    Canvas2D font;
    fresh->Init(nullptr, &font, nullptr);
    const GuiStyles& s = fresh->styles;
    EXPECT_STREQ(s.progress[0].name.CStr(), "progressbar");
    EXPECT_STREQ(s.progress[1].name.CStr(), "progressbar");
    EXPECT_STREQ(s.label[0].name.CStr(), "label");
    // The style keeps the pointer passed to Init, not a copy of the canvas.
    EXPECT_EQ(s.label[0].font, &font);
    EXPECT_EQ(s.label[0].text, Image::Color(0, 0, 0, 255));
    EXPECT_EQ(s.label[1].text, Image::Color(160, 160, 160, 255));
    EXPECT_EQ(s.edit[0].selection, Image::Color(16, 48, 255, 192));
    EXPECT_EQ(s.edit[0].border, Image::Color(16, 16, 16, 255));
    EXPECT_EQ(s.toolButton[0].background, Image::Color(192, 192, 192, 0));
    EXPECT_EQ(s.listItem[2].background, Image::Color(16, 48, 128, 128));
    EXPECT_STREQ(s.scrollBar[1].sliderName.CStr(), "scrollbar_slider_over");
    EXPECT_EQ(s.codeEdit.syntax[7], Image::Color(128, 32, 192, 255));
    EXPECT_EQ(s.codeEdit.syntax[8], Image::Color());
    EXPECT_EQ(s.codeEdit.currentLine, Image::Color(173, 214, 255, 255));
    // These states have no default style: name, font and colours keep their initial values even
    // after Init.
    for (const auto* name : {&s.button[1].name, &s.edit[1].name, &s.checkBox[1].name, &s.checkBox[3].name})
        EXPECT_TRUE(name->IsEmpty());
    EXPECT_EQ(s.button[1].font, nullptr);
    EXPECT_EQ(s.edit[1].selection, Image::Color());
    EXPECT_EQ(s.checkBox[1].text, Image::Color());
    // The font is declared after the GUI system and would be destroyed before it. The explicit
    // release lets go of the styles' pointers while the font still exists.
    fresh.Reset();
}

TEST_F(GuiSystemTest, InitBuildsTheFourPrograms)
{
    EXPECT_NE(gui_->GetColorProgram(), nullptr);
    EXPECT_NE(gui_->GetTextureProgram(), nullptr);
    EXPECT_NE(gui_->GetAlphaTestProgram(), nullptr);
    EXPECT_NE(gui_->GetGreyProgram(), nullptr);
}

TEST_F(GuiSystemTest, LoadSkinUploadsPagesAndOneCanvasPerFontFile)
{
    Font font;
    BuildCanvasTestFont(font);
    WriteFont("f.fnt", font);
    WritePng("i.png", DistinctPixels(14, 14, 1));
    // The five icons share one image, yet each takes its own place in the atlas. A 32-pixel page
    // holds two padded icons across and two down, so the fifth one opens a second page. Both fonts
    // name the same file, which is what makes them share a canvas below.
    ASSERT_TRUE(LoadGuiSkin("atlas 32 image i { source \"i.png\" } icon a { image i } icon b { image i }\n"
                            "icon c { image i } icon d { image i } icon e { image i }\n"
                            "font t { source \"f.fnt\" color 0x80102030 spacing 3 } font u { source \"f.fnt\" nofilter }\n"
                            "sound click { source \"click.wav\" }"));
    ASSERT_EQ(gui_->GetSkin()->GetAtlas().GetPageCount(), 2);   // five padded 14 x 14 icons, four a page
    EXPECT_EQ(gui_->SkinTextures().count, 2);
    int32_t created = 0;
    for (const std::string& call : device_.calls) {
        // The comparison adds 1 for a match and 0 otherwise, giving one texture creation for each
        // of the two pages.
        created += call == "CreateTexture(0, 32, 32, 1)";
        EXPECT_NE(call, "SetTextureFilter(false, 0)") << "the font file is bound once, without nofilter";
    }
    EXPECT_EQ(created, 2);
    EXPECT_EQ(gui_->Fonts().Count(), 1);
    // Not released: the pages stay for IconAlphaAt.
    EXPECT_EQ(gui_->GetSkin()->BitmapCache().Count(), 0);
    EXPECT_EQ(gui_->GetSkin()->GetAtlas().GetPageCount(), 2);

    Geom::Mat4 projection = Geom::Mat4::Identity;
    // An otherwise unused entry serves as a marker. Seeing 7 again in the canvas proves that
    // FindFont hands out a canvas with the GUI system's projection, although that was set after
    // the skin was loaded.
    projection.rows[3].x = 7.0f;
    gui_->SetProjection(projection);
    Canvas2D* canvas = gui_->FindFont(String("t"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetLetterSpacing(), 3);
    // Skin colours are written with alpha in the highest byte: 0x80102030 is red 0x10, green 0x20,
    // blue 0x30 and alpha 0x80.
    EXPECT_EQ(canvas->GetColor(), Image::Color(0x10, 0x20, 0x30, 0x80));
    EXPECT_EQ(canvas->GetProjection().rows[3].x, 7.0f);
    EXPECT_EQ(gui_->FindFont(String("u")), canvas);
    EXPECT_EQ(gui_->FindFont(String("")), nullptr);
    EXPECT_EQ(gui_->FindFont(String("none")), nullptr);
    // The sound file is never written, so this lookup depends on the skin text alone. The relative
    // source comes back as a path inside the skin's folder.
    EXPECT_STREQ(gui_->FindSoundFile(String("click")).CStr(), Path(String(PathOf("click.wav").c_str())).CStr());
    EXPECT_TRUE(gui_->FindSoundFile(String("none")).IsEmpty());
}

TEST_F(GuiSystemTest, NothingWithoutASkin)
{
    EXPECT_EQ(gui_->FindFont(String("t")), nullptr);
    EXPECT_EQ(gui_->FindIcon(String("i")), nullptr);
    EXPECT_EQ(gui_->FindFrame(String("f")), nullptr);
    EXPECT_TRUE(gui_->FindSoundFile(String("s")).IsEmpty());
    EXPECT_EQ(gui_->DrawFrameByName(String("f"), Rect(0, 0, 10, 10), 0, 511), nullptr);
    EXPECT_EQ(gui_->IconAlphaAt(String("i"), 0, 0), 0);
    // A load that fails leaves the system without a skin, as the null check after it confirms.
    EXPECT_FALSE(gui_->LoadSkin(Path(String(PathOf("absent.txt").c_str()))));
    EXPECT_EQ(gui_->GetSkin(), nullptr);
}

TEST_F(GuiSystemTest, UnknownFrameDrawsNothing)
{
    WriteNineSliceSkin("");
    buffer_->BeginFrame(false);
    EXPECT_EQ(gui_->DrawFrameByName(String("missing"), Rect(0, 0, 40, 30), 0, 511), nullptr);
    EXPECT_EQ(buffer_->WrittenVertexCount(), 0);
    // Besides the vertices, the command stream must stay empty, so an unknown name leaves no trace
    // in the frame.
    EXPECT_TRUE(buffer_->Stream().IsEmpty());
}

namespace {

struct FramePlacementRow {
    const char* name;
    uint32_t edges;
    // One bit for each of the nine slices. 511 has all nine set.
    uint32_t pieces;
    std::vector<Rect> rects;                              // in drawing order
    std::vector<int32_t> sets;                            // tile set of each piece
};

}  // namespace

// Set 0 slices are 4 x 4; set 1 (image m) cuts 4 x 4 slices that run out
// after 6 pixels: 2-pixel right column and bottom row.
TEST_F(GuiSystemTest, DrawFramePlacement)
{
    WriteNineSliceSkin("frame h { image n hollow yes slice_x 4 4 4 slice_y 4 4 4 }");
    // With 4-pixel corners the middle slice is 40 - 8 = 32 wide and 30 - 8 = 22 high. The right
    // column starts at 10 + 40 - 4 = 46 and the bottom row at 20 + 30 - 4 = 46, so the two equal
    // numbers are a coincidence.
    const Rect r(10, 20, 40, 30);
    const std::vector<Rect> all = {Rect(10, 20, 4, 4),  Rect(14, 20, 32, 4),  Rect(46, 20, 4, 4),
                                   Rect(10, 24, 4, 22), Rect(14, 24, 32, 22), Rect(46, 24, 4, 22),
                                   Rect(10, 46, 4, 4),  Rect(14, 46, 32, 4),  Rect(46, 46, 4, 4)};
    // A hollow frame leaves out the centre even when the mask asks for it. A joined edge takes its
    // three slices from set 1, corners included: joining left switches pieces 0, 3 and 6. With all
    // edges joined only the centre stays in set 0.
    const FramePlacementRow rows[] = {
        {"f", 0, 511, all, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"h", 0, 511, {all[0], all[1], all[2], all[3], all[5], all[6], all[7], all[8]}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"f", 0, SkinFrame::SliceBit(0, 0) | SkinFrame::SliceBit(1, 1), {all[0], all[4]}, {0, 0}},
        {"j", WF_JOIN_LEFT, 511, all, {1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"j", WF_JOIN_TOP, 511, all, {1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"j", WF_JOIN_RIGHT, 511, all, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"j", WF_JOIN_BOTTOM, 511, all, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {"j", kWidgetEdgeStyleMask, 511, all, {1, 1, 1, 1, 0, 1, 1, 1, 1}},
    };
    for (const FramePlacementRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " edges " + std::to_string(row.edges));
        buffer_->BeginFrame(false);
        const SkinFrame* frame = gui_->FindFrame(String(row.name));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(gui_->DrawFrameByName(String(row.name), r, row.edges, row.pieces), frame);
        EXPECT_EQ(QuadRects(), row.rects);
        // Each quad's top-left texture coordinate names its tile.
        std::vector<int32_t> sets;
        int32_t quad = 0;
        for (int32_t piece = 0; piece < 9; ++piece) {
            const uint32_t bit = SkinFrame::SliceBit(piece / 3, piece % 3);
            // A slice is drawn when both the request and the frame's own mask allow it. The quad
            // index advances only for drawn slices, which keeps it in step with the vertices: in
            // the hollow frame, piece 5 is quad 4.
            if (!(row.pieces & frame->sliceMask & bit))
                continue;
            const PosColorUv2Vertex& v = buffer_->Vertices()[4 * quad++];
            int32_t set = -1;
            for (int32_t k = 1; k >= 0; --k) {             // set 0 where both sets agree
                // Set 0 lies at indices 0 to 8 and set 1 at 9 to 17. A coordinate that matches
                // neither leaves -1, which no expected row contains.
                const Rect& t = frame->tiles[9 * k + piece].rect;
                if (v.u == float(t.x) / 64.0f && v.v == float(t.y) / 64.0f)
                    set = k;
            }
            sets.push_back(set);
        }
        EXPECT_EQ(sets, row.sets);
    }
}

TEST_F(GuiSystemTest, DrawImageQuadProgramsAndCoordinates)
{
    WritePng("i.png", DistinctPixels(5, 3, 1));
    ASSERT_TRUE(LoadGuiSkin("atlas 64 image i { source \"i.png\" } icon x { image i color 0x80ff0000 }"));
    const SkinIcon* icon = gui_->FindIcon(String("x"));
    ASSERT_NE(icon, nullptr);
    float uv0[2], uv1[2];
    ASSERT_TRUE(gui_->GetIconUV(icon, uv0, uv1));
    EXPECT_FLOAT_EQ(uv0[0], float(icon->tile.rect.x) / 64.0f);
    // The end coordinate lies past the last pixel: tile start plus the image height of 3, divided
    // by the page size of 64.
    EXPECT_FLOAT_EQ(uv1[1], float(icon->tile.rect.y + 3) / 64.0f);
    EXPECT_FALSE(gui_->GetIconUV(nullptr, uv0, uv1));

    buffer_->BeginFrame(false);
    EXPECT_EQ(gui_->DrawIconByName(String("x"), 3, 4, 0.0f, false), icon);
    EXPECT_EQ(QuadRects(), std::vector<Rect>{Rect(3, 4, 5, 3)});
    // Vertex 2 is the bottom-right corner, so it carries the end coordinates. The icon's colour
    // 0x80ff0000 arrives as red 255 and alpha 128.
    const PosColorUv2Vertex& v = buffer_->Vertices()[2];
    EXPECT_FLOAT_EQ(v.u, uv1[0]);
    EXPECT_FLOAT_EQ(v.v, uv1[1]);
    EXPECT_EQ(std::vector<int>(v.color, v.color + 4), (std::vector<int>{255, 0, 0, 128}));
    ASSERT_TRUE(buffer_->Flush(true));
    const std::string texture = gui_->GetTextureProgram()->GetName().CStr();
    const std::string page = gui_->SkinTextures()[0]->GetName().CStr();
    std::vector<std::string> calls = device_.TakeCalls();
    // Guards the iterator arithmetic below, which steps back six entries from the end. Only the
    // tail is compared, because loading the skin has left earlier calls in the same list.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 6, calls.end()),
              (std::vector<std::string>{"SetProgram(" + texture + ")",
                                        "SetUniformMat4(4, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])",
                                        "SetUniformInt(3, 0)", "BindTexture(0, 0, " + page + ")",
                                        "SetVertexBuffer(vb0)", "DrawIndexed(3, 0, 6)"}));

    buffer_->BeginFrame(false);
    gui_->DrawIcon(icon, 0, 0, 0.0f, true);
    // The grey flag is set for both draws, but a default-built tile has no image to turn grey and
    // is drawn with the colour program.
    gui_->DrawImageQuad(AtlasTile(), Rect(0, 0, 2, 2), Image::Color(1, 2, 3, 4), 0.0f, true);
    ASSERT_TRUE(buffer_->Flush(true));
    const std::string grey = gui_->GetGreyProgram()->GetName().CStr();
    const std::string color = gui_->GetColorProgram()->GetName().CStr();
    int32_t greySets = 0, colorSets = 0;
    for (const std::string& call : device_.TakeCalls()) {
        greySets += call == "SetProgram(" + grey + ")";
        colorSets += call == "SetProgram(" + color + ")";
    }
    EXPECT_EQ(greySets, 1);
    EXPECT_EQ(colorSets, 1);
}

// Both texture axes divide by the page width, also on a page that is not
// square: 64 x 32 here, so v = 4 / 64, not 4 / 32.
TEST_F(GuiSystemTest, ImageQuadCoordinatesDivideByThePageWidthOnBothAxes)
{
    ASSERT_TRUE(LoadGuiSkin("atlas 64"));
    // Set by hand after loading, since the skin text gives a single size and so a square page.
    ASSERT_TRUE(gui_->GetSkin()->GetAtlas().SetPageSize(64, 32));
    buffer_->BeginFrame(false);
    gui_->DrawImageQuad(AtlasTile{Rect(8, 4, 16, 12), 0}, Rect(0, 0, 16, 12), Image::Color(), 0.0f, false);
    ASSERT_EQ(buffer_->WrittenVertexCount(), 4);
    // Corners run top-left, top-right, bottom-right, bottom-left. The far corner is 8 + 16 = 24
    // and 4 + 12 = 16 pixels.
    const float expected[4][2] = {{8, 4}, {24, 4}, {24, 16}, {8, 16}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(buffer_->Vertices()[k].u, expected[k][0] / 64.0f) << k;
        EXPECT_EQ(buffer_->Vertices()[k].v, expected[k][1] / 64.0f) << k;
    }
}

// Turned by 90 degrees about the middle of the left edge: the edge's middle
// stays, the far side swings below it.
TEST_F(GuiSystemTest, RotatedQuadTurnsAboutTheLeftEdgeMiddle)
{
    buffer_->BeginFrame(false);
    gui_->DrawImageQuad(AtlasTile(), Rect(10, 20, 8, 4), Image::Color(), 90.0f, false);
    ASSERT_EQ(buffer_->WrittenVertexCount(), 4);
    // The pivot is (10, 22). A corner at offset (x, y) from it moves to (-y, x): the top-right one
    // at (8, -2) goes to (2, 8), which is (12, 30) on screen. The comparison allows a small error
    // because the rotation is done in floats.
    const float expected[4][2] = {{12, 22}, {12, 30}, {8, 30}, {8, 22}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(buffer_->Vertices()[k].x, expected[k][0], 1e-4f) << k;
        EXPECT_NEAR(buffer_->Vertices()[k].y, expected[k][1], 1e-4f) << k;
    }
}

TEST_F(GuiSystemTest, FillRect)
{
    buffer_->BeginFrame(false);
    // A rectangle with zero or negative size counts as success and writes nothing.
    EXPECT_TRUE(FillRect(buffer_.get(), Rect(0, 0, 0, 5), Image::Color(1, 2, 3, 4)));
    EXPECT_TRUE(FillRect(buffer_.get(), Rect(0, 0, 5, -1), Image::Color(1, 2, 3, 4)));
    EXPECT_EQ(buffer_->WrittenVertexCount(), 0);
    EXPECT_TRUE(FillRect(buffer_.get(), Rect(1, 2, 3, 4), Image::Color(1, 2, 3, 4)));
    EXPECT_EQ(QuadRects(), std::vector<Rect>{Rect(1, 2, 3, 4)});
    const PosColorUv2Vertex& v = buffer_->Vertices()[1];
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
    EXPECT_EQ(std::vector<int>(v.color, v.color + 4), (std::vector<int>{1, 2, 3, 4}));
}

// The alpha of the icon's atlas pixels, until the pages are released.
TEST_F(GuiSystemTest, IconAlphaAtAndReleasedPages)
{
    // Alpha is 10 * (4 * y + x) + 5, so each pixel has its own value, from 5 at the first to 155
    // at the last. None is 0, which keeps a real pixel apart from the 0 returned for an unknown
    // icon or released pages.
    Bitmap icon(4, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            icon.Row(y)[x] = uint32_t(10 * (4 * y + x) + 5) << 24 | 0xFFFFFFu;
    WritePng("i.png", icon);
    ASSERT_TRUE(LoadGuiSkin("atlas 32 image i { source \"i.png\" } icon x { image i }"));
    EXPECT_EQ(gui_->IconAlphaAt(String("x"), 0.0f, 0.0f), 5);
    EXPECT_EQ(gui_->IconAlphaAt(String("x"), 1.0f, 1.0f), 155);
    // Positions run from 0 to 1 across the icon and are scaled by size minus one: 0.5 * 3 = 1.5.
    // The nearest pixel is (2, 2), with alpha 105.
    EXPECT_EQ(gui_->IconAlphaAt(String("x"), 0.5f, 0.5f), 10 * (4 * 2 + 2) + 5);  // 1.5 rounds to 2
    EXPECT_EQ(gui_->IconAlphaAt(String("y"), 0.0f, 0.0f), 0);
    gui_->GetSkin()->ReleaseImages(true);
    EXPECT_EQ(gui_->IconAlphaAt(String("x"), 0.0f, 0.0f), 0);
}

// An edit drawn with a skin font: the text before the selection in the
// font's own colour, the selection in the selected-text colour, the rest in
// the style's text colour.
TEST_F(GuiSystemTest, EditWithASkinFontColoursTheThreeParts)
{
    Ref<Font> font(new Font());
    BuildCanvasTestFont(*font);
    WriteFont("f.fnt", *font);
    ASSERT_TRUE(LoadGuiSkin("font edit { source \"f.fnt\" color 0x80102030 }"));
    // The file's glyph pages are not part of this skin; the font is bound
    // to the device directly.
    Canvas2D* canvas = gui_->FindFont(String("edit"));
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(canvas->SetFont(font.Get(), device_, 0));
    gui_->styles.edit[0].text = Image::Color(1, 2, 3, 255);
    gui_->styles.edit[0].selectedText = Image::Color(4, 5, 6, 255);
    auto* edit = new Edit();
    // The test keeps a plain pointer for drawing and never deletes the edit itself after handing
    // it to the root.
    gui_->GetRoot()->AddChild(edit, 0.0f, -1);
    edit->SetSize(60, 20);
    edit->SetText(String("AVA"));
    // The range from 1 up to but excluding 2 selects the middle "V", leaving one letter on either
    // side.
    edit->selStart = 1;
    edit->selEnd = 2;
    buffer_->BeginFrame(false);
    edit->Draw(buffer_.get());
    // Five fallback quads, then "A", the selection quad, "V" and "A".
    ASSERT_EQ(buffer_->WrittenVertexCount(), 9 * 4);
    const auto colourOfQuad = [&](int32_t quad) {
        const PosColorUv2Vertex& v = buffer_->Vertices()[4 * quad];
        return std::vector<int>(v.color, v.color + 4);
    };
    // Quads 0 to 4 are the fallback box and quad 6 is the selection's background, so the letters
    // are quads 5, 7 and 8.
    EXPECT_EQ(colourOfQuad(5), (std::vector<int>{0x10, 0x20, 0x30, 0x80}));
    EXPECT_EQ(colourOfQuad(7), (std::vector<int>{4, 5, 6, 255}));
    EXPECT_EQ(colourOfQuad(8), (std::vector<int>{1, 2, 3, 255}));
}
