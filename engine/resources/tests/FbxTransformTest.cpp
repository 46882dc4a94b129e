// The local transform chain of scene objects, against rotations computed
// here in double precision and against assimp's FBX importer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/resources/import/FbxObject.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#endif

namespace FbxTest {
namespace {

// Row-vector rotation about one axis, in double: a point p maps to p·M.
struct FbxTestMatrix {
    // Indexed [row][column]. With points as rows on the left, row 3 holds the translation, and in
    // a·b the left matrix acts first.
    double m[4][4];
};

FbxTestMatrix FbxTestIdentity()
{
    // The braces zero all sixteen elements, so only the diagonal has to be written.
    FbxTestMatrix r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0;
    return r;
}

// The next two axes in cyclic order span the plane that turns, so one formula serves all three
// axes. For axis 2, u is 0 and v is 1: at 90 degrees row 0 becomes (0, 1, 0), so +x goes to +y.
// Swapping the signs of the two sines would reverse every expected rotation.
FbxTestMatrix FbxTestAxisRotation(int axis, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    FbxTestMatrix r = FbxTestIdentity();
    r.m[u][u] = c;
    r.m[u][v] = s;
    r.m[v][u] = -s;
    r.m[v][v] = c;
    return r;
}

FbxTestMatrix FbxTestMul(const FbxTestMatrix& a, const FbxTestMatrix& b)
{
    // Must start at zero because the loops add into it. The result applies a to a row point first
    // and b second.
    FbxTestMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Turns about x first, then y, then z, since the leftmost factor meets the row point first.
FbxTestMatrix FbxTestXyz(double x, double y, double z)
{
    return FbxTestMul(FbxTestMul(FbxTestAxisRotation(0, x), FbxTestAxisRotation(1, y)), FbxTestAxisRotation(2, z));
}

// Each element within tolerance times the larger of 1 and the largest element.
::testing::AssertionResult FbxMatricesNear(const Geom::Mat4& actual, const FbxTestMatrix& expected, double tolerance)
{
    // Starting at 1 keeps the allowance absolute for small matrices. If the largest element is a
    // translation of 8, a tolerance of 1e-6 allows 8e-6 for every element, the rotation part
    // included.
    double scale = 1.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            scale = std::max(scale, std::fabs(expected.m[i][j]));
    // The comparison is written as a negated <= so that a NaN element fails: any comparison with
    // NaN is false, and the negation turns that into a failure. Written with > instead, a NaN
    // would pass.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(double(actual[i][j]) - expected.m[i][j]) <= tolerance * scale))
                return ::testing::AssertionFailure()
                       << "element " << i << "," << j << ": " << actual[i][j] << " vs " << expected.m[i][j];
    return ::testing::AssertionSuccess();
}

// Lets one engine matrix stand as the expected side against another. The elements are copied
// without any arithmetic, so a tolerance of 0 then demands equal elements.
FbxTestMatrix FbxTestFromMat4(const Geom::Mat4& m)
{
    FbxTestMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][j];
    return r;
}

// The rows are filled by position, so a new field or a changed order here means changing every row
// of the table. Rotations are in degrees.
struct FbxTransformCase {
    const char* what;
    Geom::Vec3 translation, rotation, scaling;
    // Kept apart from the three above because most rows leave both at zero.
    Geom::Vec3 postRotation, rotationPivot;
    float boneScale;                             // 0: a plain object
    FbxTestMatrix expected;
};

// Overwrites row 3 instead of adding to it. This equals m followed by a translation only while m
// has no translation of its own, as with the rotations and identities passed here. m is taken by
// value, so the caller's matrix stays as it was.
FbxTestMatrix FbxTestWithTranslation(FbxTestMatrix m, double x, double y, double z)
{
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Multiplying the rows puts the scaling before m. Row 3 is left out, so a translation already in m
// is not scaled.
FbxTestMatrix FbxTestScaled(FbxTestMatrix m, double x, double y, double z)
{
    const double s[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] *= s[i];
    return m;
}

// Scaling by s, then a rotation of 90 degrees about z around pivot p, then t.
FbxTestMatrix FbxTestPivotedTurn(double s, double px, double py, double tx, double ty)
{
    // Scaling comes before the pivot is subtracted, so the pivot itself is never scaled.
    FbxTestMatrix m = FbxTestScaled(FbxTestIdentity(), s, s, s);
    m = FbxTestMul(m, FbxTestWithTranslation(FbxTestIdentity(), -px, -py, 0.0));
    m = FbxTestMul(m, FbxTestAxisRotation(2, 90.0));
    // Undoing the pivot and adding t are one translation. With s = 1, p = (3, 4), t = (1, 2), the
    // origin goes to (-3, -4), turns to (4, -3) and ends at (8, 3). With s = 2 and t = (2, 4) it
    // ends at (9, 5).
    m = FbxTestMul(m, FbxTestWithTranslation(FbxTestIdentity(), px + tx, py + ty, 0.0));
    return m;
}

TEST(FbxTransform, ChainCases)
{
    const Geom::Vec3 zero(0, 0, 0), one(1, 1, 1);
    // Each row departs from the defaults in few fields, so a failing row points at one link of the
    // chain. The bone row repeats the pivot row's inputs; only the factor differs.
    const FbxTransformCase cases[] = {
        {"defaults: Rx·Ry·Rz, then the translation", {1, 2, 3}, {10, 20, 30}, one, zero, zero, 0,
         FbxTestWithTranslation(FbxTestXyz(10, 20, 30), 1, 2, 3)},
        {"scaling before the rotation", {0, 0, 0}, {0, 0, 90}, {2, 3, 4}, zero, zero, 0,
         FbxTestMul(FbxTestScaled(FbxTestIdentity(), 2, 3, 4), FbxTestAxisRotation(2, 90))},
        {"PostRotation (0, 0, 90) alone: -90 degrees about z", zero, zero, one, {0, 0, 90}, zero, 0,
         FbxTestAxisRotation(2, -90)},
        {"a RotationPivot without rotation cancels", {1, 2, 3}, zero, one, zero, {5, -6, 7}, 0,
         FbxTestWithTranslation(FbxTestIdentity(), 1, 2, 3)},
        {"a RotationPivot with rotation turns about it", {1, 2, 0}, {0, 0, 90}, one, zero, {3, 4, 0}, 0,
         FbxTestPivotedTurn(1, 3, 4, 1, 2)},
        {"bone scale factor 2: translation and scaling doubled, the pivot not", {1, 2, 0}, {0, 0, 90}, one, zero,
         {3, 4, 0}, 2, FbxTestPivotedTurn(2, 3, 4, 2, 4)},
    };
    for (const FbxTransformCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the object, which gets a raw pointer to it, so the node is destroyed
        // after the object.
        const auto node = MakeNode("Model", {});
        std::unique_ptr<FbxObject> object;
        if (c.boneScale != 0) {
            // No reader is needed, since the transform fields are set by hand below instead of
            // being read from properties.
            auto bone = std::make_unique<FbxBone>(nullptr, node.get());
            bone->scaleFactor = c.boneScale;
            // The factor is set before this move, because afterwards only a pointer to the base
            // type is left.
            object = std::move(bone);
        } else {
            object = std::make_unique<FbxObject>(nullptr, node.get());
        }
        object->lclTranslation = c.translation;
        object->lclRotation = c.rotation;
        object->lclScaling = c.scaling;
        object->postRotation = c.postRotation;
        object->rotationPivot = c.rotationPivot;
        EXPECT_TRUE(FbxMatricesNear(object->GetLocalTransform(), c.expected, 1e-6));
    }
}

TEST(FbxTransform, EulerToMat4MultipliesInTheChosenOrder)
{
    const double x = 10, y = 20, z = 30;
    // All expected products come from these three matrices, so the rows differ in the order of the
    // factors and nothing else.
    const FbxTestMatrix rx = FbxTestAxisRotation(0, x), ry = FbxTestAxisRotation(1, y), rz = FbxTestAxisRotation(2, z);
    struct FbxOrderCase {
        int32_t order;
        FbxTestMatrix expected;
    };
    // Orders 0 to 5 cover the six permutations, named by which axis turns first: order 4 is z,
    // then x, then y. The values 6 and -1 lie outside that range and must give the same result as
    // order 0.
    const FbxOrderCase cases[] = {
        {0, FbxTestMul(FbxTestMul(rx, ry), rz)}, {1, FbxTestMul(FbxTestMul(rx, rz), ry)},
        {2, FbxTestMul(FbxTestMul(ry, rz), rx)}, {3, FbxTestMul(FbxTestMul(ry, rx), rz)},
        {4, FbxTestMul(FbxTestMul(rz, rx), ry)}, {5, FbxTestMul(FbxTestMul(rz, ry), rx)},
        {6, FbxTestMul(FbxTestMul(rx, ry), rz)}, {-1, FbxTestMul(FbxTestMul(rx, ry), rz)},
    };
    for (const FbxOrderCase& c : cases)
        EXPECT_TRUE(FbxMatricesNear(EulerToMat4(Geom::Vec3(10, 20, 30), c.order), c.expected, 1e-6)) << c.order;

    // Order 0 is the chain's rotation.
    const auto node = MakeNode("Model", {});
    FbxObject object(nullptr, node.get());
    object.lclRotation = Geom::Vec3(10, 20, 30);
    // Tolerance 0 lets the two paths differ by no rounding at all. The object must otherwise be at
    // its defaults, or a translation or scaling would show up here.
    EXPECT_TRUE(FbxMatricesNear(object.GetLocalTransform(), FbxTestFromMat4(EulerToMat4(object.lclRotation, 0)), 0));
}

#if defined(ENGINE_HAVE_ASSIMP)

// Every "Model" record of the file as an FbxModel with its transform
// properties, against the node of the same name that assimp makes with the
// pivots folded into one transformation (its matrix transposed: assimp's
// points are columns). Models with a PostRotation or geometric transforms
// are left out: assimp applies the PostRotation uninverted and folds the
// geometric transforms into the node.
int32_t FbxCompareModelsWithAssimp(const std::string& bytes, const std::string& file)
{
    // Owns the node tree that record and model point into, so it has to outlive the loop below.
    FbxReader reader;
    if (!ReadTreeFrom(reader, bytes)) {
        ADD_FAILURE() << file << ": not read";
        return 0;
    }
    Assimp::Importer importer;
    // Has to be set before the file is read, as it steers how the importer builds its nodes.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // A memory buffer has no file name, so the hint names the format. The importer keeps ownership
    // of the scene.
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "fbx");
    if (!scene) {
        ADD_FAILURE() << file << ": " << importer.GetErrorString();
        return 0;
    }
    const FbxNode* objects = reader.root->FindChild("Objects", false);
    int32_t compared = 0;
    // A file without an "Objects" record compares nothing and returns 0; the callers' totals then
    // expose it.
    for (int32_t i = 0; objects && i < objects->children.Count(); ++i) {
        const FbxNode* record = objects->children[i];
        // The property count is tested before properties[1] is read for the name below.
        if (record->name != "Model" || record->properties.count < 3)
            continue;
        FbxModel model(&reader, record);
        model.ReadTransformProperties();
        // Takes the text before the first zero byte, so a stored "Cube\0\x01Model" is looked up as
        // "Cube".
        model.name = record->properties[1].ToString(0);
        const bool skipped = record->FindProperty("PostRotation", true) ||
                             record->FindProperty("GeometricTranslation", true) ||
                             record->FindProperty("GeometricRotation", true) ||
                             record->FindProperty("GeometricScaling", true);
        if (skipped)
            continue;
        const aiNode* node = scene->mRootNode->FindNode(model.name.CStr());
        if (!node) {
            ADD_FAILURE() << file << ": assimp has no node " << model.name.CStr();
            continue;
        }
        FbxTestMatrix expected;
        // Row and column trade places: assimp's x translation at [0][3] lands in expected.m[3][0].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                expected.m[r][c] = node->mTransformation[c][r];
        EXPECT_TRUE(FbxMatricesNear(model.GetLocalTransform(), expected, 1e-5)) << file << " " << model.name.CStr();
        // Counts models compared, not models that agreed; a mismatch has already been reported by
        // the check above.
        ++compared;
    }
    return compared;
}

TEST(FbxTransform, RealModelsAgreeWithAssimp)
{
    // One file stands for the whole package; the other three are assumed to be installed with it.
    if (!std::filesystem::exists(kAssimpModels + "/huesitos.fbx"))
        GTEST_SKIP() << "assimp-testmodels is not installed";
    int32_t compared = 0;
    for (const char* file : {"global_settings.fbx", "huesitos.fbx", "spider.fbx", "animation_with_skeleton.fbx"})
        compared += FbxCompareModelsWithAssimp(ReadFile(kAssimpModels + "/" + file), file);
    // The exact total guards against a run that passes because models were skipped or not found.
    // It has to be updated when the file list or the skip rules change.
    EXPECT_EQ(compared, 62);
}

TEST(FbxTransform, WriterModelsAgreeWithAssimp)
{
    // The folder belongs to a static inside the function and is shared by the whole test program,
    // so it is neither freed nor changed here.
    const TestFolder* folder = WriterScenesFolder();
    if (!folder)
        GTEST_SKIP() << "python3 is not available";
    int32_t compared = 0;
    for (int seed = 0; seed < 4; ++seed) {
        const std::string name = "transforms" + std::to_string(seed) + ".fbx";
        compared += FbxCompareModelsWithAssimp(folder->Read(name), name);
    }
    // Totals the models of transforms0.fbx to transforms3.fbx, so a fixture that loses models
    // fails even if the rest agree.
    EXPECT_EQ(compared, 32);
}

#endif

}  // namespace
}  // namespace FbxTest
