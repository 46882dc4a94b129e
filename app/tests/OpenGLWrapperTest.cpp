/*
 * Tests the OpenGL wrapper in two layers. The logic tests need no driver: they check extension
 * matching, version rules, shader rewriting and the order of entry point look-ups. The others run
 * on a real context and check which entries are loaded and what the render device logs and counts.
 * The requested version and the gl function table are shared by the whole process, so a test that
 * changes them puts them back for those that follow.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "app/tests/GlTestSupport.h"

// Registered during static initialization, before the tests start. GoogleTest takes ownership and
// deletes the environment, so the pointer must not be deleted here.
static ::testing::Environment* const kGlEnvironment = ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

TEST(OpenGLWrapperLogic, ExtensionListHasWholeNamesOnly)
{
    // A hit counts only when both neighbours are a blank, a control character or an end of the
    // list. A rejected hit must not stop the search, as the case with the longer name first shows.
    struct Case {
        const char* extensions;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_ARB_sync GL_EXT_foo", "GL_ARB_sync", true},                 // at the start
        {"GL_EXT_foo\tGL_ARB_sync GL_EXT_bar", "GL_ARB_sync", true},     // after a tab
        {"GL_EXT_foo GL_ARB_sync", "GL_ARB_sync", true},                 // at the end
        {"GL_EXT_foo GL_ARB_sync\n", "GL_ARB_sync", true},               // followed by a control character
        {"GL_ARB_sync_fence GL_EXT_foo", "GL_ARB_sync", false},          // only the start of a longer name
        {"XGL_ARB_sync", "GL_ARB_sync", false},                          // only the end of a longer name
        {"GL_ARB_sync_fence GL_ARB_sync", "GL_ARB_sync", true},          // a later occurrence counts
        {"", "GL_ARB_sync", false},
        {"GL_ARB_sync", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenGLWrapper::ExtensionListHas(c.extensions, c.name), c.found) << c.extensions << " / " << c.name;
}

TEST(OpenGLWrapperLogic, JoinExtensionsAddsTheDisplayListAfterOneBlank)
{
    // The blank goes in only when there is a display list to add; an empty or null one leaves the
    // first list unchanged, with no trailing blank.
    EXPECT_STREQ(OpenGLWrapper::JoinExtensions("GL_A GL_B", "EGL_C").CStr(), "GL_A GL_B EGL_C");
    EXPECT_STREQ(OpenGLWrapper::JoinExtensions("GL_A GL_B", "").CStr(), "GL_A GL_B");
    EXPECT_STREQ(OpenGLWrapper::JoinExtensions("GL_A GL_B", nullptr).CStr(), "GL_A GL_B");
}

TEST(OpenGLWrapperLogic, IsVersion32FollowsTheRequestedVersion)
{
    int32_t major = 0;
    int32_t minor = 0;
    // The version is process-wide, so it is saved here and put back at the end. Only EXPECT checks
    // stand in between; an ASSERT could return before the restore.
    OpenGLWrapper::GetContextVersion(major, minor);
    // The major number decides first: 4.0 passes although its minor is below 2, while 3.1 fails.
    const struct {
        int32_t major, minor;
        bool is32;
    } cases[] = {{2, 1, false}, {3, 1, false}, {3, 2, true}, {3, 3, true}, {4, 0, true}};
    for (const auto& c : cases) {
        OpenGLWrapper::SetContextVersion(c.major, c.minor);
        EXPECT_EQ(OpenGLWrapper::IsVersion32(), c.is32) << c.major << "." << c.minor;
    }
    OpenGLWrapper::SetContextVersion(major, minor);
}

TEST(OpenGLWrapperLogic, ShaderPatchingOnlyFor32)
{
    int32_t major = 0;
    int32_t minor = 0;
    OpenGLWrapper::GetContextVersion(major, minor);
    const char* vertex = "attribute vec4 pos;\nvarying vec2 uv;\nvoid main() { gl_Position = pos; }\n";
    const char* fragment = "varying vec2 uv;\nuniform sampler2D t;\nvoid main() { gl_FragColor = texture2D(t, uv); }\n";

    // Below 3.2 both sources must come back unchanged.
    OpenGLWrapper::SetContextVersion(2, 1);
    EXPECT_STREQ(OpenGLWrapper::PatchVertexShader(vertex).CStr(), vertex);
    EXPECT_STREQ(OpenGLWrapper::PatchFragmentShader(fragment).CStr(), fragment);

    // A varying becomes an output in the vertex shader but an input in the fragment shader. The
    // fragment shader also gets a declared output in place of gl_FragColor. The version line is
    // put first because GLSL allows only comments and white space before it.
    OpenGLWrapper::SetContextVersion(3, 2);
    EXPECT_STREQ(OpenGLWrapper::PatchVertexShader(vertex).CStr(),
                 "#version 140\nin vec4 pos;\nout vec2 uv;\nvoid main() { gl_Position = pos; }\n");
    EXPECT_STREQ(OpenGLWrapper::PatchFragmentShader(fragment).CStr(),
                 "#version 140\nout vec4 fragColor;\nin vec2 uv;\nuniform sampler2D t;\n"
                 "void main() { fragColor = texture(t, uv); }\n");
    OpenGLWrapper::SetContextVersion(major, minor);
}

// Records the look-ups and finds a name only from the given one on.
class RecordingProcSource final : public OpenGLWrapper::ProcSource {
public:
    // The zero-based number of the one look-up that succeeds; with 6, none of the six attempts
    // does.
    explicit RecordingProcSource(int found) : found_(found) {}
    void* FromDriver(const char* name) override { return Answer(std::string("driver ") + name); }
    void* FromLibrary(const char* name) override { return Answer(std::string("library ") + name); }

    std::vector<std::string> lookups;

private:
    void* Answer(const std::string& lookup)
    {
        // Recorded before the comparison, so the size less one is this look-up's own number.
        lookups.push_back(lookup);
        // The object's own address serves as a non-null result that the test can recognise.
        return int(lookups.size()) - 1 == found_ ? this : nullptr;
    }
    int found_;
};

TEST(OpenGLWrapperLogic, FindProcTriesDriverThenLibraryWithSuffixes)
{
    const std::vector<std::string> order = {"driver glFoo", "driver glFooARB", "driver glFooEXT",
                                            "library glFoo", "library glFooARB", "library glFooEXT"};
    // For found = 2 the search must stop at "driver glFooEXT" after three look-ups and never ask
    // the library. For found = 6 all six are tried and the result is null.
    for (int found = 0; found <= 6; ++found) {
        RecordingProcSource source(found);
        void* proc = OpenGLWrapper::FindProc(source, "glFoo");
        EXPECT_EQ(proc, found < 6 ? &source : nullptr) << found;
        const size_t tried = found < 6 ? size_t(found) + 1 : order.size();
        EXPECT_EQ(source.lookups, std::vector<std::string>(order.begin(), order.begin() + long(tried))) << found;
    }
}

// Start-up and shut-down of the wrapper itself: the shared context goes first,
// so that these calls are the first Init and the last Shutdown.
TEST(OpenGLWrapperStartup, InitAndShutdownLogOncePerBalancedPair)
{
    GlTestContext::Drop();
    Core::Init(nullptr);
    LogLineRecorder log;
    LogCallback callback = LogCallback::FromMethod(&log, &LogLineRecorder::Record);
    Log::Get()->AddCallback(callback);
    // Asks Mesa for software rendering. The final 0 keeps a value already set in the environment.
    // It has to come before Init, which starts the driver.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    OpenGLWrapper::Init();
    // Only the outer Init and Shutdown of the nested pairs may log, hence the counts of 1 below.
    OpenGLWrapper::Init();
    OpenGLWrapper::Shutdown();
    OpenGLWrapper::Shutdown();
    Log::Get()->RemoveCallback(callback);
    Core::Shutdown();

    EXPECT_EQ(log.Count("OpenGLWrapper initialized"), 1);
    EXPECT_EQ(log.Count("shutting down OpenGLWrapper"), 1);
    int extensionLines = 0;
    int failureLines = 0;
    for (const std::string& line : log.lines) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test;
        // its result adds 0 or 1.
        extensionLines += line.rfind("GL Extensions: ", 0) == 0;
        failureLines += line == "Failed to initialize GLES2.0";
    }
    // A start logs either the extensions or the failure, once and never both.
    EXPECT_EQ(extensionLines + failureLines, 1);
    // Skipped only after the checks above, so the logging rules are tested on machines without a
    // driver too.
    if (failureLines)
        GTEST_SKIP() << "no OpenGL: the driver did not start";
}

TEST_F(GlContextTest, EveryRequiredEntryLoaded)
{
    // Drops earlier lines, so that any failure found below comes from this load.
    log_.lines.clear();
    ASSERT_TRUE(OpenGLWrapper::LoadEntryPoints(GlTestContext::Get()->GetDisplay()));
    for (const std::string& line : log_.lines)
        EXPECT_EQ(line.find("Failed to get function"), std::string::npos) << line;
    EXPECT_NE(gl.glActiveTexture, nullptr);
    EXPECT_NE(gl.glViewport, nullptr);
    // The wrapper's own functions are expected in these three places even though the driver lists
    // GL_ARB_ES2_compatibility, the extension that brings them to desktop OpenGL.
    EXPECT_EQ(gl.glClearDepthf, &OpenGLWrapper::ClearDepthf);
    EXPECT_EQ(gl.glDepthRangef, &OpenGLWrapper::DepthRangef);
    EXPECT_EQ(gl.glGetShaderPrecisionFormat, &OpenGLWrapper::GetShaderPrecisionFormatStub);
    EXPECT_TRUE(OpenGLWrapper::HasExtension("GL_ARB_ES2_compatibility")) << OpenGLWrapper::GetExtensions().CStr();
}

// The optional entries by the version table: all present on Mesa's 4.5
// contexts; a 2.1 driver without extensions offers only those up to 2.1.
TEST_F(GlContextTest, OptionalEntriesFollowTheVersionTable)
{
    OsEgl::Display display = GlTestContext::Get()->GetDisplay();
    // Returns a snapshot of which entries are set, so the forced result stays valid after the
    // table is loaded again.
    const auto optionalEntries = [] {
        return std::vector<std::pair<const char*, bool>>{
            {"glMultiDrawElements", gl.glMultiDrawElements != nullptr},
            {"glDrawElementsInstanced", gl.glDrawElementsInstanced != nullptr},
            {"glGenVertexArrays", gl.glGenVertexArrays != nullptr},
            {"glDeleteVertexArrays", gl.glDeleteVertexArrays != nullptr},
            {"glBindVertexArray", gl.glBindVertexArray != nullptr},
            {"glBindFragDataLocation", gl.glBindFragDataLocation != nullptr},
            {"glMapBufferRange", gl.glMapBufferRange != nullptr},
            {"glUnmapBuffer", gl.glUnmapBuffer != nullptr},
            {"glFenceSync", gl.glFenceSync != nullptr},
            {"glClientWaitSync", gl.glClientWaitSync != nullptr},
            {"glDeleteSync", gl.glDeleteSync != nullptr},
            {"glDrawBuffers", gl.glDrawBuffers != nullptr},
            {"glReadBuffer", gl.glReadBuffer != nullptr},
        };
    };
    const GLubyte* version = OpenGLWrapper::GetEgl().glGetString(Gl::kVersion);
    ASSERT_NE(version, nullptr);
    // The version string starts with the major number, so its first character is enough here.
    // Older drivers skip this part.
    if (reinterpret_cast<const char*>(version)[0] >= '4') {
        for (const auto& [name, present] : optionalEntries())
            EXPECT_TRUE(present) << name;
    }

    // Forcing the version has an effect only through the next LoadEntryPoints. The same holds for
    // lifting it with -1 below, so the table is loaded again before the results are compared.
    OpenGLWrapper::ForceDriverVersion(2, 1);
    ASSERT_TRUE(OpenGLWrapper::LoadEntryPoints(display));
    const std::vector<std::pair<const char*, bool>> forced = optionalEntries();
    OpenGLWrapper::ForceDriverVersion(-1, 0);
    ASSERT_TRUE(OpenGLWrapper::LoadEntryPoints(display));

    // glUnmapBuffer is here although glMapBufferRange is not: it came with the older glMapBuffer
    // in OpenGL 1.5, while the range version needs 3.0.
    const std::vector<std::string> providedBy21 = {"glMultiDrawElements", "glUnmapBuffer", "glDrawBuffers",
                                                   "glReadBuffer"};
    for (const auto& [name, present] : forced) {
        const bool expected = std::find(providedBy21.begin(), providedBy21.end(), name) != providedBy21.end();
        EXPECT_EQ(present, expected) << name;
    }
}

TEST_F(GlDeviceTest, InstancedDrawWithoutTheEntryLogsAndCountsTheCall)
{
    // The table is shared with later tests, so the entry goes back right after the one call that
    // needs it missing.
    auto saved = gl.glDrawElementsInstanced;
    gl.glDrawElementsInstanced = nullptr;
    log_.lines.clear();
    EXPECT_FALSE(device_->DrawIndexedInstanced(Render::kTriangles, 0, 3, 2));
    gl.glDrawElementsInstanced = saved;
    RenderStats stats;
    // The refused draw still counts as a call but adds no triangles. GetStats has to run first,
    // because it fills the stats that the next line reads.
    EXPECT_EQ(device_->GetStats(stats).drawCalls, 1);
    EXPECT_EQ(stats.triangles, 0);
    EXPECT_EQ(log_.Count("glDrawElementsInstanced not found! need OpenGL 3.1+"), 1);
}

TEST_F(GlDeviceTest, ConstructionOn32MakesTheVertexArrayOnce)
{
    if (!OpenGLWrapper::IsVersion32())
        GTEST_SKIP() << "the vertex array object belongs to 3.2 contexts";
    // The fixture's device was the first of the process or followed one that
    // is gone; either way it logged the two limits when it made the array.
    device_.reset();
    // Cleared after the old device is gone, so that only the construction below can supply the two
    // limit lines.
    log_.lines.clear();
    device_ = std::make_unique<RenderDeviceGLES20>();
    int limitLines = 0;
    for (const std::string& line : log_.lines) {
        limitLines += line.rfind("max vertex uniform vectors: ", 0) == 0;
        limitLines += line.rfind("max fragment uniform vectors: ", 0) == 0;
    }
    EXPECT_EQ(limitLines, 2);
    log_.lines.clear();
    // The first device is still alive and the vertex array exists, so this one must not make it or
    // log the limits again.
    RenderDeviceGLES20 second;
    EXPECT_TRUE(log_.lines.empty());
}
