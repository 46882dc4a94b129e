// Random sequences of the editing operations, all undone and then all
// redone: the map (groups, polygons bit for bit, group actors, "*map"
// objects) must come back as it was before, and then as it was after.
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/editor/tests/EdMapOperationsSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// Runs random chains of editing operations on a small scene and checks that undoing and redoing
// all of them restores the map exactly. The map is written out as text before and after the chain,
// and the texts are compared once the undo stack has been walked to its bottom and again to its
// top. One seed drives the choice of operations, the scene's jitter and the selections, so a
// failing chain can be repeated from its seed. Floats are written as their bits, which keeps apart
// values that print alike, such as 0 and -0.
void PutBits(std::ostream& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    // std::hex stays in force on the stream, so without std::dec the counts and indices written
    // later would come out in hex as well.
    out << std::hex << bits << std::dec << " ";
}

// Actors and objects are written by address, so undo and redo must bring back the very same
// objects, not equal copies, and two texts compare only within one run. Selection, bounds and tags
// are not part of the state.
std::string MapState(const EdMap& map)
{
    std::ostringstream out;
    for (int32_t g = 0; g < map.groups.count; ++g) {
        const EdBrush& group = *map.groups[g];
        out << "group " << g << " actor " << group.actor.Get() << "\n";
        for (const EdPoly& p : group.polys) {
            out << " m" << p.material << " bg" << p.brushGroup << " f" << p.flags << " l" << p.brushLinkGroup << ","
                << p.brushLinkPoly << " ";
            for (const Vec3& v : {p.plane.n, p.texOrigin, p.texU, p.texV})
                for (int32_t k = 0; k < 3; ++k)
                    PutBits(out, v[k]);
            PutBits(out, p.plane.d);
            for (const EdVertex& v : p.verts) {
                for (int32_t k = 0; k < 3; ++k)
                    PutBits(out, v.pos[k]);
                PutBits(out, v.uv.x);
                PutBits(out, v.uv.y);
            }
            out << "patch " << p.patchVerts.count << "\n";
        }
    }
    for (const Core::Object* object : map.mapPackage->children)
        out << "object " << object << "\n";
    return out.str();
}

struct Operation {
    const char* name;
    std::function<void(EdMap& map, EdMap& clipboard)> run;
};

// A turn about z by 0.3 radians, whose cosine and sine these are. Turning back would generally
// leave rounding errors, so a bitwise match needs the stored values.
const Geom::Mat3 kTurn(Vec3(0.9553365f, 0.2955202f, 0), Vec3(-0.2955202f, 0.9553365f, 0), Vec3(0, 0, 1));

// Entries are picked by random() % kOperationCount, so adding, removing or moving one changes
// which chains the seeds produce.
const Operation kOperations[] = {
    {"merge", [](EdMap& m, EdMap&) { m.MergeSelection(); }},
    {"cleanup", [](EdMap& m, EdMap&) { m.CleanupGeometry(); }},
    {"triangulate", [](EdMap& m, EdMap&) { m.Triangulate(); }},
    {"delete", [](EdMap& m, EdMap&) { m.DeleteSelection(false); }},
    {"paste", [](EdMap& m, EdMap& c) { m.CopyTo(c); m.Paste(c); }},
    {"duplicate", [](EdMap& m, EdMap&) { m.Duplicate(false); }},
    {"duplicate polys", [](EdMap& m, EdMap&) { m.Duplicate(true); }},
    {"extrude", [](EdMap& m, EdMap&) { m.Extrude(true); }},
    {"hull", [](EdMap& m, EdMap&) { m.ConvexHull(); }},
    {"revolve", [](EdMap& m, EdMap&) { m.Revolve(Vec3(0.3f, 0.1f, 0), Vec3(0, 0, 1)); }},
    {"group", [](EdMap& m, EdMap&) { m.GroupSelection(); }},
    {"flags", [](EdMap& m, EdMap&) { m.ApplyFlags(PF_HIDDEN, PF_STRUCTURAL | PF_HIDDEN); }},
    {"tessellation", [](EdMap& m, EdMap&) { m.ApplyFlags(PF_PATCH_TESS_MASK, PF_PATCH_TESS_MASK); }},
    {"tex op", [](EdMap& m, EdMap&) { m.ApplyTexOp(TexOp::ScaleBoth, 1.7f, 0); }},
    {"material", [](EdMap& m, EdMap&) { m.ApplyMaterial(String("new")); }},
    {"flip axis", [](EdMap& m, EdMap&) { m.FlipAxis(1); }},
    {"move",
     [](EdMap& m, EdMap&) {
         // The selection is moved between BeginPreview and CommitPreview, and the name of the step
         // is given only at the commit.
         m.BeginPreview();
         m.TranslateSelection(Vec3(0.31f, 0.7f, 0.1f));
         m.CommitPreview(String("Move"));
     }},
    {"rotate",
     [](EdMap& m, EdMap&) {
         m.BeginPreview();
         m.RotateSelection(Vec3(0.1f, 0.2f, 0), kTurn);
         m.CommitPreview(String("Rotate"));
     }},
    {"remesh", [](EdMap& m, EdMap&) { m.RemeshPlanar(); }},
    {"brush", [](EdMap& m, EdMap&) { m.AddBrushFromSelection(Name("Engine::Mover")); }},
};
constexpr uint32_t kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);

}  // namespace

class UndoRoundTrip : public ScriptedMapTest {
protected:
    // Six squares in group 0 (every other one in brush group 5, slanted with
    // a tilted corner when skewed), a patch, and a mover of three squares.
    void BuildScene(std::mt19937& random, bool skewed)
    {
        std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
        for (int32_t i = 0; i < 6; ++i) {
            const float x = float(i % 3);
            const float y = float(i / 3);
            // An unskewed scene draws nothing here, while a skewed one draws twice per square, so
            // later draws start from different points of the sequence.
            const float dx = skewed ? jitter(random) : 0.0f;
            const float dz = skewed ? jitter(random) * 0.05f : 0.0f;
            // Skewing shifts the first corner by up to 0.2 in x and 0.01 in z, and lowers the
            // second by dx, so neighbouring edges no longer match exactly.
            EdPoly square = Built({{x + dx, y + 1, dz}, {x + 1, y + 1 - dx, 0}, {x + 1, y, 0}, {x, y, 0}});
            square.brushGroup = i % 2 ? 5 : -1;
            Fill(*map, 0, {square});
        }
        Fill(*map, 0, {BumpPatch(10, 10)});
        mover = map->AddGroup();
        Fill(*map, mover, {BuiltSquare(5, 5), BuiltSquare(6, 5), BuiltSquare(5.5f, 6.25f)});
        // The actor refers to its polygons by group index, so the group has to exist first.
        static_cast<Engine::Brush*>(map->AddActor(Name("Engine::Mover"), Vec3(0, 0, 0)))->mapBrush = mover;
        map->OptimizeBrushes(false);
        map->UnselectAll();
        // Comes last: a step left over from building the scene would be undone by the test too,
        // taking the map back past the state noted as before.
        Stack().Clear(true);
    }

    // Each polygon outside groups 1 and 2 selected with one chance in share.
    void SelectSome(std::mt19937& random, uint32_t share)
    {
        // One number is drawn per polygon looked at, so the polygon count affects later draws. The
        // share is a divisor and must not be 0.
        map->UnselectAll();
        for (int32_t g = 0; g < map->groups.count; ++g)
            if (g != 1 && g != 2)
                for (int32_t i = 0; i < map->groups[g]->polys.count; ++i)
                    if (random() % share == 0)
                        map->SelectPolygon(uint32_t(g), uint32_t(i), false);
    }

    int32_t mover = 0;
};

TEST_F(UndoRoundTrip, RandomOperationSequencesUndoAndRedoExactly)
{
    for (uint32_t seed = 0; seed < 80; ++seed) {
        // The chain is drawn before the scene is built, so the trace can name it in full, even
        // when the vertex limit below ends it early.
        std::mt19937 random{seed};
        std::vector<const Operation*> sequence;
        std::string names;
        for (int32_t k = 0; k < 4; ++k) {
            sequence.push_back(&kOperations[random() % kOperationCount]);
            names += std::string(sequence.back()->name) + "; ";
        }
        SCOPED_TRACE(names + "seed " + std::to_string(seed));
        TearDown();
        SetUp();
        // Odd seeds use the skewed scene, even ones the regular grid.
        BuildScene(random, seed % 2 == 1);
        SelectSome(random, 2);
        const std::string before = MapState(*map);
        for (const Operation* operation : sequence) {
            if (map->CountVertices() > 3000)       // sweeps of sweeps grow fast
                break;
            operation->run(*map, *clipboard);
            if (random() % 2)
                SelectSome(random, 5);
        }
        const std::string after = MapState(*map);

        // The stack was cleared after the scene was built, so its bottom is the state in before;
        // redoing to the top must then reproduce after.
        while (Stack().CanUndo())
            ASSERT_TRUE(Stack().Undo());
        EXPECT_EQ(MapState(*map), before);
        while (Stack().CanRedo())
            ASSERT_TRUE(Stack().Redo());
        EXPECT_EQ(MapState(*map), after);
    }
}
