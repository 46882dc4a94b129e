// Model files loaded on demand for their definitions: callback and ground
// shadow passed on, failures remembered, models released and reloaded.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/io/FileSystem.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/tests/ModelTestSupport.h"

// The current directory is an empty test folder with a "Models" folder.
class ModelDefsLoadTest : public ModelTestBase {
protected:
    void SetUp() override
    {
        // The base goes first and the old directory is saved before the change, since TearDown
        // returns to it.
        ModelTestBase::SetUp();
        savedCurrent_ = FileSystem::GetCurrentDir();
        ASSERT_TRUE(FileSystem::CreateDir(folder_.Path("Models")));
        // Relative paths such as "Models/rock.mdl" in the tests resolve against the test folder
        // from here on.
        ASSERT_TRUE(FileSystem::SetCurrentDir(folder_.Path(".")));
        callback_.BindMethod(this, &ModelDefsLoadTest::KeepLine);
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        // The callback is bound to this fixture, so it has to go before the fixture does. The
        // directory is restored while folder_ still exists.
        Log::Get()->RemoveCallback(callback_);
        FileSystem::SetCurrentDir(savedCurrent_);
        ModelTestBase::TearDown();
    }

    // withTrees false: a model whose ray and collision trees are empty.
    void WriteModel(const std::string& name, bool withTrees = true)
    {
        ModelFile model;
        ModelTest::FillModel(model);
        if (!withTrees) {
            // Cleared before saving, so that the file itself holds trees without nodes.
            model.rayTree.Clear();
            model.collisionTree.Clear();
        }
        const ModelBytes bytes = ModelTest::SaveModel(model);
        // Closed at the end of the function, so the file is complete when a test loads it.
        std::ofstream out((folder_.Root() / "Models" / name).string(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    ModelDef* Define(ModelDefs& defs, const char* name, const char* file)
    {
        // Sets the path without reading anything; the file need not exist until LoadModel is
        // called.
        ModelDef* def = defs.AddDefinition(String(name));
        def->modelPath = String(file);
        return def;
    }

    // For names held in a pointer, whose length has to be measured at run time.
    static HashedName NameOf(const char* name) { return HashedName(name, int32_t(std::strlen(name))); }

    std::string lines;

private:
    void KeepLine(const String& line) { lines += std::string(line.CStr()) + "\n"; }

    TestFolder folder_;
    String savedCurrent_;
    LogCallback callback_;
};

TEST_F(ModelDefsLoadTest, LoadsOncePassingCallbackShadowAndName)
{
    WriteModel("rock.mdl");
    ModelDefs defs;
    // A value the callback is not invoked with, so that the 9 below proves the call arrived.
    int32_t seen = -1;
    defs.SetLightmapCallback(ModelLightmapCallback::FromLambda(
        [&seen](CommandBufferBase*, Material*, int32_t argument) { seen = argument; }));
    ModelDef* def = Define(defs, "rock", "Models/rock.mdl");
    def->groundShadow = Geom::Vec2(0.5f, 2.0f);
    EXPECT_FALSE(defs.LoadModel(HashedName("pebble"), false));
    ASSERT_TRUE(defs.LoadModel(HashedName("rock"), false));
    ModelFile* model = def->model.Get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), String("Models/rock.mdl"));
    EXPECT_EQ(model->groundShadow[0], 0.5f);
    EXPECT_EQ(model->groundShadow[1], 2.0f);
    // Invoked directly; the lambda ignores the two null arguments.
    model->lightmapCallback.Invoke(nullptr, nullptr, 9);
    EXPECT_EQ(seen, 9);
    EXPECT_EQ(model->triangles.count, 2);
    EXPECT_EQ(model->lightmapBlob.count, 0);     // not asked for
    // Asking for lightmaps now succeeds but does not fetch them, because a loaded model is not
    // read again. It takes the unload below to get the 4 blob entries.
    ASSERT_TRUE(defs.LoadModel(HashedName("rock"), true));
    EXPECT_EQ(def->model.Get(), model);          // already loaded: kept as it is

    defs.UnloadModels();
    EXPECT_FALSE(def->model);
    ASSERT_TRUE(defs.LoadModel(HashedName("rock"), true));
    EXPECT_EQ(def->model->lightmapBlob.count, 4);
}

TEST_F(ModelDefsLoadTest, FailedLoadIsRememberedUntilUnload)
{
    ModelDefs defs;
    ModelDef* def = Define(defs, "ghost", "Models/ghost.mdl");
    EXPECT_FALSE(defs.LoadModel(HashedName("ghost"), false));
    EXPECT_FALSE(def->model);
    // Even with the file in place the second call must fail, which shows that the failure is kept
    // in the definition. UnloadModels clears it.
    WriteModel("ghost.mdl");                     // there now, but not read again
    EXPECT_FALSE(defs.LoadModel(HashedName("ghost"), false));
    EXPECT_FALSE(def->model);
    defs.UnloadModels();
    EXPECT_TRUE(defs.LoadModel(HashedName("ghost"), false));
}

TEST_F(ModelDefsLoadTest, RedefinitionReleasesTheFirstAndItsModel)
{
    WriteModel("rock.mdl");
    ModelDefs defs;
    Define(defs, "rock", "Models/rock.mdl");
    ASSERT_TRUE(defs.LoadModel(HashedName("rock"), false));
    ModelFile* first = defs.Find(HashedName("rock"))->model.Get();
    // The weak reference keeps the counts readable after the last strong one is gone; without it
    // StrongCount below would read a released object.
    RefCounted::AddWeakRef(first);
    ModelDef* second = Define(defs, "rock", "Models/other.mdl");
    EXPECT_EQ(RefCounted::StrongCount(first), 0);
    RefCounted::ReleaseWeakRef(first);
    // The name now leads to the new definition, which starts without a model even though the old
    // one had its model loaded.
    EXPECT_EQ(defs.Find(HashedName("rock")), second);
    EXPECT_FALSE(second->model);
    EXPECT_NE(lines.find("warning: redefinition of model def `rock'"), std::string::npos) << lines;
}

// Every tree with nodes follows the worker count; an empty one, which no
// query reaches into, keeps the contexts it was loaded with, and answers
// nothing from any worker.
TEST_F(ModelDefsLoadTest, WorkerCountReachesBothTrees)
{
    JobSystem* jobs = JobSystem::Global();
    ASSERT_NE(jobs, nullptr);
    // One worker while the models load, so both start with a single query context per tree.
    jobs->Start(1);
    ModelDefs defs;
    struct Case {
        const char* name;
        bool withTrees;
        int32_t contexts;
    };
    const Case cases[] = {{"rock", true, 4}, {"shell", false, 1}};
    for (const Case& c : cases) {
        WriteModel(std::string(c.name) + ".mdl", c.withTrees);
        Define(defs, c.name, (std::string("Models/") + c.name + ".mdl").c_str());
        ASSERT_TRUE(defs.LoadModel(NameOf(c.name), false)) << c.name;
    }
    jobs->Start(4);
    // Restarting the jobs does not touch models already loaded; this call passes the new count on.
    // "rock" goes from 1 context to 4, "shell" stays at 1.
    defs.UpdateWorkerCount();
    jobs->Stop();
    for (const Case& c : cases) {
        ModelFile* model = defs.Find(NameOf(c.name))->model.Get();
        EXPECT_EQ(model->rayTree.queryContexts.count, c.contexts) << c.name;
        EXPECT_EQ(model->collisionTree.queryContexts.count, c.contexts) << c.name;
    }
    ModelFile* shell = defs.Find(HashedName("shell"))->model.Get();
    const Geom::Ray3 ray(Geom::Vec3(0.5f, 0.5f, 5.0f), Geom::Vec3(0.0f, 0.0f, -1.0f));
    const int32_t* hit = nullptr;
    // Worker 3 has no context in a tree that holds just one, so the queries must see that the tree
    // is empty before they index the contexts.
    EXPECT_EQ(shell->rayTree.Raycast(3, 0, ray, &hit, 10.0f), kKdTreeNoHit);
    const Geom::Box3 box(Geom::Vec3(-1.0f, -1.0f, -1.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    const int32_t* element = nullptr;
    EXPECT_EQ(shell->collisionTree.Sweep(3, 0, box, ray, 10.0f, &element, nullptr), kKdTreeNoHit);
    EXPECT_FALSE(shell->collisionTree.TestOverlap(3, 0, box, Geom::Vec3(0.5f, 0.5f, 0.0f)));
}
