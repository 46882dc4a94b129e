#pragma once
// GuiSkin: what the GUI draws with, read from a skin definition file: named
// images, nine-slice frames cut into one texture atlas, fonts, sounds, cursors
// and icons.
//
// The file is read with the Lexer in definition mode; statements:
//   atlas N                                   page edge, N > 0 (1024 until set)
//   image NAME [: BASE] { source STR | hotspot INT INT }
//   frame NAME [: BASE] { image ID [, ID] | min_size INT INT | slice_x INT INT INT
//                         | slice_y INT INT INT | wrap_middle BOOL | wrap_edges BOOL
//                         | hollow BOOL | mask UINT | clip BOOL | clip_ofs INT INT INT INT
//                         | color UINT }
//   font NAME [: BASE] { source STR | color UINT | color_shadow UINT | shadow BOOL
//                        | spacing INT | nofilter }
//   sound NAME [: BASE] { source STR }
//   cursor NAME [: BASE] { image ID }
//   icon NAME [: BASE] { image ID | color UINT | spacing INT }
// A keyword where a name is expected is taken as the name. Attributes may
// repeat, the last one winning. Colours are 0xAARRGGBB. BOOL is an integer
// (non-zero true) or yes, no, true, false.
//
// Errors: every parse message is logged with " at line %d (near column %d,
// file %s)" of the token examined; "Unexpected token", "positive integer
// expected", "integer overflow", "Base def not found: %s", "Image ref not
// found: %s" and "error: image is empty: %s" fail the load, which keeps what
// was parsed before. Warnings (redefinitions, image and font files that do
// not open or load) let the load go on. "Failed to allocate atlas tile (%d x
// %d)" has no position and stops only the cutting of that tile set.
//
// Main thread only.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/io/Path.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "image/Color.h"
#include "image/atlas/Atlas.h"
#include "image/bitmap/Bitmap.h"
#include "image/font/Font.h"

class Lexer;
class Stream;
struct Token;

struct SkinImage {
    String path;                                          // as written in the file
    Ref<Bitmap> pixels;                                   // null or empty when not loaded
    int32_t hotspotX = 0;                                 // kept, not read by the GUI
    int32_t hotspotY = 0;
};

struct SkinFrame {
    static constexpr uint32_t kWrapMiddle = 1;
    static constexpr uint32_t kWrapEdges = 2;
    static constexpr uint32_t kAllSlices = 511;
    static constexpr uint32_t kMiddleSliceBit = 1u << 4;

    // Bit of the slice at row r, column c (bit 4 is the middle).
    static constexpr uint32_t SliceBit(int32_t row, int32_t column) { return 1u << (8 - (3 * row + column)); }
    // Tile of set k, row r, column c.
    static constexpr int32_t TileIndex(int32_t set, int32_t row, int32_t column) { return 9 * set + 3 * row + column; }

    int32_t image[2] = {-1, -1};                          // image indices of tile sets 0 and 1
    int32_t minSize[2] = {0, 0};                          // kept, not read by drawing or layout
    int32_t sliceWidths[3] = {0, 0, 0};                   // left, middle, right columns [px]
    int32_t sliceHeights[3] = {0, 0, 0};                  // top, middle, bottom rows [px]
    uint32_t flags = 0;                                   // kWrapMiddle, kWrapEdges
    uint32_t sliceMask = kAllSlices;
    int32_t clipOffsets[4] = {0, 0, 0, 0};                // inner margins left, top, right, bottom
    uint32_t clip = 0;
    Image::Color color{255, 255, 255, 255};               // tint
    AtlasTile tiles[18];
};

struct SkinFont {
    static constexpr uint32_t kShadow = 1;

    String path;                                          // as written; the GUI's key for its canvas
    Image::Color color{255, 255, 255, 255};
    Image::Color shadowColor{0, 0, 0, 255};
    uint32_t flags = 0;
    int32_t spacing = 1;
    int32_t noFilter = 0;
    Ref<Font> font;
};

struct SkinIcon {
    int32_t image = -1;
    Image::Color color{255, 255, 255, 255};
    AtlasTile tile;                                       // the whole image in the atlas
    int32_t spacing = 1;
};

class GuiSkin : public RefCounted {
public:
    static constexpr int32_t kDefaultAtlasPageSize = 1024;

    GuiSkin();
    ~GuiSkin() override;

    // Parses the file (through the virtual file system) into this skin:
    // definitions add to and replace what is there.
    bool Load(const Path& path);
    // The same from an open stream; files it names are found beside path.
    bool Load(const Path& path, Stream& stream);
    // After upload: empties both caches, drops every image's pixels and, with
    // resetAtlas, destroys the atlas pages.
    void ReleaseImages(bool resetAtlas);

    const SkinFrame* FindFrame(const String& name) const;
    const SkinIcon* FindIcon(const String& name) const;
    const SkinFont* FindFont(const String& name) const;
    const Path* FindSound(const String& name) const;

    int32_t GetAtlasPageSize() const { return atlasPageSize_; }
    Atlas& GetAtlas() { return atlas_; }
    const Atlas& GetAtlas() const { return atlas_; }
    const Path& GetBaseFolder() const { return baseFolder_; }
    const HashMap<String, Path>& Sounds() const { return sounds_; }
    const HashMap<String, SkinImage>& Images() const { return images_; }
    const HashMap<String, SkinFrame>& Frames() const { return frames_; }
    const HashMap<String, SkinFont>& Fonts() const { return fonts_; }
    const HashMap<String, int32_t>& Cursors() const { return cursors_; }
    const HashMap<String, SkinIcon>& Icons() const { return icons_; }
    const HashMap<String, Ref<Bitmap>>& BitmapCache() const { return bitmapCache_; }
    const HashMap<String, Ref<Font>>& FontCache() const { return fontCache_; }

    // Parsing steps, each logging its own failure.
    bool ParseInt(Lexer& lexer, int32_t& out, bool positiveOnly);
    bool ParseUInt(Lexer& lexer, uint32_t& out);
    bool ParseBool(Lexer& lexer, bool& out);
    bool ParseColor(Lexer& lexer, Image::Color& out);
    void ReportError(const char* message, const Token& token);

private:
    bool ParseStatements(Lexer& lexer);
    bool ParseAtlas(Lexer& lexer);
    bool ParseImage(Lexer& lexer);
    bool ParseFrame(Lexer& lexer);
    bool ParseFont(Lexer& lexer);
    bool ParseSound(Lexer& lexer);
    bool ParseCursor(Lexer& lexer);
    bool ParseIcon(Lexer& lexer);
    // NAME, then ": BASE" copying base's record into record, then "{".
    template <typename Record>
    bool ParseHeader(Lexer& lexer, const HashMap<String, Record>& map, String& name, Record& record);
    bool ParseName(Lexer& lexer, String& name);
    bool ParseImageRef(Lexer& lexer, int32_t& index);
    bool ParseString(Lexer& lexer, String& out);
    void WarnRedefinition(const char* kind, const String& name, const Token& token, bool exists);
    void LogWithPosition(const String& message, const Token& token);

    // At the closing brace, whose position the messages carry.
    bool LoadImagePixels(SkinImage& image, const Token& closing);
    void LoadFontFile(SkinFont& record, const Token& closing);

    // Slicing (GuiSkinSlicing.cpp).
    void EnsureAtlasPages();
    void CutTileSet(SkinFrame& frame, int32_t set);
    void PlaceIcon(SkinIcon& icon);                       // the whole image as a middle slice
    bool PlaceSlice(const Bitmap& source, const Rect& slice, AtlasTile& tile);

    int32_t atlasPageSize_ = kDefaultAtlasPageSize;
    Atlas atlas_;
    HashMap<String, Path> sounds_;
    HashMap<String, SkinImage> images_;
    HashMap<String, SkinFrame> frames_;
    HashMap<String, SkinFont> fonts_;
    HashMap<String, int32_t> cursors_;
    HashMap<String, SkinIcon> icons_;
    HashMap<String, Ref<Font>> fontCache_;
    HashMap<String, Ref<Bitmap>> bitmapCache_;
    Path baseFolder_;
    String sourceName_;                                   // file named in messages
    Array<int32_t> soundsOfThisLoad_;                     // entries whose path is still as written
};
