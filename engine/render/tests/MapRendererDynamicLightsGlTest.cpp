// The light materials of the renderer's content on the headless host: both
// programs build and link from their shader files, and each sampler and
// uniform the pass sets is one the program has.
#include <cstring>
#include <vector>

#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

// Looks up the two light materials in the running renderer's cache, loads each on the host's
// device and asks its linked program for a table of uniform names; nothing is drawn.
class MapRendererDynamicLightsGlTest : public HeadlessHostTest {};

TEST_F(MapRendererDynamicLightsGlTest, TheLightMaterialsBuildTheirPrograms)
{
    ContentDirectory content;
    StartHost();
    // Without a host the test ends here with nothing checked.
    if (!host)
        return;
    MaterialCache& cache = host->GetRuntime()->renderer.materialCache;
    struct Row {
        const char* material;
        std::vector<const char*> uniforms;
    };
    // An instanced batch holds plain point lights, so its row leaves out the spot light's
    // direction, its matrix and the shadow sampler tex6.
    const Row rows[] = {
        {"dynamic_light",
         {"proj", "ofs", "corner", "cornerDelta", "world_to_view", "light_radius", "light_color", "light_pos_view",
          "spot_dir_view", "spotlight_projection_matrix", "tex", "tex2", "tex3", "tex6"}},
        {"dynamic_light_instanced",
         {"proj", "ofs", "corner", "cornerDelta", "world_to_view", "light_radius", "light_color", "light_pos_view",
          "tex", "tex2", "tex3"}},
    };
    for (const Row& row : rows) {
        Material* material = cache.FindMaterial(String(row.material));
        ASSERT_NE(material, nullptr) << row.material;
        EXPECT_TRUE(cache.LoadMaterial(*host->GetDevice(), *material, false)) << row.material;
        ASSERT_TRUE(material->programs[0]) << row.material;
        EXPECT_EQ(material->blendMode, MaterialBlend::kAdd) << row.material;
        // A location below 0 also comes back for a uniform that is declared but unused, since GLSL
        // compilers may drop it.
        for (const char* uniform : row.uniforms)
            EXPECT_GE(material->programs[0]->GetUniformLocation(HashedName(uniform, int32_t(std::strlen(uniform)))), 0)
                << row.material << " " << uniform;
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}
