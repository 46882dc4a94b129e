/*
 * Feeds short OBJ texts to a reader and turns its records into values that gtest can compare and
 * print. A text passes through the fixture's Parse or ParseInto into a memory stream and on to the
 * reader, whose records stay there for the helpers to view. Small expectations use the array
 * views, while Dump suits comparing two whole readers.
 */
#pragma once
// Shared pieces of the OBJ reader tests: a fixture that runs Core, records
// log lines and parses texts, and plain views of the reader's records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/tests/CoreLogTest.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "engine/resources/import/ObjReader.h"

namespace ObjTest {

inline constexpr const char* kTriangleVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

using CornerView = std::array<int32_t, 3>;  // v, vt, vn

// Expects LF text: a line that already ends in CRLF would come out with two CRs.
inline std::string WithCrlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

inline std::vector<CornerView> Corners(const ObjReader::PolygonRecord& polygon)
{
    std::vector<CornerView> corners;
    for (const ObjReader::Corner& c : polygon.corners)
        corners.push_back({c.v, c.vt, c.vn});
    return corners;
}

// These views keep the corner order, so a changed winding shows up as a difference.
inline std::array<int32_t, 3> TriangleV(const ObjReader::FaceRecord& f) { return {f.v[0], f.v[1], f.v[2]}; }
inline std::array<int32_t, 3> TriangleVt(const ObjReader::FaceRecord& f) { return {f.vt[0], f.vt[1], f.vt[2]}; }
inline std::array<int32_t, 3> TriangleVn(const ObjReader::FaceRecord& f) { return {f.vn[0], f.vn[1], f.vn[2]}; }

inline std::array<float, 3> Values(const Geom::Vec3& v) { return {v.x, v.y, v.z}; }
inline std::array<float, 2> Values(const Geom::Vec2& v) { return {v.x, v.y}; }

// Everything a reader holds after a parse, floats by their bits, as text.
inline std::string Dump(const ObjReader& reader)
{
    std::string out;
    // The longest line put here is a triangle's: ten numbers of up to 11 characters plus
    // separators stay below 130. Names have no such limit and are therefore appended to the string
    // outside this buffer.
    char line[160];
    // Compares floats more strictly than ==: 0.0 prints as 00000000 and -0.0 as 80000000, and a
    // NaN can match itself.
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (const Geom::Vec3& p : reader.positions) {
        std::snprintf(line, sizeof line, "v %08x %08x %08x\n", bits(p.x), bits(p.y), bits(p.z));
        out += line;
    }
    for (const Geom::Vec3& n : reader.normals) {
        std::snprintf(line, sizeof line, "vn %08x %08x %08x\n", bits(n.x), bits(n.y), bits(n.z));
        out += line;
    }
    for (const Geom::Vec2& t : reader.texcoords) {
        std::snprintf(line, sizeof line, "vt %08x %08x\n", bits(t.x), bits(t.y));
        out += line;
    }
    for (const ObjReader::FaceRecord& f : reader.triangles) {
        std::snprintf(line, sizeof line, "t %d/%d/%d %d/%d/%d %d/%d/%d g%d ", f.v[0], f.vt[0], f.vn[0], f.v[1],
                      f.vt[1], f.vn[1], f.v[2], f.vt[2], f.vn[2], f.groupId);
        out += line + std::string(f.key.CStr()) + "|" + f.groupName.CStr() + "|" + f.objectName.CStr() + "\n";
    }
    for (const ObjReader::PolygonRecord& p : reader.polygons) {
        out += "p";
        for (const ObjReader::Corner& c : p.corners) {
            std::snprintf(line, sizeof line, " %d/%d/%d", c.v, c.vt, c.vn);
            out += line;
        }
        out += " g" + std::to_string(p.groupId) + " " + p.key.CStr() + "|" + p.groupName.CStr() + "|" +
               p.objectName.CStr() + "\n";
    }
    out += std::string("names ") + reader.libraryName.CStr() + "|" + reader.materialName.CStr() + "|" +
           reader.objectName.CStr() + "|" + reader.groupName.CStr() + "\n";
    out += "groups " + std::to_string(reader.groupCount) + " complete " + std::to_string(reader.normalsComplete) + "\n";
    return out;
}

// A NaN in any one component is enough; infinities do not count.
inline bool HasNaN(const Array<Geom::Vec3>& values)
{
    for (const Geom::Vec3& v : values)
        if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z))
            return true;
    return false;
}

// Core runs for each test so that log lines reach the recorder.
class ObjReaderTest : public CoreLogTest {
protected:
    // Static and given its reader, so a test can parse into several readers and compare them. The
    // file name passed here is the one that parse errors quote.
    static bool ParseInto(ObjReader& reader, const std::string& text, Geom::Vec3 scale = {1.0f, 1.0f, 1.0f},
                          int32_t keyMode = 0)
    {
        // The length is passed explicitly, so it does not depend on a terminating zero.
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        return reader.Parse(stream, String("input_file"), scale, keyMode);
    }
    bool Parse(const std::string& text, Geom::Vec3 scale = {1.0f, 1.0f, 1.0f}, int32_t keyMode = 0)
    {
        return ParseInto(reader, text, scale, keyMode);
    }

    // Keeps its records after Parse for the test to inspect; gtest builds a new fixture, and so a
    // new reader, for each test.
    ObjReader reader;
};

}  // namespace ObjTest
