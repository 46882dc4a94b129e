#pragma once
// ObjReader: a Wavefront OBJ text read into plain arrays, for the editor's
// OBJ import and other mesh users.
//
// Reading takes the core lexer's OBJ mode over an 8192-byte buffered stream:
// '#' starts a comment, "+", "-" and "/" are tokens of their own, numbers
// are the lexer's integer (64-bit) and decimal (double) tokens, each rounded
// once to float. Statements:
//
//   v x y z [...]      positions (the rest of the line dropped)
//   vn x y z [...]     normals
//   vt u v [...]       texcoords, stored as (u, 1 - v)
//   f c c c ...        a face; a corner is v, v/vt, v/vt/vn or v//vn, 1-based,
//                      negative ones counted back from the current array end
//   o / g name         object / group name; the next face opens a new group id
//   usemtl / mtllib    material / library name (no file is ever opened)
//   vp, s              the rest of the line dropped; "off" does nothing
//
// A name is the rest of the line with its blanks left out and '#' kept; a
// control character ends it. Any other token between statements is skipped.
//
// Each face is kept twice: as written (PolygonRecord, corners at repeated
// positions dropped) and cut into the fan (0, k - 1, k) (FaceRecord, its
// positions scaled for the test that skips triangles whose middle corner lies
// within kCollinearTolerance of the line through the other two).
//
// After a whole read, in this order: positions scaled (normals not), the
// triangles stably sorted by key, equal positions, normals and texcoords
// welded (exact values, -0 equal to +0, first-seen order), the normals built
// (BuildNormals(false)), the name table cleared.
//
// Errors: Parse returns false with one log line, "Obj parse error at line %d
// (near column %d in file %s)" (a bad number, a fourth index slot, a lexer
// error) or "Invalid vertex index found", "Invalid uv index found", "Invalid
// vnorm index found"; a face index of 0 fails without a line. The arrays then
// hold what was read so far: unscaled, unsorted, unwelded.
//
// Not synchronised: one reader belongs to one thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/lex/Token.h"
#include "core/text/NameTable.h"
#include "core/text/String.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class Lexer;
class Stream;

class ObjReader {
public:
    // What names a triangle's and a polygon's key.
    enum KeyMode : int32_t {
        KeyMaterial = 0,
        KeyGroup = 1,
        KeyObject = 2,                               // any other value too
    };

    // 0-based indices into positions, texcoords and normals; -1 when absent.
    struct Corner {
        int32_t v = -1;
        int32_t vt = -1;
        int32_t vn = -1;
    };

    // One "f" statement as written.
    struct PolygonRecord {
        Array<Corner> corners;
        int32_t groupId = 0;
        String key;
        String groupName;
        String objectName;
    };

    // One fan triangle; the corner order is the winding.
    struct FaceRecord {
        int32_t v[3];
        int32_t vt[3];
        int32_t vn[3];
        int32_t groupId;
        String key;
        String groupName;
        String objectName;

        void ReverseWinding();                       // corners 0 and 2 swap
    };

    // Triangle fans whose middle corner lies this close to the line through
    // the other two are skipped: the editor's geometry tolerance.
    static constexpr float kCollinearTolerance = 1.0f / 1152.0f;
    // The cosine of pi/8 in float: corners whose face normals agree at least
    // this much share a smooth normal.
    static const float kSmoothingCosine;

    ObjReader();
    ObjReader(const ObjReader&) = delete;
    ObjReader& operator=(const ObjReader&) = delete;

    // Resets, reads the whole stream and post-processes. scale multiplies the
    // positions; keyMode picks the key (KeyMode).
    bool Parse(Stream& source, const String& sourceName, const Geom::Vec3& scale, int32_t keyMode);
    void Reset();                                    // as constructed, key mode 0
    void Compact();                                  // capacity = count, polygons excepted
    void ConvertToZUp();                             // (x, y, z) -> (x, -z, y), then ReverseWinding
    void ConvertFromZUp();                           // undoes ConvertToZUp bit for bit
    void ReverseWinding();                           // triangles and polygons alike

    // Post-processing stages, in Parse's order.
    void SortFaces();                                // stable, by key (String::operator<)
    void Weld();                                     // positions, normals, texcoords
    // Gives every triangle corner a texcoord (one appended (0, 0)) and a
    // normal: unless force, the file's normals stay when every triangle had
    // them; otherwise each corner gets the mean of the face normals around its
    // position that lie within kSmoothingCosine of its own face's. Forcing
    // also leaves the polygon corners without a normal.
    void BuildNormals(bool force);

    Array<Geom::Vec3> positions;
    Array<Geom::Vec2> texcoords;                     // (u, 1 - v)
    Array<Geom::Vec3> normals;
    Array<FaceRecord> triangles;
    Array<PolygonRecord> polygons;
    String libraryName;                              // of the last "mtllib"
    String materialName;                             // of the last "usemtl"
    String objectName;                               // of the last "o"
    String groupName;                                // of the last "g"
    int32_t groupCount = 0;
    bool normalsComplete = false;                    // no triangle lacked a normal index

private:
    // Token readers, through token_. Each logs the parse error line for a
    // token it cannot use.
    bool TakeSign(Lexer& lexer);                     // a sign in token_ skipped; true for "-"
    bool ReadFloat(Lexer& lexer, float& value);
    // From the token already in token_ (a face reads one token ahead to see
    // where it ends); magnitudes past INT64_MAX saturate.
    bool ReadInt(Lexer& lexer, int64_t& value);
    bool ReadVec3(Lexer& lexer, Geom::Vec3& value);  // and drops the rest of the line
    bool ReadTexCoord(Lexer& lexer, Geom::Vec2& value);
    String ReadName(Lexer& lexer);                   // the rest of the line, interned
    void DropRestOfLine(Lexer& lexer);
    void LogParseError(const Token& token);

    // Statements to the end of the input; a false from any ends the read.
    bool ReadStatements(Lexer& lexer, const Geom::Vec3& scale);
    bool ReadFace(Lexer& lexer, const Geom::Vec3& scale);
    bool ReadCorners(Lexer& lexer);                  // into corners_
    // A 1-based or negative index of a corner slot (0 v, 1 vt, 2 vn) made 0-based.
    bool ResolveIndex(int64_t value, int32_t slot, int32_t& index);
    void AddPolygonRecord();
    void AddFanTriangles(const Geom::Vec3& scale);
    const String& FaceKey() const;
    void PostProcess(const Geom::Vec3& scale);

    NameTable names_;                                // shares one text per distinct name
    Token token_;                                    // the token readers' scratch
    bool tokenPending_ = false;                      // token_ ended a face and is still to be read
    Array<Corner> corners_;                          // the face being read
    int32_t keyMode_ = KeyMaterial;
    int32_t currentGroup_ = -1;                      // -1 after "o" or "g"
};

// StableSort's 14000-byte merge buffer holds 269 triangles.
static_assert(sizeof(ObjReader::FaceRecord) == 52);
