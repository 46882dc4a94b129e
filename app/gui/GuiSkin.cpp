/*
 * Reads a skin description into tables of named images, frames, fonts, icons and sounds, and
 * answers lookups in them. Loading runs a lexer over the stream; a statement loop picks a parser
 * by keyword, and that parser takes its values through the small typed readers here. A reader that
 * fails logs the position and returns false, which ends the whole load. What was read before the
 * error stays in the tables. Sound paths are completed only after parsing.
 */
#include "app/gui/GuiSkin.h"

#include "app/gui/GuiSkinKeywords.h"
#include "core/io/BufferedStream.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/lex/Lexer.h"
#include "core/system/Log.h"


GuiSkin::GuiSkin() = default;
GuiSkin::~GuiSkin() = default;

bool GuiSkin::Load(const Path& path)
{
    Ref<VfsFile> file = Vfs::OpenFile(path.GetString());
    if (!file)
        return false;
    // The local reference keeps the file open until the nested load is done with it.
    return Load(path, *file);
}

bool GuiSkin::Load(const Path& path, Stream& stream)
{
    baseFolder_ = path;
    baseFolder_.Append(String(".."));
    sourceName_ = path.GetString();
    BufferedStream buffered(&stream, BufferedStream::kDefaultBufferSize);
    Lexer lexer(Lexer::ModeDefinition);
    lexer.Open(buffered, sourceName_);
    soundsOfThisLoad_.Clear();
    // The result is kept rather than returned at once: sounds read before an error stay in the
    // table and need their folder as well.
    const bool parsed = ParseStatements(lexer);
    // Sounds are played by path from anywhere, so they point beside the skin;
    // only those this load defined, so a second load does not prefix twice.
    for (int32_t index : soundsOfThisLoad_) {
        Path& sound = sounds_.EntryAt(index).value;
        if (!sound.IsEmpty()) {
            Path full = baseFolder_;
            full.Append(sound);
            sound = full;
        }
    }
    soundsOfThisLoad_.Clear();
    return parsed;
}

bool GuiSkin::ParseStatements(Lexer& lexer)
{
    for (;;) {
        Token token;
        // The keyword is consumed here, so the parser called starts at the token behind it.
        switch (lexer.Next(token)) {
        case TokenEnd: return true;
        case kSkinAtlas:
            if (!ParseAtlas(lexer))
                return false;
            break;
        case kSkinSound:
            if (!ParseSound(lexer))
                return false;
            break;
        case kSkinFrame:
            if (!ParseFrame(lexer))
                return false;
            break;
        case kSkinImage:
            if (!ParseImage(lexer))
                return false;
            break;
        case kSkinCursor:
            if (!ParseCursor(lexer))
                return false;
            break;
        case kSkinFont:
            if (!ParseFont(lexer))
                return false;
            break;
        case kSkinIcon:
            if (!ParseIcon(lexer))
                return false;
            break;
        default: ReportError(kSkinUnexpectedToken, token); return false;
        }
    }
}

void GuiSkin::LogWithPosition(const String& message, const Token& token)
{
    // The message is an argument, not the format, so a percent sign in a name from the skin prints
    // as it is.
    LogLine::Printf("%s at line %d (near column %d, file %s)", message.CStr(), token.line, token.column,
                    token.file.CStr());
}

void GuiSkin::ReportError(const char* message, const Token& token)
{
    LogWithPosition(String(message), token);
}

// Integer and boolean values.

bool GuiSkin::ParseInt(Lexer& lexer, int32_t& out, bool positiveOnly)
{
    Token token;
    lexer.Next(token);
    bool negative = false;
    // The sign is a token of its own. positiveOnly refuses just the minus, so 0 and a leading plus
    // pass.
    if (token.kind == TokenMinus) {
        if (positiveOnly) {
            ReportError("positive integer expected", token);
            return false;
        }
        negative = true;
        lexer.Next(token);
    } else if (token.kind == TokenPlus) {
        lexer.Next(token);
    }
    if (token.kind != TokenInteger) {
        ReportError(kSkinUnexpectedToken, token);
        return false;
    }
    // 2^31 only with the sign that makes it -2^31.
    const uint64_t limit = negative ? (uint64_t(1) << 31) : (uint64_t(1) << 31) - 1;
    if (token.value > limit) {
        ReportError(kSkinIntegerOverflow, token);
        return false;
    }
    // Negated in 64 bits: 2147483648 has no positive int32_t, but its negative fits.
    out = negative ? int32_t(-int64_t(token.value)) : int32_t(token.value);
    return true;
}

bool GuiSkin::ParseUInt(Lexer& lexer, uint32_t& out)
{
    Token token;
    // One plus may lead; a minus ends up in the kind check below and is refused.
    if (lexer.Next(token) == TokenPlus)
        lexer.Next(token);
    if (token.kind != TokenInteger) {
        ReportError(kSkinUnexpectedToken, token);
        return false;
    }
    // A bit above the lowest 32 means the value does not fit: 4294967295 passes, 4294967296 does
    // not.
    if (token.value >> 32) {
        ReportError(kSkinIntegerOverflow, token);
        return false;
    }
    out = uint32_t(token.value);
    return true;
}

bool GuiSkin::ParseBool(Lexer& lexer, bool& out)
{
    Token token;
    switch (lexer.Next(token)) {
    // Integers other than 0 count as true, so 2 is accepted like 1.
    case TokenInteger: out = token.value != 0; return true;
    case kSkinYes: out = true; return true;
    case kSkinNo: out = false; return true;
    default: ReportError(kSkinUnexpectedToken, token); return false;
    }
}

bool GuiSkin::ParseColor(Lexer& lexer, Image::Color& out)
{
    uint32_t word = 0;
    if (!ParseUInt(lexer, word))
        return false;
    // The word is laid out as alpha, red, green, blue from the top byte down: 0x80FF0000 is red
    // with alpha 128. Written with six digits only, a colour has alpha 0.
    out = Image::Color(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24));
    return true;
}

// Names, strings and punctuation.

bool GuiSkin::ParseName(Lexer& lexer, String& name)
{
    Token token;
    lexer.Next(token);
    if (!token.IsIdentifierLike()) {
        ReportError(kSkinUnexpectedToken, token);
        return false;
    }
    name = String(token.Text());
    return true;
}

bool GuiSkin::ParseString(Lexer& lexer, String& out)
{
    Token token;
    const int32_t kind = lexer.Next(token);
    if (kind != TokenString && kind != TokenChar) {
        ReportError(kSkinUnexpectedToken, token);
        return false;
    }
    out = String(token.Text());
    return true;
}

bool GuiSkin::ParseImageRef(Lexer& lexer, int32_t& index)
{
    Token token;
    lexer.Next(token);
    if (!token.IsIdentifierLike()) {
        ReportError(kSkinUnexpectedToken, token);
        return false;
    }
    // The image must already be in the table, so a skin defines its images before the statements
    // that refer to them. Unlike the readers above, a failed lookup does change the output, to a
    // negative index.
    index = images_.FindIndex(String(token.Text()));
    if (index < 0) {
        LogWithPosition(String::FromFormat("Image ref not found: %s", token.Text()), token);
        return false;
    }
    return true;
}

void GuiSkin::WarnRedefinition(const char* kind, const String& name, const Token& token, bool exists)
{
    // Only a warning: parsing goes on, and the caller decides what happens to the old entry.
    if (exists)
        LogWithPosition(String::FromFormat("warning: redefinition of %s %s", kind, name.CStr()), token);
}

// Lookups.

const SkinFrame* GuiSkin::FindFrame(const String& name) const
{
    // Unknown names give null. The pointer leads into the skin's own table, so it must not outlive
    // the skin.
    const int32_t index = frames_.FindIndex(name);
    return index >= 0 ? &frames_.EntryAt(index).value : nullptr;
}

const SkinIcon* GuiSkin::FindIcon(const String& name) const
{
    const int32_t index = icons_.FindIndex(name);
    return index >= 0 ? &icons_.EntryAt(index).value : nullptr;
}

const SkinFont* GuiSkin::FindFont(const String& name) const
{
    const int32_t index = fonts_.FindIndex(name);
    return index >= 0 ? &fonts_.EntryAt(index).value : nullptr;
}

const Path* GuiSkin::FindSound(const String& name) const
{
    const int32_t index = sounds_.FindIndex(name);
    return index >= 0 ? &sounds_.EntryAt(index).value : nullptr;
}

void GuiSkin::ReleaseImages(bool resetAtlas)
{
    bitmapCache_.Free();
    fontCache_.Free();
    // Only the pixels are dropped. The entries stay, so image indexes handed out while parsing
    // still refer to the same images.
    for (auto& entry : images_)
        entry.value.pixels.Reset();
    if (resetAtlas)
        atlas_.Clear();
}
