// The statement parsers of the skin file: each reads its header, then
// attributes up to "}", where the record is finished and stored.
#include "app/gui/GuiSkin.h"
#include "app/gui/GuiSkinKeywords.h"
#include "core/io/BufferedStream.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/lex/Lexer.h"
#include "core/system/Log.h"
#include "image/png/PngRead.h"

// Turns skin statements, apart from atlas, into records in the map of their kind. A parser works
// on a local record: ParseHeader fills in the name and a copy of the base, attributes overwrite
// fields in any order, and the closing brace does the loading or cutting before the record is
// stored. A syntax error before that brace therefore leaves an earlier definition of the name
// untouched. Images have to come before the frames, cursors and icons that refer to them, and a
// base before what derives from it.
template <typename Record>
bool GuiSkin::ParseHeader(Lexer& lexer, const HashMap<String, Record>& map, String& name, Record& record)
{
    if (!ParseName(lexer, name))
        return false;
    Token token;
    if (lexer.Next(token) == TokenColon) {
        lexer.Next(token);
    if (!token.IsIdentifierLike()) {
            ReportError(kSkinUnexpectedToken, token);
            return false;
        }
        const int32_t base = map.FindIndex(String(token.Text()));
        if (base < 0) {
            LogWithPosition(String::FromFormat("Base def not found: %s", token.Text()), token);
            return false;
        }
        // A copy, so later changes to the base do not reach this record. A definition may name its
        // own earlier version as base, since the map still holds it.
        record = map.EntryAt(base).value;
        lexer.Next(token);
    }
    // With a base this is the token after the base's name, otherwise the one after the record's
    // own name, so one test serves both paths.
    if (token.kind != TokenLeftBrace) {
        ReportError(kSkinUnexpectedToken, token);
        return false;
    }
    return true;
}

bool GuiSkin::ParseAtlas(Lexer& lexer)
{
    // EnsureAtlasPages uses this size only while the atlas has none, so the statement has to
    // precede the first frame or icon that cuts a tile.
    return ParseInt(lexer, atlasPageSize_, true);
}

bool GuiSkin::ParseImage(Lexer& lexer)
{
    String name;
    SkinImage image;
    if (!ParseHeader(lexer, images_, name, image))
        return false;
    for (;;) {
        Token token;
        switch (lexer.Next(token)) {
        case kSkinSource:
            if (!ParseString(lexer, image.path))
                return false;
            break;
        case kSkinHotspot:
            if (!ParseInt(lexer, image.hotspotX, false) || !ParseInt(lexer, image.hotspotY, false))
                return false;
            break;
        case TokenRightBrace: {
            // Asked before the record is stored; afterwards the name would be present in any case.
            WarnRedefinition("image", name, token, images_.Contains(name));
            const bool loaded = LoadImagePixels(image, token);
            // Stored even when empty, so what was parsed stays in the skin.
            images_.FindOrAdd(name).Value() = image;
            return loaded;
        }
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}

bool GuiSkin::LoadImagePixels(SkinImage& image, const Token& closing)
{
    // The key is the path as written, so images naming the same source share one bitmap while it
    // stays cached.
    if (Ref<Bitmap>* cached = bitmapCache_.FindValue(image.path)) {
        image.pixels = *cached;
        return true;
    }
    Path full = baseFolder_;
    full.Append(image.path);
    Ref<VfsFile> file = image.path.IsEmpty() ? Ref<VfsFile>() : Vfs::OpenFile(full.GetString());
    if (!file) {
        LogWithPosition(String::FromFormat("warning: failed to open image file %s", full.CStr()), closing);
        // Pixels copied from a base must go, or an image whose own file is missing would show the
        // base's picture. Frames and icons skip a null bitmap when cutting.
        image.pixels.Reset();
        return true;
    }
    image.pixels = Ref<Bitmap>(new Bitmap());
    // Cached before decoding: both references point at the same bitmap, so the read below fills
    // the cached one too.
    bitmapCache_.FindOrAdd(image.path).Value() = image.pixels;
    BufferedStream buffered(file.Get(), BufferedStream::kDefaultBufferSize);
    if (!PngRead::Read(buffered, *image.pixels))
        LogWithPosition(String::FromFormat("warning: failed to load image file %s", full.CStr()), closing);
    if (image.pixels->IsEmpty()) {
        LogWithPosition(String::FromFormat("error: image is empty: %s", full.CStr()), closing);
        return false;
    }
    return true;
}

bool GuiSkin::ParseFrame(Lexer& lexer)
{
    String name;
    SkinFrame frame;
    if (!ParseHeader(lexer, frames_, name, frame))
        return false;
    for (;;) {
        Token token;
        bool on = false;
        switch (lexer.Next(token)) {
        case kSkinImage:
            if (!ParseImageRef(lexer, frame.image[0]))
                return false;
            // Scan only looks ahead, so the comma still has to be consumed by Next. Without a
            // comma image[1] keeps what it had, -1 or the base's image.
            if (lexer.Scan(token) == TokenComma) {
                lexer.Next(token);
                if (!ParseImageRef(lexer, frame.image[1]))
                    return false;
            }
            break;
        case kSkinMinSize:
            if (!ParseInt(lexer, frame.minSize[0], false) || !ParseInt(lexer, frame.minSize[1], false))
                return false;
            break;
        case kSkinSliceX:
            // Widths 8 16 8 make columns starting at 0, 8 and 24 of the image. Zero or negative
            // sizes are accepted here, and CutTileSet cuts nothing for them.
            for (int32_t& width : frame.sliceWidths)
                if (!ParseInt(lexer, width, false))
                    return false;
            break;
        case kSkinSliceY:
            for (int32_t& height : frame.sliceHeights)
                if (!ParseInt(lexer, height, false))
                    return false;
            break;
        case kSkinWrapMiddle:
        case kSkinWrapEdges: {
            const uint32_t bit = token.kind == kSkinWrapMiddle ? SkinFrame::kWrapMiddle : SkinFrame::kWrapEdges;
            if (!ParseBool(lexer, on))
                return false;
            frame.flags = on ? frame.flags | bit : frame.flags & ~bit;
            break;
        }
        case kSkinHollow:
            if (!ParseBool(lexer, on))
                return false;
            // Clearing the middle turns 511 into 495. hollow and mask write the same field, so
            // their order counts: a mask of 511 after a true hollow brings the middle back.
            frame.sliceMask = on ? frame.sliceMask & ~SkinFrame::kMiddleSliceBit
                                 : frame.sliceMask | SkinFrame::kMiddleSliceBit;
            break;
        case kSkinMask:
            if (!ParseUInt(lexer, frame.sliceMask))
                return false;
            break;
        case kSkinClip:
            if (!ParseBool(lexer, on))
                return false;
            frame.clip = on ? frame.clip | 1u : frame.clip & ~1u;
            break;
        case kSkinClipOfs:
            for (int32_t& offset : frame.clipOffsets)
                if (!ParseInt(lexer, offset, false))
                    return false;
            break;
        case kSkinColor:
            if (!ParseColor(lexer, frame.color))
                return false;
            break;
        case TokenRightBrace:
            WarnRedefinition("frame", name, token, frames_.Contains(name));
            // Cutting waits for the brace because sizes and mask may follow the image. Pieces that
            // CutTileSet does not place keep the tiles copied from a base.
            CutTileSet(frame, 0);
            // With one image, set 1 points at the same atlas areas as set 0, so DrawFrame can use
            // either and no atlas space is spent twice. The copy has to follow the cutting of set
            // 0.
            if (frame.image[1] < 0) {
                for (int32_t i = 0; i < 9; ++i)
                    frame.tiles[9 + i] = frame.tiles[i];
            } else {
                CutTileSet(frame, 1);
            }
            frames_.FindOrAdd(name).Value() = frame;
            return true;
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}

bool GuiSkin::ParseFont(Lexer& lexer)
{
    String name;
    SkinFont font;
    if (!ParseHeader(lexer, fonts_, name, font))
        return false;
    for (;;) {
        Token token;
        bool on = false;
        switch (lexer.Next(token)) {
        case kSkinSource:
            if (!ParseString(lexer, font.path))
                return false;
            break;
        case kSkinColor:
            if (!ParseColor(lexer, font.color))
                return false;
            break;
        case kSkinColorShadow:
            if (!ParseColor(lexer, font.shadowColor))
                return false;
            break;
        case kSkinShadow:
            if (!ParseBool(lexer, on))
                return false;
            font.flags = on ? font.flags | SkinFont::kShadow : font.flags & ~SkinFont::kShadow;
            break;
        case kSkinSpacing:
            if (!ParseInt(lexer, font.spacing, false))
                return false;
            break;
        // Takes no value, and no attribute clears it, so a font derived from one with nofilter has
        // it as well.
        case kSkinNoFilter: font.noFilter = 1; break;
        case TokenRightBrace:
            WarnRedefinition("font", name, token, fonts_.Contains(name));
            LoadFontFile(font, token);
            fonts_.FindOrAdd(name).Value() = font;
            return true;
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}

void GuiSkin::LoadFontFile(SkinFont& record, const Token& closing)
{
    if (Ref<Font>* cached = fontCache_.FindValue(record.path)) {
        record.font = *cached;
        return;
    }
    Path full = baseFolder_;
    full.Append(record.path);
    Ref<VfsFile> file = record.path.IsEmpty() ? Ref<VfsFile>() : Vfs::OpenFile(full.GetString());
    if (!file) {
        LogWithPosition(String::FromFormat("warning: failed to open font file %s", full.CStr()), closing);
        // Drops a font copied from a base, which would otherwise be used in place of the missing
        // file.
        record.font.Reset();
        return;
    }
    record.font = Ref<Font>(new Font());
    // The entry stays after a failed read, so later fonts with this path get the same object and
    // the file is not opened again while it is cached.
    fontCache_.FindOrAdd(record.path).Value() = record.font;
    BufferedStream buffered(file.Get(), BufferedStream::kDefaultBufferSize);
    if (!record.font->Read(buffered))
        LogWithPosition(String::FromFormat("warning: failed to load font file %s", full.CStr()), closing);
}

bool GuiSkin::ParseSound(Lexer& lexer)
{
    String name;
    Path path;
    if (!ParseHeader(lexer, sounds_, name, path))
        return false;
    for (;;) {
        Token token;
        String source;
        switch (lexer.Next(token)) {
        case kSkinSource:
            if (!ParseString(lexer, source))
                return false;
            path = Path(source);
            break;
        case TokenRightBrace: {
            WarnRedefinition("sound", name, token, sounds_.Contains(name));
            auto entry = sounds_.FindOrAdd(name);
            entry.Value() = path;
            // No file is opened for a sound, so a wrong path goes unnoticed here. The index is
            // kept because the path just stored is still as written.
            soundsOfThisLoad_.Add(entry.Index());
            return true;
        }
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}

bool GuiSkin::ParseCursor(Lexer& lexer)
{
    String name;
    int32_t image = -1;
    if (!ParseHeader(lexer, cursors_, name, image))
        return false;
    for (;;) {
        Token token;
        switch (lexer.Next(token)) {
        case kSkinImage:
            if (!ParseImageRef(lexer, image))
                return false;
            break;
        case TokenRightBrace:
            WarnRedefinition("cursor", name, token, cursors_.Contains(name));
            // An index into images_, or -1 if no image was given. Unlike a frame, which holds cut
            // tiles, it follows the image entry when that name is defined again.
            cursors_.FindOrAdd(name).Value() = image;
            return true;
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}

bool GuiSkin::ParseIcon(Lexer& lexer)
{
    String name;
    SkinIcon icon;
    if (!ParseHeader(lexer, icons_, name, icon))
        return false;
    for (;;) {
        Token token;
        switch (lexer.Next(token)) {
        case kSkinImage:
            if (!ParseImageRef(lexer, icon.image))
                return false;
            break;
        case kSkinColor:
            if (!ParseColor(lexer, icon.color))
                return false;
            break;
        case kSkinSpacing:
            if (!ParseInt(lexer, icon.spacing, false))
                return false;
            break;
        case TokenRightBrace:
            WarnRedefinition("icon", name, token, icons_.Contains(name));
            // A derived icon that changes only its colour is still cut again and takes atlas space
            // of its own. If the image has no pixels, the tile copied from the base stays.
            PlaceIcon(icon);
            icons_.FindOrAdd(name).Value() = icon;
            return true;
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}
