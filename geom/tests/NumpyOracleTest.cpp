// Matrix products, determinants, inverses and symmetric eigenvalues checked
// against numpy in double precision. The test writes random well-conditioned
// matrices to a temporary folder, has python3 compute the reference results,
// and compares with relative tolerances. Skipped when numpy is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "geom/Mat4.h"
#include "geom/tests/PythonOracle.h"

using namespace Geom;

namespace {

// Reads "name count v0 v1 ..." lines; writes "name count r0 r1 ..." lines.
const char* const kOracle = R"(
import sys
import numpy as np
out = open(sys.argv[2], "w")
for line in open(sys.argv[1]):
    f = line.split()
    op, n = f[0], int(f[1])
    v = np.array([float(x) for x in f[2:]], dtype=np.float64)
    if op in ("mul3", "mul4"):
        a = v[: n * n].reshape(n, n); b = v[n * n :].reshape(n, n); r = (a @ b).ravel()
    elif op in ("det3", "det4"):
        r = [np.linalg.det(v.reshape(n, n))]
    elif op in ("inv3", "inv4"):
        r = np.linalg.inv(v.reshape(n, n)).ravel()
    elif op == "eig3":
        r = np.linalg.eigvalsh(v.reshape(n, n))[::-1]
    out.write(op + " " + " ".join(repr(float(x)) for x in r) + "\n")
)";

// One line of the exchange with Python. op and n must match what the script expects, and input
// holds one matrix, or two in a row for a product: 18 floats for mul3, 9 for det3.
struct OracleJob {
    std::string op;
    int n;
    std::vector<float> input;
    std::vector<float> result;  // ours, single precision
};

// Writes row after row, the order in which numpy's reshape reads the values back. It appends, so a
// second call places the right factor of a product behind the left one.
void Append(std::vector<float>& out, const Mat3& m)
{
    for (const Vec3& row : m.rows)
        out.insert(out.end(), {row.x, row.y, row.z});
}

void Append(std::vector<float>& out, const Mat4& m)
{
    for (const Vec4& row : m.rows)
        out.insert(out.end(), {row.x, row.y, row.z, row.w});
}

// Random entries in [-1, 1] plus a dominant diagonal: condition numbers stay small.
template <typename M>
M RandomWellConditioned(std::mt19937& random, int n)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> sign(0, 1);
    M m;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            m.rows[i][j] = value(random);
        // For n = 3 the diagonal ends up between 2 and 4 in size, while the other two entries of
        // the row add up to at most 2. The random sign yields determinants of both signs.
        m.rows[i][i] += (sign(random) ? 1.0f : -1.0f) * float(n);
    }
    return m;
}

// Builds 40 rounds of seven jobs, 280 in all, each with our own result already filled in. The test
// depends on their order, since the answers are matched to the jobs line by line.
std::vector<OracleJob> MakeOracleJobs()
{
    std::mt19937 random(2024);
    std::vector<OracleJob> jobs;
    for (int k = 0; k < 40; ++k) {
        const Mat3 a = RandomWellConditioned<Mat3>(random, 3), b = RandomWellConditioned<Mat3>(random, 3);
        const Mat4 c = RandomWellConditioned<Mat4>(random, 4), d = RandomWellConditioned<Mat4>(random, 4);

        OracleJob mul3{"mul3", 3, {}, {}};
        Append(mul3.input, a);
        Append(mul3.input, b);
        Append(mul3.result, a.Mul(b));
        OracleJob det3{"det3", 3, {}, {a.Determinant()}};
        Append(det3.input, a);
        OracleJob inv3{"inv3", 3, {}, {}};
        Append(inv3.input, a);
        Append(inv3.result, a.Inverted());

        OracleJob mul4{"mul4", 4, {}, {}};
        Append(mul4.input, c);
        Append(mul4.input, d);
        Append(mul4.result, c.Mul(d));
        OracleJob det4{"det4", 4, {}, {c.Determinant()}};
        Append(det4.input, c);
        OracleJob inv4{"inv4", 4, {}, {}};
        Append(inv4.input, c);
        Append(inv4.result, c.Inverted());

        // Symmetric: a + aᵀ, with widely spread and with nearly equal eigenvalues.
        const Mat3 s = k % 4 == 0 ? Mat3::Identity.Scaled(2).Add(a.Add(a.Transposed()).Scaled(0.01f))
                                  : a.Add(a.Transposed());
        // Expected largest first: numpy returns them in ascending order and the script reverses
        // the list. In every fourth round they all lie close to 2.
        const Vec3 values = s.SymmetricEigenvalues();
        OracleJob eig{"eig3", 3, {}, {values.x, values.y, values.z}};
        Append(eig.input, s);

        for (OracleJob* job : {&mul3, &det3, &inv3, &mul4, &det4, &inv4, &eig})
            jobs.push_back(*job);
    }
    return jobs;
}

// Tolerance relative to the largest magnitude of the result (or its inputs' scale).
double ToleranceFor(const std::string& op)
{
    // Eigenvalues get the widest margin and inverses the next; products and determinants have to
    // be closest.
    if (op == "eig3")
        return 2e-5;
    // A prefix test, which catches inv3 and inv4 alike.
    if (op.rfind("inv", 0) == 0)
        return 1e-5;
    return 5e-6;
}

}  // namespace

TEST(NumpyOracleTest, ProductsDeterminantsInversesEigenvalues)
{
    // Looked up before any work is done, so a machine without numpy reports a skip and not a
    // failure.
    const std::string python = PythonOracle::Interpreter("numpy");
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed (Debian package python3-numpy)";

    TestFolder folder;
    folder.Write("oracle.py", kOracle);
    const std::vector<OracleJob> jobs = MakeOracleJobs();
    {
        // The enclosing block closes the file, which flushes it, before Python opens it.
        std::ofstream in(folder / "in.txt");
        char buffer[32];
        for (const OracleJob& job : jobs) {
            in << job.op << ' ' << job.n;
            for (float v : job.input) {
                std::snprintf(buffer, sizeof buffer, " %.9g", double(v));  // exact for floats
                in << buffer;
            }
            in << '\n';
        }
    }
    const std::string command =
        python + " " + (folder / "oracle.py") + " " + (folder / "in.txt") + " " + (folder / "out.txt");
    // An error in the script gives a non-zero exit code and stops the test here, before a missing
    // or partial output file is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream out(folder / "out.txt");
    std::string line;
    size_t index = 0;
    while (std::getline(out, line)) {
        // Guards the access below against more lines than jobs; the check after the loop catches
        // fewer.
        ASSERT_LT(index, jobs.size());
        // index has already moved on when the messages below print it, so they count jobs from 1.
        const OracleJob& job = jobs[index++];
        std::istringstream fields(line);
        std::string op;
        fields >> op;
        ASSERT_EQ(op, job.op);
        std::vector<double> expected;
        double v;
        while (fields >> v)
            expected.push_back(v);
        ASSERT_EQ(expected.size(), job.result.size()) << op;
        // One scale serves the whole result, so an element near 0 is judged by the largest one. If
        // a product's largest element is 20, each may be off by 5e-6 * 20 = 1e-4.
        double scale = 0;
        for (double e : expected)
            scale = std::max(scale, std::fabs(e));
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(job.result[i], expected[i], ToleranceFor(op) * scale) << op << " #" << index << " [" << i << "]";
    }
    EXPECT_EQ(index, jobs.size());
}
