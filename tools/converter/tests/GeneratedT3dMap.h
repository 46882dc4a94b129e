#pragma once
// Generated T3D maps of any brush count for the growth benchmark and the
// output checksums: a row of cells, each a subtracted room, a subtracted
// corridor to the next cell and two pillars added inside the room. Every
// seventh pillar is rotated, every eleventh semi-solid, every thirteenth
// non-solid, and every nineteenth brush a mover (read only with "-m"). The
// text depends on the brush count alone, so the same count always gives the
// same bytes.
#include <cstdio>
#include <string>

namespace GeneratedT3dMap {

struct BoxBrush {
    const char* actorClass;   // "Brush" or "Mover"
    const char* operation;    // "CsgOper=..." line, or "" for none
    float location[3];
    float half[3];            // half extents
    int yaw;                  // T3D rotation units (65536 a turn)
    int polyFlags;            // 0: no PolyFlags line
};

inline std::string CrLf(const std::string& text) { return text + "\r\n"; }

inline std::string Vector(float x, float y, float z)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%+013.6f,%+013.6f,%+013.6f", x, y, z);
    return text;
}

// The six faces of a box round the origin, outward, as the editor saves a
// cube: normal, texture axes and the corners' signs.
struct BoxFace {
    int normal[3];
    int u[3];
    int v[3];
    int corners[4][3];
};

inline constexpr BoxFace kGeneratedBoxFaces[6] = {
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}},
};

inline constexpr const char* kGeneratedTextures[4] = {"Wall", "Floor", "Ceiling", "Pillar"};

inline std::string BoxPolygons(const float half[3], int texture)
{
    std::string text = CrLf("       Begin PolyList");
    for (int f = 0; f < 6; f++) {
        const BoxFace& face = kGeneratedBoxFaces[f];
        text += CrLf(std::string("          Begin Polygon Texture=") + kGeneratedTextures[(texture + f) % 4]);
        text += CrLf("             Origin   " + Vector(-half[0], -half[1], -half[2]));
        text += CrLf("             Normal   " + Vector(face.normal[0], face.normal[1], face.normal[2]));
        text += CrLf("             TextureU " + Vector(face.u[0], face.u[1], face.u[2]));
        text += CrLf("             TextureV " + Vector(face.v[0], face.v[1], face.v[2]));
        for (const auto& corner : face.corners)
            text += CrLf("             Vertex   " +
                         Vector(corner[0] * half[0], corner[1] * half[1], corner[2] * half[2]));
        text += CrLf("          End Polygon");
    }
    return text + CrLf("       End PolyList");
}

inline std::string BrushActor(const BoxBrush& brush, int index)
{
    char line[160];
    std::string text;
    std::snprintf(line, sizeof(line), "Begin Actor Class=%s Name=%s%d", brush.actorClass, brush.actorClass, index);
    text += CrLf(line);
    if (*brush.operation)
        text += CrLf(std::string("    ") + brush.operation);
    if (brush.polyFlags != 0) {
        std::snprintf(line, sizeof(line), "    PolyFlags=%d", brush.polyFlags);
        text += CrLf(line);
    }
    std::snprintf(line, sizeof(line), "    Begin Brush Name=Model%d", index);
    text += CrLf(line);
    text += BoxPolygons(brush.half, index);
    text += CrLf("    End Brush");
    std::snprintf(line, sizeof(line), "    Location=(X=%f,Y=%f,Z=%f)", brush.location[0], brush.location[1],
                  brush.location[2]);
    text += CrLf(line);
    if (brush.yaw != 0) {
        std::snprintf(line, sizeof(line), "    Rotation=(Yaw=%d)", brush.yaw);
        text += CrLf(line);
    }
    return text + CrLf("End Actor");
}

// Brush number i of a map: cell i / 4, and within the cell the room, the
// corridor, then two pillars.
inline BoxBrush NthBrush(int i)
{
    constexpr float kCellPitch = 1024.0f;   // rooms along x, rows of 32 along y
    const int cell = i / 4;
    const float cx = float(cell % 32) * kCellPitch;
    const float cy = float(cell / 32) * kCellPitch;
    BoxBrush brush{"Brush", "CsgOper=CSG_Subtract", {cx, cy, 0.0f}, {384.0f, 384.0f, 192.0f}, 0, 0};
    switch (i % 4) {
    case 0:
        break;
    case 1:
        brush.location[0] = cx + kCellPitch / 2;
        brush.half[0] = 160.0f;
        brush.half[1] = 96.0f;
        brush.half[2] = 112.0f;
        break;
    default: {
        const float side = (i % 4 == 2) ? -160.0f : 160.0f;
        brush.operation = "CsgOper=CSG_Add";
        brush.location[0] = cx + side;
        brush.location[1] = cy + side / 2;
        brush.location[2] = -32.0f;
        brush.half[0] = 32.0f;
        brush.half[1] = 32.0f;
        brush.half[2] = 160.0f;
        if (i % 7 == 2 || i % 7 == 3)
            brush.yaw = 8192;      // an eighth of a turn
        if (i % 11 == 2)
            brush.polyFlags = 0x20;   // semi-solid
        else if (i % 13 == 3)
            brush.polyFlags = 0x08;   // non-solid
        break;
    }
    }
    if (i % 19 == 18) {
        brush.actorClass = "Mover";
        brush.operation = "";
        brush.location[2] += 64.0f;
    }
    return brush;
}

// A whole map of the given number of brushes, CR LF line ends.
inline std::string Generate(int brushes)
{
    std::string text = CrLf("Begin Map");
    for (int i = 0; i < brushes; i++)
        text += BrushActor(NthBrush(i), i);
    return text + CrLf("End Map");
}

}  // namespace GeneratedT3dMap
