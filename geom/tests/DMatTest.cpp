/*
 * Checks the double-precision matrix types, along with the packing of the double quaternion.
 * Products, determinants, inverses and eigenvalues are written out as text, recomputed by a numpy
 * script and compared line by line. The other tests use small cases with known answers, identities
 * such as a matrix times its inverse, or the same formula worked out again in the test. Vectors
 * are rows multiplied from the left, except in MulColumn. Results are compared exactly where the
 * arithmetic should leave no rounding difference, and within a tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "geom/DMat2.h"
#include "geom/DMat4.h"
#include "geom/DPlane3.h"
#include "geom/DQuat.h"
#include "geom/Mat4.h"
#include "geom/tests/NumpyOracle.h"

namespace {

using namespace Geom;

// Used for the numpy comparison, where it is scaled by 1 + |expected|: close to an absolute bound
// for small values and a relative one for large values.
constexpr double kTolerance = 1e-12;

// Well conditioned: random entries with the diagonal raised.
template <typename M, int N>
M RandomMatrix(std::mt19937& random)
{
    // Off-diagonal entries stay between -1 and 1 and diagonal ones between 2 and 4. In a 3x3 row
    // the two off-diagonal entries add up to at most 2 in size, so they cannot outweigh the
    // diagonal, which keeps the inverses well behaved.
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    M m;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            m.rows[i][j] = value(random) + (i == j ? 3.0 : 0.0);
    return m;
}

// N cannot be deduced from the arguments, so callers name both template parameters. The tolerance
// is absolute, per element.
template <typename M, int N>
void ExpectNear(const M& actual, const M& expected, double tolerance)
{
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            EXPECT_NEAR(actual.rows[i][j], expected.rows[i][j], tolerance) << i << "," << j;
}

// Writes one matrix as one line, row by row, which is the layout the numpy script reshapes from.
template <typename M, int N>
void AppendMatrix(std::ostringstream& out, const M& m)
{
    char text[32];
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            // Seventeen significant digits bring a double back unchanged. The longest such number
            // has 24 characters, so with the space and the terminator it fits into 32.
            std::snprintf(text, sizeof(text), "%.17g ", m.rows[i][j]);
            out << text;
        }
    }
    out << "\n";
}

// Products, determinants and inverses of 3x3 and 4x4 matrices and the
// eigenvalues of symmetric 3x3 matrices, against numpy in double precision.
TEST(DMat, AgainstNumpy)
{
    constexpr int kCount = 40;
    std::mt19937 random(107);
    std::vector<DMat3> a3, b3, symmetric;
    std::vector<DMat4> a4, b4;
    std::ostringstream input;
    for (int i = 0; i < kCount; ++i) {
        a3.push_back(RandomMatrix<DMat3, 3>(random));
        b3.push_back(RandomMatrix<DMat3, 3>(random));
        DMat3 s = RandomMatrix<DMat3, 3>(random);
        // Averaging a matrix with its transpose makes it exactly symmetric, since both mirrored
        // entries come from the same sum.
        symmetric.push_back(s.Add(s.Transposed()).Scaled(0.5));
        a4.push_back(RandomMatrix<DMat4, 4>(random));
        b4.push_back(RandomMatrix<DMat4, 4>(random));
        // The script relies on this order of five lines per round: a3, b3, the symmetric matrix,
        // a4, b4. Changing it here means changing the indices in the script too.
        AppendMatrix<DMat3, 3>(input, a3.back());
        AppendMatrix<DMat3, 3>(input, b3.back());
        AppendMatrix<DMat3, 3>(input, symmetric.back());
        AppendMatrix<DMat4, 4>(input, a4.back());
        AppendMatrix<DMat4, 4>(input, b4.back());
    }
    // Each group of five input lines yields seven output lines: product, determinant, inverse and
    // eigenvalues for 3x3, then product, determinant and inverse for 4x4. eigvalsh returns
    // ascending values, so they are reversed to match the largest-first order of
    // SymmetricEigenvalues. repr prints enough digits to read each double back unchanged.
    const char* program =
        "import sys\n"
        "import numpy as np\n"
        "rows = [np.array([float(v) for v in line.split()]) for line in open(sys.argv[1])]\n"
        "out = open(sys.argv[2], 'w')\n"
        "def emit(values):\n"
        "    out.write(' '.join(repr(float(v)) for v in np.ravel(values)) + '\\n')\n"
        "for k in range(0, len(rows), 5):\n"
        "    a3, b3, s3 = (rows[k + i].reshape(3, 3) for i in range(3))\n"
        "    a4, b4 = (rows[k + i].reshape(4, 4) for i in (3, 4))\n"
        "    emit(a3 @ b3); emit([np.linalg.det(a3)]); emit(np.linalg.inv(a3))\n"
        "    emit(np.linalg.eigvalsh(s3)[::-1])\n"
        "    emit(a4 @ b4); emit([np.linalg.det(a4)]); emit(np.linalg.inv(a4))\n";
    std::vector<std::string> lines = NumpyOracle::RunLines(program, input.str());
    // No output is treated as a missing tool and skips the test, whereas a wrong number of lines
    // fails it below.
    if (lines.empty())
        GTEST_SKIP() << "python3 with numpy (Debian: python3-numpy) is not available";
    ASSERT_EQ(lines.size(), size_t(kCount) * 7);
    auto read = [&](size_t line) {
        std::istringstream in(lines[line]);
        std::vector<double> values;
        // The loop ends at the first failed extraction, which is normally the end of the line.
        for (double v; in >> v;)
            values.push_back(v);
        return values;
    };
    // The actual values are read through a pointer to the first element, so the matrices must
    // store their rows one after another without gaps. A length mismatch leaves only this lambda,
    // before any element is read.
    auto expectValues = [](const std::vector<double>& expected, const double* actual, int count) {
        ASSERT_EQ(int(expected.size()), count);
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(actual[i], expected[i], kTolerance * (1.0 + std::fabs(expected[i]))) << i;
    };
    for (int k = 0; k < kCount; ++k) {
        SCOPED_TRACE(k);
        size_t line = size_t(k) * 7;
        DMat3 product3 = a3[k].Mul(b3[k]);
        expectValues(read(line), &product3.rows[0].x, 9);
        double det3 = a3[k].Determinant();
        expectValues(read(line + 1), &det3, 1);
        DMat3 inverse3 = a3[k].Inverted();
        expectValues(read(line + 2), &inverse3.rows[0].x, 9);
        DVec3 eigenvalues = symmetric[k].SymmetricEigenvalues();
        expectValues(read(line + 3), &eigenvalues.x, 3);
        DMat4 product4 = a4[k].Mul(b4[k]);
        expectValues(read(line + 4), &product4.rows[0].x, 16);
        double det4 = a4[k].Determinant();
        expectValues(read(line + 5), &det4, 1);
        DMat4 inverse4 = a4[k].Inverted();
        expectValues(read(line + 6), &inverse4.rows[0].x, 16);
    }
}

TEST(DMat, EigenvaluesOfSpecialMatrices)
{
    // The eigenvalues of a diagonal matrix are its diagonal entries, here returned from largest to
    // smallest.
    DVec3 sorted = DMat3::FromScale({1, 3, 2}).SymmetricEigenvalues();
    EXPECT_EQ(sorted, DVec3(3, 2, 1));
    // This is the all-ones matrix minus the identity. The all-ones matrix has eigenvalues 3, 0 and
    // 0, so these are 2, -1 and -1, which covers a repeated eigenvalue.
    DMat3 ones{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    DVec3 values = ones.SymmetricEigenvalues();
    EXPECT_NEAR(values.x, 2.0, 1e-12);
    EXPECT_NEAR(values.y, -1.0, 1e-12);
    EXPECT_NEAR(values.z, -1.0, 1e-12);
    // Off-diagonal mass at or below 1e-307 counts as diagonal.
    DMat3 tiny{{1, 1e-160, 0}, {1e-160, 5, 0}, {0, 0, 3}};
    // Squared, 1e-160 is about 1e-320 and falls under the limit, though 1e-160 itself is above it.
    // The result is then exactly the sorted diagonal, without rounding from an iteration.
    EXPECT_EQ(tiny.SymmetricEigenvalues(), DVec3(5, 3, 1));
}

TEST(DMat, EigenvectorsOfSymmetricMatrices)
{
    DMat3 diagonal = DMat3::FromScale({1, 3, 2});
    DVec3 vectors[3];
    // Vectors come back in the order of the eigenvalues passed in, and the return value is how
    // many were found. The value 3 sits on the y axis, so vectors[0] points along y; its sign is
    // free, hence the fabs.
    ASSERT_EQ(diagonal.SymmetricEigenvectors({3, 2, 1}, vectors), 3);
    EXPECT_EQ(std::fabs(vectors[0].y), 1.0);
    EXPECT_EQ(vectors[0].x, 0.0);
    EXPECT_EQ(vectors[0].z, 0.0);
    std::mt19937 random(9);
    for (int i = 0; i < 50; ++i) {
        DMat3 s = RandomMatrix<DMat3, 3>(random);
        s = s.Add(s.Transposed());
        DVec3 values = s.SymmetricEigenvalues();
        s.SymmetricEigenvectors(values, vectors);
        for (int k = 0; k < 3; ++k) {
            // The length check matters because a zero vector would satisfy the equation below for
            // any eigenvalue.
            EXPECT_NEAR(vectors[k].Length(), 1.0, 1e-12);
            // The defining property: the matrix applied to the vector as a column equals the
            // vector times its eigenvalue.
            DVec3 image = s.MulColumn(vectors[k]);
            DVec3 scaled = vectors[k] * values[k];
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(image[axis], scaled[axis], 1e-9) << i << " vector " << k;
        }
    }
}

TEST(DMat, RotationBuilders)
{
    EXPECT_EQ(DMat3::FromAngles(0, 0, 0), DMat3::Identity);
    // Angles are in degrees, and the first one turns x towards y, that is, about the z axis.
    DVec3 turned = DVec3(1, 0, 0).MulMat3(DMat3::FromAngles(90, 0, 0));
    EXPECT_NEAR(turned.x, 0.0, 1e-15);
    EXPECT_NEAR(turned.y, 1.0, 1e-15);
    // The 4x4 form multiplies the same turns as 4x4 matrices.
    DMat3 m3 = DMat3::FromAngles(30, 40, 50);
    DMat4 m4 = DMat4::FromAngles(30, 40, 50);
    ExpectNear<DMat3, 3>(m4.ToMat3(), m3, 1e-15);
    EXPECT_EQ(m4.rows[3], DVec4(0, 0, 0, 1));
    // A determinant of +1 tells a rotation from a reflection, which would give -1.
    EXPECT_NEAR(m3.Determinant(), 1.0, 1e-14);

    // The x axis is only normalised, while z also loses its part along x: (1, 1, 3) becomes (0, 1,
    // 3), whose length is the square root of 10. That is where the expected 3 / sqrt(10) comes
    // from.
    DMat3 frame = DMat3::FromAxesXZ({2, 0, 0}, {1, 1, 3});
    ExpectNear<DMat3, 3>(frame.Mul(frame.Transposed()), DMat3::Identity, 1e-15);
    EXPECT_EQ(frame.rows[0], DVec3(1, 0, 0));
    EXPECT_NEAR(frame.rows[2].z, 3.0 / std::sqrt(10.0), 1e-15);

    EXPECT_EQ(DMat2::FromAngle(0), DMat2::Identity);
    DVec2 quarter = DVec2(1, 0).MulMat2(DMat2::FromAngle(90));
    EXPECT_NEAR(quarter.x, 0.0, 1e-15);
    EXPECT_NEAR(quarter.y, 1.0, 1e-15);
    // A zero direction cannot be normalised and leaves zero rows. Row 1 is (-y, x), so its first
    // element is a negative zero; since -0 equals 0 in a comparison, signbit is needed to see it.
    DMat2 still = DMat2::FromDirection({0, 0});
    EXPECT_EQ(still.rows[0], DVec2(0, 0));
    EXPECT_TRUE(std::signbit(still.rows[1].x)) << "row 1 is (-0, 0)";
    EXPECT_EQ(DMat2::FromDirection({3, 4}).rows[1], DVec2(-0.8, 0.6));
}

TEST(DMat, SmallMatrixArithmetic)
{
    EXPECT_EQ(DMat2::FromScale({2, 4}).Inverted(), DMat2::FromScale({0.5, 0.25}));
    DMat2 m{{1, 2}, {3, 4}};
    EXPECT_EQ(m.Determinant(), -2.0);
    EXPECT_EQ(m.Trace(), 5.0);
    // For a 2x2 matrix the adjugate swaps the diagonal and negates the other two entries.
    EXPECT_EQ(m.Adjugated(), DMat2({4, -2}, {-3, 1}));
    EXPECT_EQ(m.Transposed(), DMat2({1, 3}, {2, 4}));
    EXPECT_EQ(m.MulColumn({1, 1}), DVec2(3, 7));
    // The inverse is {-2, 1}, {1.5, -0.5}. These values and the products with m have exact
    // doubles, so the identity can be compared without a tolerance.
    EXPECT_EQ(m.Mul(m.Inverted()), DMat2::Identity);
    DMat2 kept = m;
    // Dividing by zero leaves the matrix as it was instead of filling it with infinities; the
    // three sizes share this rule.
    kept.Divide(0.0);
    EXPECT_EQ(kept, m);
    DMat3 m3 = DMat3::FromScale({1, 2, 4});
    m3.Divide(0.0);
    EXPECT_EQ(m3, DMat3::FromScale({1, 2, 4}));
    DMat4 m4 = DMat4::Identity;
    m4.Divide(0.0);
    EXPECT_EQ(m4, DMat4::Identity);
    EXPECT_EQ(DMat4::Identity.Divided(2.0).Trace(), 2.0);
}

TEST(DMat, AffineInverses)
{
    DMat4 m = DMat4::FromMat3Translation(DMat3::FromAngles(90, 0, 0), {1, 2, 3});
    ExpectNear<DMat4, 4>(m.InvertedAffine().Mul(m), DMat4::Identity, 1e-15);
    std::mt19937 random(4);
    for (int i = 0; i < 20; ++i) {
        // The linear part is a general matrix and not just a rotation, so transposing it would not
        // be enough to invert it.
        DMat4 affine = DMat4::FromMat3Translation(RandomMatrix<DMat3, 3>(random), {1.5, -2, 7});
        ExpectNear<DMat4, 4>(affine.InvertedAffine(), affine.Inverted(), 1e-12);
        // Transposing moves the translation from the last row to the last column. The inverse of a
        // transpose is the transpose of the inverse, which gives the reference value.
        DMat4 column = affine.Transposed();
        ExpectNear<DMat4, 4>(column.InvertedAffineColumn(), affine.Inverted().Transposed(), 1e-12);
        DMat4 inPlace = affine;
        // Both calls must act on inPlace itself, so InvertAffine has to return a reference; two
        // inversions then lead back to the start.
        inPlace.InvertAffine().InvertAffine();
        ExpectNear<DMat4, 4>(inPlace, affine, 1e-12);
    }
}

TEST(DMat, ComposeAndDecompose)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int i = 0; i < 50; ++i) {
        DQuat q(value(random), value(random), value(random), value(random));
        // With this trace the common route that divides by sqrt(1 + trace) would divide by zero,
        // so the conversion back to a quaternion needs another branch.
        if (i == 0)
            q = DQuat(0, 0, 1, 0);  // a half turn: the trace of the rotation is -1
        q.Normalize();
        DVec3 t(value(random), value(random), value(random));
        // Three different positive factors, so that scales assigned to the wrong axes would show
        // up.
        DVec3 s(2, 3, 4);
        DQuat rotation;
        DVec3 translation, scale;
        DMat4::Compose(q, t, s).Decompose(rotation, translation, scale);
        EXPECT_EQ(translation, t);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(scale[axis], s[axis], 1e-14);
        // q and -q describe the same rotation, so the signs are aligned through the dot product
        // before the components are compared.
        double sign = Dot(rotation, q) < 0.0 ? -1.0 : 1.0;
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rotation[c] * sign, q[c], 1e-14) << i;
    }
}

TEST(DMat, Projections)
{
    DMat4 ortho;
    // The arguments run left, top, right, bottom, near, far. The top left corner maps to (-1, 1),
    // so y grows downwards in the input and upwards in clip space.
    ortho.SetOrtho(0, 0, 640, 480, 0, 1);
    EXPECT_EQ(DVec4(0, 0, 0, 1).MulMat4(ortho), DVec4(-1, 1, -1, 1));
    EXPECT_EQ(DVec4(640, 480, 1, 1).MulMat4(ortho), DVec4(1, -1, 1, 1));
    // Left and right are both 5, so the width is zero; the matrix is reset to the identity and
    // does not keep the previous projection.
    ortho.SetOrtho(5, 0, 5, 480, 0, 1);
    EXPECT_EQ(ortho, DMat4::Identity);

    DMat4 perspective;
    perspective.SetPerspective(90, 2, 1, 100);
    // Half of 90 degrees has tangent 1, so the x scale is 1, and the aspect of 2 makes the y scale
    // 2. The vertical form further down fixes y at 1 and halves x instead.
    EXPECT_DOUBLE_EQ(perspective.rows[0].x, 1.0);
    EXPECT_DOUBLE_EQ(perspective.rows[1].y, 2.0);
    // The depth range becomes visible only after dividing by w: near maps to -1 and far to 1,
    // looking along positive z.
    DVec4 nearPoint = DVec4(0, 0, 1, 1).MulMat4(perspective);
    DVec4 farPoint = DVec4(0, 0, 100, 1).MulMat4(perspective);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0, 1e-14);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0, 1e-14);
    perspective.SetPerspectiveVertical(90, 2, 1, 100);
    EXPECT_DOUBLE_EQ(perspective.rows[0].x, 0.5);
    EXPECT_DOUBLE_EQ(perspective.rows[1].y, 1.0);

    DMat4 frustum;
    // A near distance of zero, and below it a negative far distance, are rejected and give the
    // identity.
    frustum.SetFrustum(-1, 1, 1, -1, 0, 10);
    EXPECT_EQ(frustum, DMat4::Identity);
    frustum.SetFrustum(-1, 1, 1, -1, 1, -10);
    EXPECT_EQ(frustum, DMat4::Identity);

    EXPECT_NEAR(DFovFromRatio(4, 3), 90.0, 1e-12);
    EXPECT_NEAR(DFovFromScale(123, 0.75), 90.0, 1e-12);
}

// After the replacement, points on the clip plane land on the near plane (depth -1).
TEST(DMat, ObliqueNearPlaneClipsAtThePlane)
{
    DMat4 projection;
    projection.SetPerspective(90, 1.5, 1, 100);
    const DPlane3 kPlanes[] = {
        {{0, 0.3, -1}, 5},   // facing the eye, w positive: negated
        {{0.2, 0, 1}, -8},   // w negative: used as given
    };
    for (const DPlane3& plane : kPlanes) {
        DMat4 oblique = projection.ObliqueNearPlaneFromPlane(plane);
        // With row vectors, column 2 produces the clip depth alone, so replacing it leaves x, y
        // and w of a projected point as they were.
        EXPECT_EQ(oblique.rows[0].x, projection.rows[0].x) << "only column 2 changes";
        EXPECT_EQ(oblique.rows[2].w, projection.rows[2].w);
        // Points on the plane: solve for z at a few x, y.
        const double kSpots[][2] = {{0, 0}, {1, 1}, {-2, 0.5}};
        for (const auto& spot : kSpots) {
            // The plane equation n.p + d = 0 solved for z, which needs a nonzero n.z, as both
            // planes have. For the first plane, the spot (1, 1) gives z = (0.3 + 5) / 1 = 5.3.
            double z = -(plane.n.x * spot[0] + plane.n.y * spot[1] + plane.d) / plane.n.z;
            DVec4 clip = DVec4(spot[0], spot[1], z, 1).MulMat4(oblique);
            EXPECT_NEAR(clip.z / clip.w, -1.0, 1e-12);
        }
    }
}

TEST(DMat, Covariance)
{
    const DVec3 points[] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, 2, 1}, {-1, 1, 5}};
    DMat3 c = DMat3::Covariance(points, 5);
    DVec4 weighted[5];
    // The weights add up to 1.25, so they must be normalised to 0.2 each. The divisor 1 - 5 * 0.04
    // = 0.8 then turns 0.2 * sum into sum / 4, the same as the unweighted form.
    for (int i = 0; i < 5; ++i)
        weighted[i] = DVec4::FromDVec3(points[i], 0.25);
    DMat3 w = DMat3::WeightedCovariance(weighted, 5);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double mi = 0, mj = 0;
            for (const DVec3& p : points) {
                mi += p[i] / 5;
                mj += p[j] / 5;
            }
            double sum = 0;
            for (const DVec3& p : points)
                sum += (p[i] - mi) * (p[j] - mj);
            EXPECT_NEAR(c.rows[i][j], sum / 4, 1e-14);
            EXPECT_NEAR(w.rows[i][j], sum / 4, 1e-14) << "equal weights give the sample covariance";
        }
    }
    // No points give a zero matrix instead of a division by zero.
    EXPECT_EQ(DMat3::WeightedCovariance(weighted, 0), DMat3::FromScale({0, 0, 0}));
    const DVec2 flat[] = {{0, 0}, {2, 2}, {4, 4}};
    // The mean is 2 and the squared deviations are 4, 0 and 4; their sum 8 divided by n - 1 = 2
    // gives 4.
    EXPECT_EQ(DMat2::Covariance(flat, 3), DMat2({4, 4}, {4, 4}));
}

TEST(DMat, StreamForms)
{
    DMat4 m;
    for (int i = 0; i < 16; ++i)
        m.rows[i / 4][i % 4] = i * 1.25;
    MemoryStream stream;
    ASSERT_TRUE(m.Write(stream));
    // Sixteen doubles of 8 bytes and nothing else: no header or size is stored. The 3x3 and 2x2
    // forms add 72 and 32 bytes in the same way.
    ASSERT_EQ(stream.GetSize(), 128);
    ASSERT_TRUE(m.ToMat3().Write(stream));
    ASSERT_TRUE(DMat2::Identity.Write(stream));
    ASSERT_EQ(stream.GetSize(), 128 + 72 + 32);
    ASSERT_TRUE(stream.Rewind());
    // The targets start with values that differ from the stored ones, so a Read that changed
    // nothing would be noticed. They must be read in the order they were written, as the stream
    // does not mark where a matrix begins.
    DMat4 m4 = DMat4::Identity;
    DMat3 m3 = DMat3::Identity;
    DMat2 m2 = DMat2::FromScale({5, 5});
    ASSERT_TRUE(m4.Read(stream));
    ASSERT_TRUE(m3.Read(stream));
    ASSERT_TRUE(m2.Read(stream));
    EXPECT_EQ(m4, m);
    EXPECT_EQ(m3, m.ToMat3());
    EXPECT_EQ(m2, DMat2::Identity);
    DMat4 past = DMat4::Identity;
    EXPECT_FALSE(past.Read(stream)) << "nothing left";
}

// An off-centre frustum maps its left and bottom edges at the near plane to
// -1 and its far corner to +1, in either precision.
TEST(DMat, OffCentreFrustumMapsItsEdgesToTheClipBounds)
{
    DMat4 d;
    d.SetFrustum(-1, 2, 3, -2, 1, 10);
    Mat4 f;
    f.SetFrustum(-1, 2, 3, -2, 1, 10);
    // One input point, the clip axis to look at and the value expected there after dividing by w.
    // At the far distance of 10 the near-plane corner (3, 2) has grown to (30, 20).
    struct Case {
        double x, y, z;
        int axis;
        double expected;
    } cases[] = {{-1, 2, 1, 0, -1}, {3, -2, 1, 1, -1}, {30, 20, 10, 0, 1}, {30, 20, 10, 1, 1}};
    for (const Case& c : cases) {
        const DVec4 clip = DVec4(c.x, c.y, c.z, 1).MulMat4(d);
        EXPECT_NEAR(clip[c.axis] / clip.w, c.expected, 1e-14) << c.x << " " << c.y << " " << c.z;
        const Vec4 clipF = Vec4(float(c.x), float(c.y), float(c.z), 1).MulMat4(f);
        // The float version gets a wider tolerance because a float carries only about seven
        // significant digits.
        EXPECT_NEAR(clipF[c.axis] / clipF.w, c.expected, 1e-6);
    }
}

// The double covariances follow the float rules computed in doubles: the
// mean summed four points at a time, each term (p_i - m_i)(p_j - m_j), times
// the weight after the product.
TEST(DMat, CovariancesFollowTheFloatRulesInDoubles)
{
    // Eleven points make two full blocks of four and a remainder of three, so both parts of the
    // summation are covered.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    DVec3 points[11];
    DVec4 weighted[11];
    for (int k = 0; k < 11; ++k) {
        points[k] = DVec3(value(random), value(random), value(random));
        weighted[k] = DVec4(points[k].x, points[k].y, points[k].z, std::fabs(value(random)) + 0.5);
    }
    DVec3 sum(0, 0, 0);
    // The parentheses fix the order of the additions. Floating-point sums depend on that order,
    // and the results below are compared exactly, so regrouping these terms could make the test
    // fail.
    for (int k = 0; k + 4 <= 8; k += 4)
        sum += ((points[k] + points[k + 1]) + points[k + 2]) + points[k + 3];
    for (int k = 8; k < 11; ++k)
        sum += points[k];
    const DVec3 mean = sum / 11.0;
    const DMat3 covariance = DMat3::Covariance(points, 11);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 11; ++k)
                s += (points[k][i] - mean[i]) * (points[k][j] - mean[j]);
            // The division by n - 1 = 10 comes once, after the whole sum.
            EXPECT_EQ(covariance.rows[i][j], s / 10.0) << i << j;
        }

    double total = 0, sumSq = 0;
    // The total has to be known before the next loop, which uses each weight as a fraction of it.
    for (const DVec4& p : weighted)
        total += p.w;
    DVec3 weightedMean(0, 0, 0);
    for (const DVec4& p : weighted) {
        // Unlike the plain mean, the weighted mean is summed one point at a time.
        weightedMean += p.Xyz() * (p.w / total);
        sumSq += (p.w / total) * (p.w / total);
    }
    const DMat3 weightedCovariance = DMat3::WeightedCovariance(weighted, 11);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (const DVec4& p : weighted)
                s += (p[i] - weightedMean[i]) * (p[j] - weightedMean[j]) * (p.w / total);
            // One minus the sum of the squared normalised weights takes the place of n - 1; with
            // equal weights it reduces to the usual sample covariance.
            EXPECT_EQ(weightedCovariance.rows[i][j], s / (1.0 - sumSq)) << i << j;
        }
}

// Values outside a packed field's range clamp, and NaN packs as 0, as in the
// float quaternion.
TEST(DQuat, PackedFieldsClampAndTakeNanAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    uint16_t fields[3];
    // The three 16-bit fields take the first three components: NaN gives 0, 5.0 clamps to the top
    // value 65535 and -5.0 to the bottom value 0. NaN needs care because converting it to an
    // integer is undefined in C++.
    DQuat(nan, 5.0, -5.0, 1.0).Pack48(fields);
    EXPECT_EQ(fields[0], 0u);
    EXPECT_EQ(fields[1], 65535u);
    EXPECT_EQ(fields[2], 0u);
    uint16_t floatFields[3];
    // The same input through the float quaternion must fill identical fields, so both precisions
    // share one packed form for these edge cases.
    Quat(std::numeric_limits<float>::quiet_NaN(), 5.0f, -5.0f, 1.0f).Pack48(floatFields);
    EXPECT_EQ(floatFields[0], fields[0]);
    EXPECT_EQ(floatFields[1], fields[1]);
    EXPECT_EQ(floatFields[2], fields[2]);
}

}  // namespace
