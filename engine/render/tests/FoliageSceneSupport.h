#pragma once
// FoliageSceneTest: the fixture scene with the tests' foliage from the host's
// test data: "foliage.mat" (the plants' material and the floor bearing one
// plant type) or a floor file after it, "fixture.mdef" and its cube, written
// to the test folder as "Models/fixture_plant.mdl", and the plant shaders
// beside the fixture's. The foliage range is put back after each test.
#include <initializer_list>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/system/CVarTable.h"
#include "engine/model/ModelDefs.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/ModelSceneSupport.h"

class FoliageSceneTest : public FixtureSceneTest {
protected:
    static constexpr float kPlantHalf = 2.0f;          // the plant cube spans 4 units
    static constexpr const char* kPlantModelFile = "Models/fixture_plant.mdl";

    void TearDown() override
    {
        CVars::r_foliage_range.value = CVars::r_foliage_range.GetDefault();
        FixtureSceneTest::TearDown();
    }
    // The host started with the fixture materials, then each foliage
    // material file of the test data in order, the plant definitions and the
    // plant model file; false without GL.
    bool StartWithFoliage(std::initializer_list<const char*> materialFiles = {"foliage.mat"})
    {
        if (!StartWithFixtureMaterials())
            return false;
        const std::string testdata = HostTestData();
        for (const char* shader : {"plant.vs", "plant.fs"})
            folder.Write(std::string("Shaders/Fixture/") + shader, folder.Read(testdata + "/Shaders/Fixture/" + shader));
        for (const char* file : materialFiles)
            EXPECT_TRUE(Materials().LoadFile(String((testdata + "/" + file).c_str()))) << file;
        EXPECT_TRUE(host->GetRuntime()->renderer.modelDefs.LoadFile(String((testdata + "/fixture.mdef").c_str())));
        WritePlantModel();
        return true;
    }
    // The fixture cube of 4 units, static, drawn with "fixture/plant".
    void WritePlantModel()
    {
        const Ref<ModelFile> cube = ModelScene::MakeCube(kPlantHalf, true);
        cube->materials[0].name = String("fixture/plant");
        MemoryStream out;
        EXPECT_TRUE(cube->Save(out));
        folder.Write(kPlantModelFile, std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize())));
    }
};
