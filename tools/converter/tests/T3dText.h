#pragma once
// Small T3D texts for the importer's tests, with CR LF line ends as the
// editor saves them, and the texture headers the importer reads sizes from.
#include <cstdint>
#include <string>

namespace T3dText {

inline std::string Line(const std::string& text)
{
    return text + "\r\n";
}

inline std::string MapText(const std::string& body)
{
    return Line("Begin Map") + body + Line("End Map");
}

// A polygon with its origin at 0, the given T3D normal and a frame of the
// x and y axes; extra lines come after the frame, before the vertices.
inline std::string Triangle(const std::string& attributes, const std::string& a, const std::string& b,
                            const std::string& c, const std::string& normal = "0,0,1", const std::string& extra = "")
{
    return Line("Begin Polygon " + attributes) + Line("Origin   0,0,0") + Line("Normal   " + normal) +
           Line("TextureU +00001.000000,+00000.000000,+00000.000000") +
           Line("TextureV +00000.000000,+00001.000000,+00000.000000") + extra + Line("Vertex   " + a) +
           Line("Vertex   " + b) + Line("Vertex   " + c) + Line("End Polygon");
}

// A brush actor: its operation line (none when empty), the property lines
// before its polygon list, and the polygons.
inline std::string Brush(const std::string& operation, const std::string& before, const std::string& polys)
{
    return Line("Begin Actor Class=Brush Name=Brush0") + (operation.empty() ? "" : Line(operation)) + before +
           Line("Begin Brush Name=Model0") + Line("Begin PolyList") + polys + Line("End PolyList") +
           Line("End Brush") + Line("End Actor");
}

inline std::string AddBrush(const std::string& before, const std::string& polys)
{
    return Brush("CsgOper=CSG_Add", before, polys);
}

inline std::string Actor(const std::string& className, const std::string& lines)
{
    return Line("Begin Actor Class=" + className + " Name=" + className + "0") + lines + Line("End Actor");
}

inline void PutWordLittleEndian(std::string& bytes, size_t at, uint16_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

// The 128-byte PCX header with the given window (width xMax + 1 - xMin).
inline std::string PcxHeader(uint16_t xMin, uint16_t xMax, uint16_t yMin, uint16_t yMax)
{
    std::string bytes(128, '\0');
    bytes[0] = 10;   // manufacturer
    bytes[1] = 5;    // version
    bytes[2] = 1;    // run-length encoded
    bytes[3] = 8;    // bits per plane
    PutWordLittleEndian(bytes, 4, xMin);
    PutWordLittleEndian(bytes, 6, yMin);
    PutWordLittleEndian(bytes, 8, xMax);
    PutWordLittleEndian(bytes, 10, yMax);
    return bytes;
}

// The first 24 bytes of a PNG file: signature, IHDR length and type, width
// and height (big-endian, signed 32-bit as the importer reads them).
inline std::string PngPrefix(int32_t width, int32_t height)
{
    std::string bytes = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\x0DIHDR", 8);
    for (int32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((uint32_t(value) >> shift) & 0xFF);
    return bytes;
}

}  // namespace T3dText
