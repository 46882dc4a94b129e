/*
 * Checks the skin text parser from the outside: a test loads a short skin text, then reads back
 * the stored records and the exact lines logged. Records are found by name, or by index in order
 * of definition, and they refer to images by that index, with -1 for none. The tests separate two
 * outcomes: errors, which end the load and return false, and warnings, after which loading goes
 * on. Expected messages are built with the fixture's At, so they depend on the exact spacing of
 * the skin texts.
 */
#include <climits>
#include <string>
#include <vector>

#include "app/tests/GuiSkinTestSupport.h"

class GuiSkinTest : public SkinFolderTest {};

namespace {

// One skin text that must fail, with its expected message. Line and column count from 1.
struct SkinErrorRow {
    const char* text;
    const char* message;                                  // {} stands for the folder
    int line, column;
};

}  // namespace

// Each failing statement logs one message with the position of the token it
// examined and fails the load.
TEST_F(GuiSkinTest, ErrorsCarryTheirMessageAndPosition)
{
    // The column is that of the offending token, and a sign is a token of its own. In the clip_ofs
    // row ending in -2147483649 the sign is at column 26 and the reported digits are at 27, while
    // "mask -1" is rejected at the sign itself, column 16. A text that ends too early is reported
    // one past its last character: "frame f" has seven, so column 8. The overflow rows lie just
    // outside the accepted range, such as 2147483648 for a signed clip offset and 4294967296 for
    // the mask.
    const SkinErrorRow rows[] = {
        {"atlas -5", "positive integer expected", 1, 7},
        {"atlas x", "Unexpected token", 1, 7},
        {"frame f { min_size 4294967296 0 }", "integer overflow", 1, 20},
        {"frame f { clip_ofs 2147483648 0 0 0 }", "integer overflow", 1, 20},
        {"frame f { clip_ofs 0 0 0 -2147483649 }", "integer overflow", 1, 27},
        {"frame f { mask 4294967296 }", "integer overflow", 1, 16},
        {"frame f { mask -1 }", "Unexpected token", 1, 16},
        {"frame f { color 0x1ffffffff }", "integer overflow", 1, 17},
        {"frame f : nobase { }", "Base def not found: nobase", 1, 11},
        {"frame f {\n  image nothing }", "Image ref not found: nothing", 2, 9},
        {"cursor c { image nothing }", "Image ref not found: nothing", 1, 18},
        {"icon i { image nothing }", "Image ref not found: nothing", 1, 16},
        {"}", "Unexpected token", 1, 1},
        {"button b { }", "Unexpected token", 1, 1},
        {"frame f { hollow maybe }", "Unexpected token", 1, 18},
        {"frame f { source \"x\" }", "Unexpected token", 1, 11},
        {"frame f { image a,", "Image ref not found: a", 1, 17},
        {"frame f", "Unexpected token", 1, 8},
        {"frame { }", "Unexpected token", 1, 7},
        {"image i { source name }", "Unexpected token", 1, 18},
        {"font f { spacing }", "Unexpected token", 1, 18},
        {"sound s { source }", "Unexpected token", 1, 18},
        {"icon i { spacing +x }", "Unexpected token", 1, 19},
    };
    for (const SkinErrorRow& row : rows) {
        SCOPED_TRACE(row.text);
        // A new skin for each row, so that no record or image left by an earlier row can satisfy a
        // reference in this one.
        skin_ = Ref<GuiSkin>(new GuiSkin());
        log_.lines.clear();
        EXPECT_FALSE(LoadSkin(row.text));
        EXPECT_EQ(log_.lines, std::vector<std::string>{At(row.message, row.line, row.column)});
    }
}

TEST_F(GuiSkinTest, IntegersAtTheEdgesOfTheirRange)
{
    // The limits are not symmetric: -2147483648 is accepted while +2147483648 overflows, so the
    // sign has to count in the range check. The mask is unsigned and takes all 32 bits.
    ASSERT_TRUE(LoadSkin("frame f { clip_ofs -2147483648 +2147483647 0 -0 min_size 7 -7 mask 4294967295 }"));
    const SkinFrame* frame = skin_->FindFrame(String("f"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->clipOffsets[0], INT_MIN);
    EXPECT_EQ(frame->clipOffsets[1], INT_MAX);
    EXPECT_EQ(frame->clipOffsets[3], 0);
    EXPECT_EQ(frame->minSize[0], 7);
    EXPECT_EQ(frame->minSize[1], -7);
    EXPECT_EQ(frame->sliceMask, 0xFFFFFFFFu);
    EXPECT_TRUE(log_.lines.empty());
}

// Every keyword of the grammar in one file, each record read back.
TEST_F(GuiSkinTest, EveryStatementAndAttribute)
{
    Font font;
    // The 9 comes back below as the line height, which shows that the font was really read from
    // the file.
    ASSERT_TRUE(font.Create(16, 16, 9, 'A', 'B'));
    WriteFont("f.fnt", font);
    WritePng("a.png", DistinctPixels(3, 3, 1));
    // Both forms of each switch occur (yes, true, 1 and no, false, 0), as do both kinds of quotes.
    // Image b, frame g and font u each leave out attributes, to show what is inherited or
    // defaulted.
    const std::string text =
        "atlas 64\n"
        "image a { source \"a.png\" hotspot 2 -3 }\n"
        "image b : a { hotspot 4 5 }\n"
        "frame f { image a, b min_size 10 20 slice_x 1 1 1 slice_y 1 1 1 wrap_middle yes wrap_edges 1\n"
        "          hollow true clip false clip_ofs 1 2 3 4 color 0x80ff8000 }\n"
        "frame g { mask 7 wrap_middle no wrap_edges 0 clip yes color 0xff000000 }\n"
        "font t { source 'f.fnt' color 0x11223344 color_shadow 0x55667788 shadow yes spacing -2 nofilter }\n"
        "font u : t { shadow no }\n"
        "sound s { source \"click.wav\" }\n"
        "cursor c { image b }\n"
        "icon i { image a color 0x01020304 spacing 5 }\n";
    ASSERT_TRUE(LoadSkin(text));
    // The streamed lines[0] is evaluated only when the check fails, and then the log holds at
    // least one line.
    EXPECT_TRUE(log_.lines.empty()) << log_.lines[0];
    EXPECT_EQ(skin_->GetAtlasPageSize(), 64);

    ASSERT_EQ(skin_->Images().Count(), 2);
    const SkinImage& a = skin_->Images().EntryAt(0).value;
    const SkinImage& b = skin_->Images().EntryAt(1).value;
    EXPECT_STREQ(a.path.CStr(), "a.png");
    EXPECT_EQ(a.hotspotX, 2);
    EXPECT_EQ(a.hotspotY, -3);
    // The path was not given for b and comes from its base a, while the hotspot is its own.
    EXPECT_STREQ(b.path.CStr(), "a.png");
    EXPECT_EQ(b.hotspotX, 4);
    EXPECT_EQ(b.hotspotY, 5);

    const SkinFrame* f = skin_->FindFrame(String("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->image[0], 0);
    EXPECT_EQ(f->image[1], 1);
    EXPECT_EQ(f->minSize[0], 10);
    EXPECT_EQ(f->minSize[1], 20);
    EXPECT_EQ(f->flags, SkinFrame::kWrapMiddle | SkinFrame::kWrapEdges);
    // Hollow only clears a bit in the mask. The middle slice is row 1, column 1, so bit 8 - 4 = 4,
    // and 511 becomes 495.
    EXPECT_EQ(f->sliceMask, 511u & ~SkinFrame::kMiddleSliceBit);
    EXPECT_EQ(f->clip, 0u);
    EXPECT_EQ(f->clipOffsets[0], 1);
    EXPECT_EQ(f->clipOffsets[3], 4);
    // Skin colours are written as alpha, red, green, blue, while Image::Color takes alpha last:
    // 0x80ff8000 is alpha 128, red 255, green 128, blue 0.
    EXPECT_EQ(f->color, Image::Color(255, 128, 0, 128));
    const SkinFrame* g = skin_->FindFrame(String("g"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->sliceMask, 7u);
    EXPECT_EQ(g->flags, 0u);
    EXPECT_EQ(g->clip, 1u);
    EXPECT_EQ(g->color, Image::Color(0, 0, 0, 255));

    const SkinFont* t = skin_->FindFont(String("t"));
    const SkinFont* u = skin_->FindFont(String("u"));
    ASSERT_TRUE(t && u);
    EXPECT_STREQ(t->path.CStr(), "f.fnt");
    EXPECT_EQ(t->color, Image::Color(0x22, 0x33, 0x44, 0x11));
    EXPECT_EQ(t->shadowColor, Image::Color(0x66, 0x77, 0x88, 0x55));
    EXPECT_EQ(t->flags, SkinFont::kShadow);
    EXPECT_EQ(t->spacing, -2);
    EXPECT_EQ(t->noFilter, 1);
    ASSERT_TRUE(t->font);
    EXPECT_EQ(t->font->GetLineHeight(), 9);
    EXPECT_EQ(u->flags, 0u);
    EXPECT_EQ(u->font.Get(), t->font.Get());              // one font per file
    EXPECT_EQ(skin_->FontCache().Count(), 1);

    const Path* sound = skin_->FindSound(String("s"));
    ASSERT_NE(sound, nullptr);
    // Sounds are stored with the skin's folder in front, unlike image and font paths, which stay
    // as written. No click.wav exists here and nothing is logged, so the load does not report an
    // absent sound file.
    EXPECT_STREQ(sound->CStr(), Path(String(PathOf("click.wav").c_str())).CStr());
    EXPECT_EQ(skin_->Cursors().Count(), 1);
    // A cursor is stored as just the index of its image, here 1 for b.
    EXPECT_EQ(skin_->Cursors().EntryAt(0).value, 1);
    const SkinIcon* icon = skin_->FindIcon(String("i"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->image, 0);
    EXPECT_EQ(icon->color, Image::Color(2, 3, 4, 1));
    EXPECT_EQ(icon->spacing, 5);
    // The tile's own x and y are used in the expected rect, so only the 3 x 3 size is checked and
    // the position is left to the atlas.
    EXPECT_EQ(icon->tile.rect, Rect(icon->tile.rect.x, icon->tile.rect.y, 3, 3));
    EXPECT_EQ(icon->tile.page, 0);
}

TEST_F(GuiSkinTest, DefaultsOfTheRecords)
{
    ASSERT_TRUE(LoadSkin("frame f { } font t { } icon i { }"));
    const SkinFrame* f = skin_->FindFrame(String("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->image[0], -1);
    EXPECT_EQ(f->image[1], -1);
    EXPECT_EQ(f->sliceMask, 511u);
    EXPECT_EQ(f->color, Image::Color(255, 255, 255, 255));
    for (const AtlasTile& tile : f->tiles)
        EXPECT_EQ(tile.page, -1);
    const SkinFont* t = skin_->FindFont(String("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->color, Image::Color(255, 255, 255, 255));
    EXPECT_EQ(t->shadowColor, Image::Color(0, 0, 0, 255));
    EXPECT_EQ(t->spacing, 1);
    EXPECT_EQ(t->noFilter, 0);
    EXPECT_FALSE(t->font);
    const SkinIcon* i = skin_->FindIcon(String("i"));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->tile.page, -1);
    EXPECT_EQ(skin_->GetAtlasPageSize(), GuiSkin::kDefaultAtlasPageSize);
    // No image was placed, so no page has been created.
    EXPECT_EQ(skin_->GetAtlas().GetPageCount(), 0);
}

TEST_F(GuiSkinTest, KeywordsAreAcceptedAsNames)
{
    // A word is a keyword only where the grammar expects one. After "frame", after the colon and
    // after "image" it is taken as a name.
    ASSERT_TRUE(LoadSkin("frame clip { } frame button { } image source { } frame yes : clip { image source }"));
    EXPECT_NE(skin_->FindFrame(String("clip")), nullptr);
    EXPECT_NE(skin_->FindFrame(String("button")), nullptr);
    ASSERT_NE(skin_->FindFrame(String("yes")), nullptr);
    EXPECT_EQ(skin_->FindFrame(String("yes"))->image[0], 0);
}

TEST_F(GuiSkinTest, RepeatedAttributesKeepTheLast)
{
    ASSERT_TRUE(LoadSkin("image p { } image q { } image r { }\n"
                         "frame f { image p, q image r color 0x01000000 color 0x02000000 hollow yes hollow no }"));
    const SkinFrame* f = skin_->FindFrame(String("f"));
    ASSERT_NE(f, nullptr);
    // The second image attribute names only r, so it replaces slot 0 and leaves q in slot 1.
    EXPECT_EQ(f->image[0], 2);                            // one name: only the first image
    EXPECT_EQ(f->image[1], 1);
    EXPECT_EQ(f->color.a, 2);
    // The later "hollow no" sets the middle bit again, giving back the full mask.
    EXPECT_EQ(f->sliceMask, 511u);
}

TEST_F(GuiSkinTest, RedefinitionWarnsAndReplaces)
{
    ASSERT_TRUE(LoadSkin("frame a { color 0x01000000 }\nframe a { color 0x02000000 }\n"
                         "sound s { }\nsound s { }\nfont t { } font t { }"));
    EXPECT_EQ(log_.Count(At("warning: redefinition of frame a", 2, 28).c_str()), 1);
    EXPECT_EQ(log_.Count(At("warning: redefinition of sound s", 4, 11).c_str()), 1);
    EXPECT_EQ(log_.Count(At("warning: redefinition of font t", 5, 21).c_str()), 1);
    EXPECT_EQ(skin_->Frames().Count(), 1);
    EXPECT_EQ(skin_->FindFrame(String("a"))->color.a, 2);
}

TEST_F(GuiSkinTest, MissingFilesWarnAndLoadingGoesOn)
{
    WriteText("bad.png", "not a png");
    WriteText("bad.fnt", "not a font");
    ASSERT_TRUE(LoadSkin("image i { source \"missing.png\" }\nimage e { }\nfont t { source \"missing.fnt\" }\n"
                         "font u { source \"bad.fnt\" }"));
    const std::string folder = Path(String(folder_.string().c_str())).CStr();
    // These positions are closing braces too. SkinMessages drops the lines that the file system
    // logs itself, which would otherwise break the comparison.
    EXPECT_EQ(SkinMessages(), (std::vector<std::string>{
                              At("warning: failed to open image file " + folder + "/missing.png", 1, 32),
                              At("warning: failed to open image file " + folder + "/", 2, 11),
                              At("warning: failed to open font file " + folder + "/missing.fnt", 3, 31),
                              At("warning: failed to load font file " + folder + "/bad.fnt", 4, 27),
                          }));
    EXPECT_FALSE(skin_->Images().EntryAt(0).value.pixels);
    EXPECT_FALSE(skin_->FindFont(String("t"))->font);
    // A font file that opens but cannot be parsed still leaves a font object, while one that
    // cannot be opened leaves none.
    EXPECT_TRUE(skin_->FindFont(String("u"))->font);      // what was read is kept
}

TEST_F(GuiSkinTest, EmptyOrBrokenImagesFailTheLoad)
{
    WritePng("empty.png", Bitmap());
    // Unlike a file that cannot be opened, which only warns, a file that opens but yields no
    // pixels ends the load.
    ASSERT_FALSE(LoadSkin("image e { source \"empty.png\" }"));
    const std::string folder = Path(String(folder_.string().c_str())).CStr();
    EXPECT_EQ(log_.lines, std::vector<std::string>{At("error: image is empty: " + folder + "/empty.png", 1, 30)});

    log_.lines.clear();
    WriteText("bad.png", "not a png");
    ASSERT_FALSE(LoadSkin("image b { source \"bad.png\" }"));
    EXPECT_EQ(log_.lines, (std::vector<std::string>{At("warning: failed to load image file " + folder + "/bad.png", 1, 28),
                                                   At("error: image is empty: " + folder + "/bad.png", 1, 28)}));
}

TEST_F(GuiSkinTest, AFailedLoadKeepsWhatWasParsedBefore)
{
    // Frame b fails inside its body and is not stored, and parsing stops there, so c is not
    // reached. The sound before it still gets its folder prefix although the load fails.
    EXPECT_FALSE(LoadSkin("frame a { } sound s { source \"x.wav\" } frame b { mask -1 } frame c { }"));
    EXPECT_NE(skin_->FindFrame(String("a")), nullptr);
    EXPECT_EQ(skin_->FindFrame(String("b")), nullptr);
    EXPECT_EQ(skin_->FindFrame(String("c")), nullptr);
    ASSERT_NE(skin_->FindSound(String("s")), nullptr);
    EXPECT_STREQ(skin_->FindSound(String("s"))->CStr(), Path(String(PathOf("x.wav").c_str())).CStr());
}

// A second load beside the first prefixes only its own sounds.
TEST_F(GuiSkinTest, SoundPathsGoBesideTheSkinOnce)
{
    ASSERT_TRUE(LoadSkin("sound a { source \"a.wav\" } sound e { }"));
    // Loads into the same skin, so the sound a from the first load is still present and must not
    // be prefixed again.
    ASSERT_TRUE(LoadSkin("sound b { source \"sub/b.wav\" }"));
    EXPECT_STREQ(skin_->FindSound(String("a"))->CStr(), Path(String(PathOf("a.wav").c_str())).CStr());
    EXPECT_STREQ(skin_->FindSound(String("b"))->CStr(), Path(String(PathOf("sub/b.wav").c_str())).CStr());
    EXPECT_TRUE(skin_->FindSound(String("e"))->IsEmpty());
}

TEST_F(GuiSkinTest, MissingSkinFileFails)
{
    // Calls Load directly, since LoadSkin would first write the file.
    EXPECT_FALSE(skin_->Load(Path(String(PathOf("absent.txt").c_str()))));
}
