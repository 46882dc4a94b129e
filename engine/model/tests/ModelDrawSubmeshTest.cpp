// Submesh draws as the recording device sees them replayed: the bound
// material's program, the uniforms in order, the buffers and the draw.
#include "engine/model/tests/ModelDrawTestSupport.h"

// Gives each model a lightmap callback that leaves two traces: a lightmapProbe uniform recorded in
// the command buffer, which shows where in the draw it ran, and an entry in lightmapCalls, which
// shows the material and argument it was given.
class ModelSubmeshDrawTest : public ModelDrawTest {
protected:
    void SetUp() override
    {
        ModelDrawTest::SetUp();
        // A skip or a failed ASSERT in the base only returns from the base's SetUp, so it has to
        // be looked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        probe = ModelLightmapCallback::FromLambda([this](CommandBufferBase* cb, Material* material, int32_t argument) {
            cb->SetUniformInt("lightmapProbe", argument);
            lightmapCalls.push_back(std::string(material->name.CStr()) + " " + std::to_string(argument));
        });
    }
    void TearDown() override
    {
        // The lambda holds a pointer to this fixture, so the fixture's own handle to it is dropped
        // before the base takes the device and the cache apart.
        probe.Reset();
        ModelDrawTest::TearDown();
    }
    // The caller owns the model and passes it in empty, since FillModelQuad appends to its arrays.
    // Submesh 0 then draws with stone and submesh 1 with wood.
    void MakeModel(ModelFile& model, bool isStatic)
    {
        FillModelQuad(model, isStatic);
        model.lightmapCallback = probe;
        Prepare(model);
    }

    ModelLightmapCallback probe;
    std::vector<std::string> lightmapCalls;      // "material argument"
};

using DrawCalls = std::vector<std::string>;

// Pins the complete order of calls for one submesh. Three groups depend on the case: the colours
// follow colorFlag, the lightmap group needs a static model outside the shadow pass, and the
// skinning arrays need a pose with at least one entry.
TEST_F(ModelSubmeshDrawTest, UniformOrderOfASingleDraw)
{
    const DrawCalls lighting = {"SetUniformVec3(lightDir)", "SetUniformVec3(lightColor)", "SetUniformVec3(ambColor)"};
    const DrawCalls colours = {"SetUniformVec4(color0)", "SetUniformVec4(color1)", "SetUniformVec2(fadeout)"};
    const DrawCalls transforms = {"SetUniformMat4(model)", "SetUniformMat3(model_vector)", "SetUniformMat4(proj)",
                                  "SetUniformVec3(worldCamPos)"};
    // The probe's uniform stands first, so the callback must run after the transforms and before
    // lightmap_offset is set.
    const DrawCalls lightmap = {"SetUniformInt(lightmapProbe)", "SetUniformVec4(lightmap_offset)"};
    // The 2 is the number of entries in the pose of the one case that sends these arrays.
    const DrawCalls skinning = {"SetUniformVec4Array(skinQuat, 2)", "SetUniformVec4Array(skinTrans, 2)"};
    const DrawCalls buffers = {"SetVertexBuffer(Models/quad.mdl)", "SetIndexBuffer(Models/quad.mdl)"};
    // Strings the groups together in the order given, so the position of a group in the list is
    // the position its calls must have in the replay.
    auto join = [](std::initializer_list<DrawCalls> parts) {
        DrawCalls all;
        for (const DrawCalls& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        bool isStatic;
        bool colorFlag;
        int32_t poseCount;                       // -1: no pose
        bool shadow;
        int32_t submesh;
        DrawCalls expected;
        const char* lightmapCall;                // "" when not called
    };
    // The middle number of DrawIndexed is where the submesh's indices start: submesh 1 begins at
    // triangle 1, so 1 * 3 = 3. The shadow case uses submesh 1 because wood names shade as its
    // shadow material and stone names none, which is why shade's program is expected there.
    const Case cases[] = {
        {"static", true, false, -1, false, 0,
         join({{"SetProgram(stone)"}, lighting, transforms, lightmap, buffers, {"DrawIndexed(3, 0, 3)"}}), "stone 7"},
        {"static with colours", true, true, -1, false, 1,
         join({{"SetProgram(wood)"}, lighting, colours, transforms, lightmap, buffers, {"DrawIndexed(3, 3, 3)"}}),
         "wood 7"},
        {"static shadow pass", true, false, -1, true, 1,
         join({{"SetProgram(shade)"}, lighting, transforms, buffers, {"DrawIndexed(3, 3, 3)"}}), ""},
        {"skinned with a pose", false, false, 2, false, 0,
         join({{"SetProgram(stone)"}, lighting, transforms, skinning, buffers, {"DrawIndexed(3, 0, 3)"}}), ""},
        {"skinned without a pose", false, false, -1, false, 0,
         join({{"SetProgram(stone)"}, lighting, transforms, buffers, {"DrawIndexed(3, 0, 3)"}}), ""},
        {"skinned with an empty pose", false, true, 0, false, 0,
         join({{"SetProgram(stone)"}, lighting, colours, transforms, buffers, {"DrawIndexed(3, 0, 3)"}}), ""},
    };
    for (const Case& c : cases) {
        ModelFile model;
        MakeModel(model, c.isStatic);
        SkeletonTransform pose;
        // A count of 0 still makes a pose, only an empty one, which is a different input from the
        // null pointer that -1 leads to. Both must draw without skinning uniforms.
        if (c.poseCount >= 0) {
            ASSERT_TRUE(pose.SetCount(c.poseCount));
            for (int32_t i = 0; i < c.poseCount; ++i) {
                pose.rotations[i] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
                pose.translations[i] = Geom::Vec4(float(i), 0.0f, 0.0f, 1.0f);
            }
        }
        // params belongs to the fixture and lives on through the loop while pose dies at the end
        // of each turn, so every field that a case varies is written again each time. A pointer
        // left from the previous case would dangle.
        params.pose = c.poseCount >= 0 ? &pose : nullptr;
        params.colorFlag = c.colorFlag;
        params.shadowFlag = c.shadow;
        params.pass = c.shadow ? 2 : 0;
        params.lightmapArgument = 7;
        // The list grows with each callback, so without this a case would also see the calls of
        // the cases before it.
        lightmapCalls.clear();
        EXPECT_TRUE(model.DrawSubmesh(c.submesh, buffer, params)) << c.name;
        EXPECT_EQ(ReplayedDrawCalls(), c.expected) << c.name;
        EXPECT_EQ(lightmapCalls, *c.lightmapCall ? DrawCalls{c.lightmapCall} : DrawCalls{}) << c.name;
    }
}

// Checks what is sent rather than the order. The inputs differ from one another, so a uniform
// filled from the wrong field shows up in the comparison.
TEST_F(ModelSubmeshDrawTest, UniformValuesOfASingleDraw)
{
    ModelFile model;
    MakeModel(model, true);
    // The root transform scales by 2 and moves x by 1, the world matrix moves z by 5. Applying the
    // root first gives the last row [1, 0, 5, 1] expected below; the other order would scale the 5
    // as well and give [1, 0, 10, 1].
    model.header.rootTransform = Geom::Mat4({2.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f, 0.0f},
                                            {0.0f, 0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
    params.world[0] = Geom::Mat4({1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                 {0.0f, 0.0f, 5.0f, 1.0f});
    // Sixteen different numbers, so a transposed or shifted matrix cannot match.
    view.proj = Geom::Mat4({1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}, {9.0f, 10.0f, 11.0f, 12.0f},
                           {13.0f, 14.0f, 15.0f, 16.0f});
    view.color0 = Geom::Vec4(1.0f, 0.0f, 0.0f, 1.0f);
    view.color1 = Geom::Vec4(0.0f, 1.0f, 0.0f, 0.5f);
    params.colorFlag = 1;
    params.cameraPosition = Geom::Vec3(1.0f, 2.0f, 3.0f);
    params.lights[0] = ModelLightData{{0.0f, 0.0f, -1.0f}, {1.0f, 0.5f, 0.25f}, {0.125f, 0.25f, 0.375f}};
    // A single draw reads entry 0 of the per-instance arrays; the nines would give it away if it
    // read entry 1.
    params.lights[1] = ModelLightData{{9.0f, 9.0f, 9.0f}, {9.0f, 9.0f, 9.0f}, {9.0f, 9.0f, 9.0f}};
    params.fades[0] = Geom::Vec2(0.25f, 0.75f);
    params.lightmapOffsets[0] = Geom::Vec4(0.5f, 0.25f, 2.0f, 4.0f);
    ASSERT_TRUE(model.DrawSubmesh(0, buffer, params));
    // Called for the values it gathers in replayed; the order it returns is covered by the test
    // above.
    ReplayedDrawCalls();
    // The whole map is compared, so an extra uniform fails as well as a wrong one. lightmapProbe
    // does not appear because only calls logged with bracketed values are kept. model_vector is
    // the identity since the scale of 2 is divided out.
    const std::map<std::string, std::string> expected = {
        {"SetUniformVec3(lightDir)", "[0, 0, -1]"},
        {"SetUniformVec3(lightColor)", "[1, 0.5, 0.25]"},
        {"SetUniformVec3(ambColor)", "[0.125, 0.25, 0.375]"},
        {"SetUniformVec4(color0)", "[1, 0, 0, 1]"},
        {"SetUniformVec4(color1)", "[0, 1, 0, 0.5]"},
        {"SetUniformVec2(fadeout)", "[0.25, 0.75]"},
        {"SetUniformMat4(model)", "[2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 5, 1]"},
        {"SetUniformMat3(model_vector)", "[1, 0, 0, 0, 1, 0, 0, 0, 1]"},
        {"SetUniformMat4(proj)", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]"},
        {"SetUniformVec3(worldCamPos)", "[1, 2, 3]"},
        {"SetUniformVec4(lightmap_offset)", "[0.5, 0.25, 2, 4]"},
    };
    EXPECT_EQ(replayed, expected);
}

// What belongs to an instance (lights, fades, world matrices, lightmap offsets) goes out as arrays
// of the instance count, while what belongs to the view (colours, projection, camera) stays a
// single uniform.
TEST_F(ModelSubmeshDrawTest, InstancedDrawsSendArraysOfTheInstances)
{
    ModelFile model;
    MakeModel(model, true);
    params.colorFlag = 1;
    params.lightmapArgument = 3;
    for (int32_t i = 0; i < 3; ++i) {
        // Only the translation row is replaced; the rest keeps the identity that params starts
        // with, as the expected matrices show.
        params.world[i].rows[3] = Geom::Vec4(float(i + 1), 0.0f, 0.0f, 1.0f);
        params.lights[i].direction = Geom::Vec3(float(i), 0.0f, 0.0f);
        params.fades[i] = Geom::Vec2(float(i), 1.0f);
        params.lightmapOffsets[i] = Geom::Vec4(float(i), 0.0f, 0.0f, 0.0f);
    }
    params.world[1].rows[0] = Geom::Vec4(4.0f, 0.0f, 0.0f, 0.0f);   // scaled along x: model_vector divides by 4
    ASSERT_TRUE(model.DrawSubmeshInstanced(3, 1, buffer, params));
    // The last number of DrawIndexedInstanced is the instance count, 3 here and 1 in the skinned
    // draw further down. Submesh 1 brings in wood and the index start of 3.
    const DrawCalls expected = {
        "SetProgram(wood)",
        "SetUniformVec3Array(lightDir, 3)",
        "SetUniformVec3Array(lightColor, 3)",
        "SetUniformVec3Array(ambColor, 3)",
        "SetUniformVec4(color0)",
        "SetUniformVec4(color1)",
        "SetUniformVec2Array(fadeout, 3)",
        "SetUniformMat4Array(model, 3)",
        "SetUniformMat3Array(model_vector, 3)",
        "SetUniformMat4(proj)",
        "SetUniformVec3(worldCamPos)",
        "SetUniformInt(lightmapProbe)",
        "SetUniformVec4Array(lightmap_offset, 3)",
        "SetVertexBuffer(Models/quad.mdl)",
        "SetIndexBuffer(Models/quad.mdl)",
        "DrawIndexedInstanced(3, 3, 3, 3)",
    };
    EXPECT_EQ(ReplayedDrawCalls(), expected);
    // The values lie instance after instance: direction i is (i, 0, 0), so the array reads 0, 0,
    // 0, then 1, 0, 0, then 2, 0, 0.
    EXPECT_EQ(replayed["SetUniformVec3Array(lightDir, 3)"], "[0, 0, 0, 1, 0, 0, 2, 0, 0]");
    EXPECT_EQ(replayed["SetUniformVec2Array(fadeout, 3)"], "[0, 1, 1, 1, 2, 1]");
    EXPECT_EQ(replayed["SetUniformVec4Array(lightmap_offset, 3)"], "[0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0]");
    EXPECT_EQ(replayed["SetUniformMat4Array(model, 3)"],
              "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, "
              "4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1, "
              "1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1]");
    // One divisor serves all nine entries of an instance. For instance 1 it is 4, so the scaled
    // axis becomes 4 / 4 = 1 and the other two 1 / 4 = 0.25; normalising each axis by itself would
    // give the identity instead.
    EXPECT_EQ(replayed["SetUniformMat3Array(model_vector, 3)"],
              "[1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0.25, 0, 0, 0, 0.25, 1, 0, 0, 0, 1, 0, 0, 0, 1]");
    // The callback runs once for the whole draw, not once for each instance.
    EXPECT_EQ(lightmapCalls, DrawCalls{"wood 3"});

    // One instance of a skinned model: one-element arrays, no lightmap.
    ModelFile skinned;
    MakeModel(skinned, false);
    SkeletonTransform pose;
    // The skinning arrays take their size from the pose, 3, and not from the instance count, 1.
    ASSERT_TRUE(pose.SetCount(3));
    params.pose = &pose;
    // params still carries the settings of the first draw, so the colours have to be switched off
    // to stay out of the list below.
    params.colorFlag = 0;
    ASSERT_TRUE(skinned.DrawSubmeshInstanced(1, 0, buffer, params));
    const DrawCalls single = {
        "SetProgram(stone)",
        "SetUniformVec3Array(lightDir, 1)",
        "SetUniformVec3Array(lightColor, 1)",
        "SetUniformVec3Array(ambColor, 1)",
        "SetUniformMat4Array(model, 1)",
        "SetUniformMat3Array(model_vector, 1)",
        "SetUniformMat4(proj)",
        "SetUniformVec3(worldCamPos)",
        "SetUniformVec4Array(skinQuat, 3)",
        "SetUniformVec4Array(skinTrans, 3)",
        "SetVertexBuffer(Models/quad.mdl)",
        "SetIndexBuffer(Models/quad.mdl)",
        "DrawIndexedInstanced(3, 0, 3, 1)",
    };
    EXPECT_EQ(ReplayedDrawCalls(), single);
}

// The submesh's material index is looked up in the draw's own list when there is one, so index 0
// means shade here and not stone. The callback is handed the replacement too, with -1 because this
// test leaves lightmapArgument at its default.
TEST_F(ModelSubmeshDrawTest, MaterialListOfTheDrawReplacesTheModels)
{
    ModelFile model;
    MakeModel(model, true);
    Array<ModelMaterial> list;
    model.ResolveMaterials(device, String("shade"), list);
    params.materials = &list;
    ASSERT_TRUE(model.DrawSubmesh(0, buffer, params));
    EXPECT_EQ(ReplayedDrawCalls().front(), "SetProgram(shade)");
    EXPECT_EQ(lightmapCalls, DrawCalls{"shade -1"});
}

// Every refusal leaves the buffer as it was: nothing recorded.
TEST_F(ModelSubmeshDrawTest, RefusedDrawsRecordNothing)
{
    using Change = void (*)(ModelFile&, ModelDrawParams&, Array<ModelMaterial>&, MaterialCache&);
    // Each change breaks one thing in a setup that would otherwise draw. The lambdas capture
    // nothing, which lets them convert to the plain function pointer and is why all they may need
    // comes in as arguments.
    struct Case {
        const char* name;
        Change change;
        int32_t submesh;
        int32_t instances;                       // 0: the single draw
    };
    // Several cases lean on the quad: it has two triangles, so submesh 1 starting at 1 with a
    // count of 2 would end at 3, and submesh 0 uses stone, which has no shadow material. The case
    // of 23 instances must stay above kModelDrawMaxInstances, so raising that limit to 23 or more
    // means changing it.
    const Case cases[] = {
        {"material index 5 of 2", [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&,
                                     MaterialCache&) { m.submeshes[0].material = 5; }, 0, 0},
        {"material index -1", [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&,
                                 MaterialCache&) { m.submeshes[0].material = uint32_t(-1); }, 0, 0},
        {"instanced material index 5", [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&,
                                          MaterialCache&) { m.submeshes[0].material = 5; }, 0, 1},
        {"the draw's list is shorter",
         [](ModelFile&, ModelDrawParams& p, Array<ModelMaterial>& list, MaterialCache& c) {
             // One entry is enough for material 0 but submesh 1 asks for material 1. The model's
             // own list has two, so this fails only if the index is checked against the list in
             // use.
             list.Resize(1);
             list[0].resolved = c.FindMaterial(String("stone"));
             p.materials = &list;
         }, 1, 0},
        {"unresolved material", [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&,
                                   MaterialCache&) { m.materials[0].resolved = nullptr; }, 0, 0},
        {"shadow pass without a shadow material", [](ModelFile&, ModelDrawParams& p, Array<ModelMaterial>&,
                                                     MaterialCache&) { p.shadowFlag = 1; }, 0, 0},
        {"material without a program",
         [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&, MaterialCache& c) {
             // The material is found, but its definition is empty and gives it no program to bind.
             m.materials[0].resolved = c.FindMaterial(String("bare"));
         }, 0, 2},
        {"no view data", [](ModelFile&, ModelDrawParams& p, Array<ModelMaterial>&,
                            MaterialCache&) { p.view = nullptr; }, 0, 0},
        {"submesh 2 of 2", [](ModelFile&, ModelDrawParams&, Array<ModelMaterial>&, MaterialCache&) {}, 2, 0},
        {"submesh -1", [](ModelFile&, ModelDrawParams&, Array<ModelMaterial>&, MaterialCache&) {}, -1, 1},
        {"triangles beyond the model's", [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&,
                                            MaterialCache&) { m.submeshes[1].triangleCount = 2; }, 1, 0},
        {"no render data", [](ModelFile& m, ModelDrawParams&, Array<ModelMaterial>&,
                              MaterialCache&) { m.vertexBuffer.Reset(); }, 0, 0},
        {"23 instances", [](ModelFile&, ModelDrawParams&, Array<ModelMaterial>&, MaterialCache&) {}, 0, 23},
        {"no instances", [](ModelFile&, ModelDrawParams&, Array<ModelMaterial>&, MaterialCache&) {}, 0, -1},
    };
    for (const Case& c : cases) {
        ModelFile model;
        MakeModel(model, true);
        // Fresh for each case, so one change cannot reach the next. The view has to be set, since
        // a missing view is itself a reason to refuse.
        ModelDrawParams drawParams;
        drawParams.view = &view;
        Array<ModelMaterial> list;
        c.change(model, drawParams, list, cache);
        lightmapCalls.clear();
        // Zero in the table already stands for the single draw, so -1 is what asks for an
        // instanced draw of zero instances.
        const bool drawn = c.instances == 0 ? model.DrawSubmesh(c.submesh, buffer, drawParams)
                                            : model.DrawSubmeshInstanced(c.instances < 0 ? 0 : c.instances,
                                                                         c.submesh, buffer, drawParams);
        EXPECT_FALSE(drawn) << c.name;
        // The buffer is shared and not flushed between cases, so a case that does record something
        // makes the later ones fail too; look at the first failure.
        EXPECT_EQ(buffer.Stream().count, 0) << c.name;
        // The callback records a uniform of its own, so it must not run until the draw can no
        // longer be refused.
        EXPECT_TRUE(lightmapCalls.empty()) << c.name;
    }
    // The limit itself draws.
    ModelFile model;
    MakeModel(model, true);
    EXPECT_TRUE(model.DrawSubmeshInstanced(kModelDrawMaxInstances, 0, buffer, params));
}
