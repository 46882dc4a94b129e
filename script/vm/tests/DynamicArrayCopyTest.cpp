// Dynamic arrays initialised or assigned from another array: each owns a
// copy of the elements, so both can change and be destroyed on their own.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Runs each script body in its own ScriptSourceRun, after wrapping it in a shared prelude that
// declares printf, V and P. Global constructors run first, then main, then global destructors, and
// the string count is taken last. The printed values show whether a write or push through one
// array reached the other.
struct ArrayCopyCase {
    const char* body;
    const char* output;
};

TEST(DynamicArrayCopies, OwnTheirElements)
{
    // The first two print 7 from b[1] but still 2 from a[1], after assignment and after
    // initialisation. The last copies a struct's member: b grows to 2 while p.verts stays at 1.
    const ArrayCopyCase cases[] = {
        {"array<int> a; a.push(1); a.push(2); array<int> b; b = a; b[1] = 7; printf(\"%d %d %d\\n\", b.size, b[1], a[1]);",
         "2 7 2\n"},
        {"array<int> a; a.push(1); a.push(2); array<int> b = a; b[1] = 7; printf(\"%d %d %d\\n\", b.size, b[1], a[1]);",
         "2 7 2\n"},
        {"array<V> a; V v; v.x = 2.0; a.push(v); array<V> b = a; b[0].x = 5.0; printf(\"%d %g %g\\n\", b.size, b[0].x, a[0].x);",
         "1 5 2\n"},
        {"P p; V v; v.x = 2.0; p.verts.push(v); array<V> b = p.verts; b.push(v); printf(\"%d %d\\n\", b.size, p.verts.size);",
         "2 1\n"},
    };
    for (const ArrayCopyCase& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string source = std::string("native __format void printf(string format, ...);\n"
                                               "struct V { float x, y, z; }\n"
                                               "struct P { string m; array<V> verts; }\n"
                                               "void main()\n{\n") + c.body + "\n}\n";
        ScriptSourceRun run(2);
        // A failed ASSERT leaves the whole test, so later cases do not run.
        ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages;
        ASSERT_EQ(run.RunGlobalConstructors(), 0);
        EXPECT_EQ(run.Call("main"), 0) << run.vmErrors;
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.RunGlobalDestructors(), 0);
        EXPECT_EQ(run.LeftoverStrings(), 0);
    }
}

}  // namespace
