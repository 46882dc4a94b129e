#pragma once
// What the model pass tests share: the fixture cube model (the box of the
// model tests, its material "fixture/model" from the renderer's content,
// split into submeshes), model actors made outside any heap that show a
// model file at a place, and the fixture materials made to write all four
// scene targets (the deferred passes read the normals).
#include <string>
#include <vector>

#include "core/object/RefCounted.h"
#include "core/reflect/ClassDesc.h"
#include "engine/model/ModelFile.h"
#include "engine/model/tests/ModelBoxFixture.h"
#include "engine/objects/Model.h"

namespace ModelScene {

inline constexpr const char* kMaterialFile = "Materials/fixture_model.mat";
inline constexpr const char* kMaterial = "fixture/model";

// The cube from -half to +half; its twelve triangles split evenly into
// submeshes (1, 2, 3, 4 or 6). Skinned models get one bone.
inline Ref<ModelFile> MakeCube(float half, bool isStatic, int32_t submeshes = 1, bool skinned = false)
{
    Ref<ModelFile> model(new ModelFile);
    ModelBox::Fill(*model, half);
    model->header.flags = isStatic ? kModelFlagStatic : 0;
    model->header.bounds = Geom::Box3(Geom::Vec3(-half, -half, -half), Geom::Vec3(half, half, half));
    model->materials[0].name = String(kMaterial);
    model->submeshes.Clear();
    const int32_t each = model->triangles.count / submeshes;
    for (int32_t s = 0; s < submeshes; ++s)
        model->submeshes.Add(ModelSubmesh{0, uint32_t(s * each), uint32_t(each), -1});
    if (skinned)
        model->bones.Add(ModelBone{});
    return model;
}

// The material file's text with every fixture material ("Fixture/flat.fs")
// writing all four targets.
inline std::string WritingAllTargets(std::string materials)
{
    const std::string fragment = "fragment \"Fixture/flat.fs\"\n";
    for (size_t at = materials.find(fragment); at != std::string::npos; at = materials.find(fragment, at))
        materials.insert(at += fragment.size(), "    draw_buffer_mask 15\n");
    return materials;
}

// Actors (model actors and others) that live as long as the holder.
class Actors {
public:
    template <typename T>
    T* Create()
    {
        held_.emplace_back(ClassDesc::CreateInstance(T::StaticClass()));
        return static_cast<T*>(held_.back().Get());
    }
    Engine::Model* Add(const Ref<ModelFile>& file, const Geom::Vec3& origin)
    {
        auto* actor = Create<Engine::Model>();
        actor->model = file;
        actor->origin = origin;
        actor->localToWorld = Geom::Mat4::Identity;
        actor->localToWorld.rows[3] = Geom::Vec4(origin.x, origin.y, origin.z, 1.0f);
        const Geom::Box3& bounds = file->header.bounds;
        actor->renderInfo.box = Geom::Box3(bounds.minv + origin, bounds.maxv + origin);
        return actor;
    }
    void Clear() { held_.clear(); }

private:
    std::vector<Ref<Core::Object>> held_;
};

}  // namespace ModelScene
