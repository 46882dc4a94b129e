// The statement loop of ObjReader and its token readers.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/lex/KeywordTable.h"
#include "core/lex/Lexer.h"
#include "core/system/Log.h"
#include "engine/resources/import/ObjReader.h"

namespace {

// The token kind of an OBJ keyword, taken from the lexer's own table.
constexpr int32_t ObjKeywordKind(std::string_view text)
{
    for (const Keyword& keyword : kObjKeywords)
        if (text == keyword.text)
            return keyword.id;
    return TokenNone;
}

constexpr int32_t kObjPosition = ObjKeywordKind("v");
constexpr int32_t kObjNormal = ObjKeywordKind("vn");
constexpr int32_t kObjTexcoord = ObjKeywordKind("vt");
constexpr int32_t kObjParameter = ObjKeywordKind("vp");
constexpr int32_t kObjFace = ObjKeywordKind("f");
constexpr int32_t kObjObject = ObjKeywordKind("o");
constexpr int32_t kObjGroup = ObjKeywordKind("g");
constexpr int32_t kObjSmoothing = ObjKeywordKind("s");
constexpr int32_t kObjLibrary = ObjKeywordKind("mtllib");
constexpr int32_t kObjMaterial = ObjKeywordKind("usemtl");

// Names keep '#' and leave out blanks ("Old Stone" is "OldStone").
constexpr uint32_t kObjNameLineFlags = Lexer::LineKeepHash | Lexer::LineDropBlanks;

}  // namespace

bool ObjReader::ReadStatements(Lexer& lexer, const Geom::Vec3& scale)
{
    Geom::Vec3 vec3;
    Geom::Vec2 vec2;
    for (;;) {
        const int32_t kind = tokenPending_ ? token_.kind : lexer.Next(token_);
        tokenPending_ = false;
        switch (kind) {
        case TokenEnd:
            return true;
        case TokenError:
            LogParseError(token_);
            return false;
        case kObjPosition:
            if (!ReadVec3(lexer, vec3))
                return false;
            positions.Add(vec3);
            break;
        case kObjNormal:
            if (!ReadVec3(lexer, vec3))
                return false;
            normals.Add(vec3);
            break;
        case kObjTexcoord:
            if (!ReadTexCoord(lexer, vec2))
                return false;
            texcoords.Add(vec2);
            break;
        case kObjFace:
            if (!ReadFace(lexer, scale))
                return false;
            break;
        case kObjObject:
            currentGroup_ = -1;
            objectName = ReadName(lexer);
            break;
        case kObjGroup:
            currentGroup_ = -1;
            groupName = ReadName(lexer);
            break;
        case kObjLibrary:
            libraryName = ReadName(lexer);
            break;
        case kObjMaterial:
            materialName = ReadName(lexer);
            break;
        case kObjParameter:
        case kObjSmoothing:
            DropRestOfLine(lexer);
            break;
        default:
            break;  // "off", and any token outside a statement
        }
    }
}

// After a sign token the number's own token follows.
bool ObjReader::TakeSign(Lexer& lexer)
{
    if (token_.kind == TokenMinus) {
        lexer.Next(token_);
        return true;
    }
    if (token_.kind == TokenPlus)
        lexer.Next(token_);
    return false;
}

bool ObjReader::ReadFloat(Lexer& lexer, float& value)
{
    lexer.Next(token_);
    const bool negative = TakeSign(lexer);
    double number;
    if (token_.kind == TokenInteger)
        number = double(token_.value);
    else if (token_.kind == TokenFloat && !std::isnan(token_.Double()))
        number = token_.Double();
    else {
        // The lexer reads some decimal texts as NaN (an integer part past the
        // double range under an exponent below it): no value the file can have meant.
        LogParseError(token_);
        return false;
    }
    value = float(negative ? -number : number);
    return true;
}

bool ObjReader::ReadInt(Lexer& lexer, int64_t& value)
{
    const bool negative = TakeSign(lexer);
    if (token_.kind != TokenInteger) {
        LogParseError(token_);
        return false;
    }
    const int64_t magnitude = token_.value > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(token_.value);
    value = negative ? -magnitude : magnitude;
    return true;
}

bool ObjReader::ReadVec3(Lexer& lexer, Geom::Vec3& value)
{
    if (!ReadFloat(lexer, value.x) || !ReadFloat(lexer, value.y) || !ReadFloat(lexer, value.z))
        return false;
    DropRestOfLine(lexer);  // a "w" or vertex colours
    return true;
}

bool ObjReader::ReadTexCoord(Lexer& lexer, Geom::Vec2& value)
{
    float u, v;
    if (!ReadFloat(lexer, u) || !ReadFloat(lexer, v))
        return false;
    value = Geom::Vec2(u, 1.0f - v);
    DropRestOfLine(lexer);
    return true;
}

// A control character ends the text: the lexer answers it with an error
// token that keeps the text read so far, and reading goes on after it.
String ObjReader::ReadName(Lexer& lexer)
{
    lexer.ReadLine(token_, kObjNameLineFlags);
    // After a Clear the table's index 0 stands for its first text, not for
    // the empty one, so the empty name never goes through it.
    if (token_.length == 0)
        return String();
    const String name(token_.Text(), token_.length);
    String shared = name;
    names_.InternString(shared);
    return shared == name ? shared : name;  // a table out of storage answers index 0
}

void ObjReader::DropRestOfLine(Lexer& lexer)
{
    lexer.ReadLine(token_, kObjNameLineFlags);
}

void ObjReader::LogParseError(const Token& token)
{
    LogLine::Printf("Obj parse error at line %d (near column %d in file %s)", token.line, token.column,
                    token.file.CStr());
}
