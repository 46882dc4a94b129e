// Model draws on a headless OpenGL context, read back: the material's
// program compiled from a test folder's shaders, a constant colour in the
// model's pixels and the clear colour elsewhere.
#include <initializer_list>
#include <memory>

#include "app/tests/GlTestSupport.h"
#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "engine/model/tests/ModelDrawTestSupport.h"

// Draws models through a real OpenGL device and compares the pixels read back with a constant
// colour inside expected boxes and the clear colour outside. The fixture writes shaders and a
// material text into a test folder, makes that the application folder and loads the materials;
// MakeModel then builds a quad with one of them. Each test draws into buffer_, flushes it and only
// then reads the target. The environment is registered during static initialisation because
// googletest wants it before the tests run, and googletest owns and deletes it.
static ::testing::Environment* const kModelGlEnvironment = ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

namespace {

constexpr int32_t kModelTargetSize = 64;
constexpr uint32_t kModelClearPixel = 0xFF0A141Eu;       // 10, 20, 30
// In bytes 0.2 * 255 = 51 = 0x33, 0.4 * 255 = 102 = 0x66 and 0.6 * 255 = 153 = 0x99, below an
// opaque alpha of 0xFF.
constexpr uint32_t kModelConstantPixel = 0xFF336699u;    // the material's constant k: 0.2, 0.4, 0.6

// Material shaders carry their own version line: GLSL 1.40 on a 3.2
// context, 1.30 with instanced drawing's extension on a 2.1 one (its highest).
std::string ModelGlShaderHeader()
{
    // GLSL wants #version ahead of the other code, so this text goes in front of each shader.
    // INSTANCE hides the different names the two versions give the instance index.
    return GlTestContext::WantsVersion32()
               ? "#version 140\n#define INSTANCE gl_InstanceID\n"
               : "#version 130\n#extension GL_ARB_draw_instanced : require\n#define INSTANCE gl_InstanceIDARB\n";
}

// One source serves both materials: with INSTANCED defined the world matrix is picked from an
// array of three, otherwise there is a single matrix.
constexpr const char* kModelGlVertexShader =
    "in vec3 pos;\n"
    "uniform mat4 proj;\n"
    "#ifdef INSTANCED\n"
    "uniform mat4 model[3];\n"
    "void main() { gl_Position = proj * (model[INSTANCE] * vec4(pos, 1.0)); }\n"
    "#else\n"
    "uniform mat4 model;\n"
    "void main() { gl_Position = proj * (model * vec4(pos, 1.0)); }\n"
    "#endif\n";
constexpr const char* kModelGlFragmentShader =
    "uniform vec4 k;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = k; }\n";

// The pixels inside [x0, x1) x [y0, y1) of any of the boxes hold inside, the rest outside.
struct ModelPixelBox {
    // x1 and y1 are exclusive, so {16, 16, 48, 48} covers 32 by 32 pixels.
    int32_t x0, y0, x1, y1;
};

void ExpectModelPixels(const Bitmap& bitmap, std::initializer_list<ModelPixelBox> boxes)
{
    int32_t wrong = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            bool in = false;
            for (const ModelPixelBox& box : boxes)
                in = in || (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1);
            const uint32_t expected = in ? kModelConstantPixel : kModelClearPixel;
            // wrong++ runs only for a mismatch, so it counts all of them while just the first four
            // are printed. The total is checked after the loop.
            if (bitmap.Row(y)[x] != expected && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << bitmap.Row(y)[x] << " not "
                              << expected;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

class ModelGlDrawTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it touches the device.
        if (IsSkipped())
            return;
        model_ = std::make_unique<ModelFile>();
        savedAppFolder_ = AppPaths::GetAppFolder();
        AppPaths::SetAppFolder(folder_.Path("."));
        folder_.Write("Shaders/model.vs", ModelGlShaderHeader() + kModelGlVertexShader);
        folder_.Write("Shaders/model.fs", ModelGlShaderHeader() + kModelGlFragmentShader);
        // "instanced" inherits the shaders, the culling state and the constant of "single" and
        // adds only the define that switches the vertex shader to its array.
        const std::string definitions =
            "material single { vertex \"model.vs\" fragment \"model.fs\" nocull constant k 0.2 0.4 0.6 1 }\n"
            "material instanced : single { define \"INSTANCED\" }\n";
        MemoryStream stream = MemoryStream::FromBuffer(definitions.data(), int32_t(definitions.size()));
        ASSERT_TRUE(cache_.LoadFile(String("models.mat"), &stream));
        buffer_.SetDevice(device_.get(), false);
        UseMainTarget(kModelTargetSize, kModelTargetSize);
        ClearTo(10, 20, 30);
        device_->SetClearDepth(1.0f);
        device_->Clear(Render::kClearDepth);
        params_.view = &view_;
    }
    void TearDown() override
    {
        model_.reset();                          // made and freed while Core runs
        // After a skip none of these steps was set up, and savedAppFolder_ holds no folder to go
        // back to. Otherwise the buffer and the cache let go before the base class takes the
        // device down.
        if (!IsSkipped()) {
            buffer_.SetDevice(nullptr, false);
            cache_.Clear();
            AppPaths::SetAppFolder(savedAppFolder_);
        }
        GlDeviceTest::TearDown();
    }

    // The quad of the shared fixture, both submeshes drawn with one material.
    void MakeModel(const char* material)
    {
        FillModelQuad(*model_, true);
        for (ModelVertex& vertex : model_->vertices) {
            vertex.position[0] *= 0.5f;
            vertex.position[1] *= 0.5f;
        }
        model_->submeshes.Clear();
        // Material 0 and triangles 0 and 1 in a single submesh, so one draw call covers the whole
        // quad.
        model_->submeshes.Add(ModelSubmesh{0, 0, 2, -1});
        model_->CreateRenderData(*device_, cache_, String(material));
        ASSERT_NE(model_->materials[0].resolved, nullptr);
        ASSERT_TRUE(model_->materials[0].resolved->programs[0]) << LogText();
    }
    std::string LogText() const
    {
        std::string text;
        for (const std::string& line : log_.lines)
            text += line + "\n";
        return text;
    }

    TestFolder folder_;
    MaterialCache cache_;
    std::unique_ptr<ModelFile> model_;
    ModelDrawBuffer buffer_;
    ModelViewData view_;
    ModelDrawParams params_;

private:
    String savedAppFolder_;
};

TEST_F(ModelGlDrawTest, QuadReadsBackTheConstantOfItsMaterial)
{
    MakeModel("single");
    ASSERT_TRUE(model_->DrawSubmesh(0, buffer_, params_));
    ASSERT_TRUE(buffer_.Flush(false));
    // -0.5 to 0.5 of the view: pixels 16 to 47.
    ExpectModelPixels(ReadAll(kModelTargetSize, kModelTargetSize), {{16, 16, 48, 48}});
}

TEST_F(ModelGlDrawTest, ThreeInstancesAtThreeOffsetsReadBackThreeSquares)
{
    MakeModel("instanced");
    // Scales the quad from 0.5 to 0.125 either side of its centre. A view unit is 32 pixels, so
    // that is 4 pixels each way.
    model_->header.rootTransform = Geom::Mat4({0.25f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.25f, 0.0f, 0.0f},
                                             {0.0f, 0.0f, 0.25f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    const float offsets[3][2] = {{-0.5f, -0.5f}, {0.0f, 0.0f}, {0.5f, 0.25f}};
    for (int32_t i = 0; i < 3; ++i)
        params_.world[i].rows[3] = Geom::Vec4(offsets[i][0], offsets[i][1], 0.0f, 1.0f);
    // Three instances of submesh 0, which take their matrices from params_.world[0] to [2]. The
    // offset (0.5, 0.25) puts a centre at x = 1.5 * 32 = 48 and y = 0.75 * 32 = 24, hence the box
    // 44 to 52 by 20 to 28.
    ASSERT_TRUE(model_->DrawSubmeshInstanced(3, 0, buffer_, params_));
    ASSERT_TRUE(buffer_.Flush(false));
    // Squares of 0.25 (8 pixels) around each offset; rows count from the top.
    ExpectModelPixels(ReadAll(kModelTargetSize, kModelTargetSize),
                      {{12, 44, 20, 52}, {28, 28, 36, 36}, {44, 20, 52, 28}});
}
