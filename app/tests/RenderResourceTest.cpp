/*
 * Exercises the registry of render resources and the links by which one resource owns another. The
 * first fixture uses resources without any OpenGL object, so that counting, ownership and
 * listeners can be checked alone; the second repeats the lifetime rules on real programs, shaders,
 * textures and buffers. In both a LeavingRecorder is bound as a listener, and the order in which
 * resources leave the registry is what most lifetime checks compare. Owned dependents go before
 * their owner, the newest first.
 */
#include <string>
#include <vector>

#include "app/render/RenderResource.h"
#include "app/render/RenderResourceManager.h"
#include "app/tests/GlTestSupport.h"

// A resource without a platform object, for the registry and the ownership
// links alone.
class PlainResource final : public RenderResource {
public:
    explicit PlainResource(const char* kind) : RenderResource(kind) {}
};

// Records which resources leave a registry, in order.
struct LeavingRecorder {
    // Addresses for comparison alone; the resources may be gone by the time they are read, so they
    // must not be followed.
    std::vector<RenderResource*> left;
    std::vector<std::string> kinds;
    void Record(RenderResource* resource)
    {
        left.push_back(resource);
        kinds.emplace_back(resource->GetKindName());
    }
};

class RenderResourceTest : public ::testing::Test {
protected:
    // Core is up before the log and the registry are used, and TearDown undoes the steps in
    // reverse.
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(callback_);
        registry_ = new RenderResourceManager();
        registry_->AddListener(listener_);
    }
    void TearDown() override
    {
        // The registry logs a warning when it dies with live resources, so it goes while the log
        // callback and Core are still there.
        registry_.Reset();
        Log::Get()->RemoveCallback(callback_);
        Core::Shutdown();
    }
    // Returns a bare pointer: the test wraps it in a Ref, hands it to an owner, destroys it or
    // leaves it for the registry to clean up.
    PlainResource* Make(const char* kind)
    {
        PlainResource* resource = new PlainResource(kind);
        registry_->Register(resource);
        return resource;
    }

    LogLineRecorder log_;
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
    LeavingRecorder leaving_;
    // Kept as a member because tests add the same listener again to see it refused.
    RenderResourceListener listener_ = RenderResourceListener::FromMethod(&leaving_, &LeavingRecorder::Record);
    Ref<RenderResourceManager> registry_;
};

TEST_F(RenderResourceTest, OwnedDependentsDieNewestFirstBeforeTheirOwner)
{
    Ref<PlainResource> owner(Make("owner"));
    PlainResource* first = Make("first");
    PlainResource* second = Make("second");
    // Passing true hands the resource to the owner, so no Ref is needed here and the bare pointers
    // are not used after the owner is reset.
    owner->AddDependent(first, true);
    owner->AddDependent(second, true);
    // A new dependent goes to the front of the list, which is why the second one is found first
    // and also dies first.
    EXPECT_EQ(owner->FirstDependent(), second);
    EXPECT_EQ(registry_->GetCount(), 3);

    owner.Reset();
    EXPECT_EQ(leaving_.kinds, (std::vector<std::string>{"second", "first", "owner"}));
    EXPECT_EQ(registry_->GetCount(), 0);
}

TEST_F(RenderResourceTest, ADependentNotOwnedSurvivesWithoutOwner)
{
    Ref<PlainResource> owner(Make("owner"));
    Ref<PlainResource> child(Make("child"));
    // With false the link is made without ownership, so the child lives on its own reference and
    // stays registered after the owner is gone.
    owner->AddDependent(child.Get(), false);
    owner.Reset();
    EXPECT_EQ(leaving_.kinds, std::vector<std::string>{"owner"});
    EXPECT_EQ(child->GetOwner(), nullptr);
    EXPECT_EQ(child->GetRegistry(), registry_.Get());
}

TEST_F(RenderResourceTest, AnOwnedDependentHeldElsewhereOutlivesItsOwner)
{
    Ref<PlainResource> owner(Make("owner"));
    Ref<PlainResource> child(Make("child"));
    owner->AddDependent(child.Get(), true);
    owner.Reset();
    EXPECT_EQ(leaving_.kinds, std::vector<std::string>{"owner"});
    // The dying owner gives up its hold and clears the link, yet the child's Ref keeps it alive
    // until the Reset below.
    EXPECT_FALSE(child->IsOwned());
    EXPECT_EQ(child->GetOwner(), nullptr);
    child.Reset();
    EXPECT_EQ(leaving_.kinds, (std::vector<std::string>{"owner", "child"}));
}

TEST_F(RenderResourceTest, RemoveDependentDestroysOnlyOwnedOnes)
{
    Ref<PlainResource> owner(Make("owner"));
    Ref<PlainResource> kept(Make("kept"));
    PlainResource* owned = Make("owned");
    owner->AddDependent(kept.Get(), false);
    owner->AddDependent(owned, true);
    // Unlinks without destroying, so the listener has seen nothing yet and the owned one moves up
    // as first dependent.
    owner->RemoveDependent(kept.Get());
    EXPECT_TRUE(leaving_.kinds.empty());
    EXPECT_EQ(owner->FirstDependent(), owned);
    // The owner had the last hold on this one, so removing it destroys it at once and the pointer
    // is dead afterwards.
    owner->RemoveDependent(owned);
    EXPECT_EQ(leaving_.kinds, std::vector<std::string>{"owned"});
    EXPECT_EQ(owner->FirstDependent(), nullptr);
}

TEST_F(RenderResourceTest, ListenersAreUniqueAndCalledInOrder)
{
    LeavingRecorder other;
    const RenderResourceListener second = RenderResourceListener::FromMethod(&other, &LeavingRecorder::Record);
    // SetUp has already added this listener, and a duplicate is refused.
    EXPECT_FALSE(registry_->AddListener(listener_));
    EXPECT_TRUE(registry_->AddListener(second));
    // Listeners compare by object and method: one built anew from the same pair still counts as a
    // duplicate.
    EXPECT_FALSE(registry_->AddListener(RenderResourceListener::FromMethod(&other, &LeavingRecorder::Record)));
    Make("gone")->DestroyOrAbandon();
    // One departure is recorded once by each recorder, which shows that the refused additions were
    // not stored.
    EXPECT_EQ(leaving_.kinds.size(), 1u);
    EXPECT_EQ(other.kinds.size(), 1u);
    // The recorder is local to the test, so its listener has to leave before TearDown destroys the
    // registry.
    EXPECT_TRUE(registry_->RemoveListener(second));
    EXPECT_FALSE(registry_->RemoveListener(second));
}

TEST_F(RenderResourceTest, ARegistryWithLiveResourcesCleansUpNewestFirst)
{
    Ref<PlainResource> held(Make("held"));
    Make("unheld");
    // This was the last reference to the registry. It takes both resources off its list, but can
    // destroy only the one nobody holds.
    registry_.Reset();
    EXPECT_EQ(log_.Count("Warning: 2 resources still live, cleaning up"), 1);
    EXPECT_EQ(leaving_.kinds, (std::vector<std::string>{"unheld", "held"}));
    // The held one stays with its holder, unregistered.
    EXPECT_EQ(held->GetRegistry(), nullptr);
}

TEST_F(RenderResourceTest, TotalMemoryAddsEveryResource)
{
    Ref<PlainResource> a(Make("a"));
    Ref<PlainResource> b(Make("b"));
    a->SetMemorySize(100);
    // Above the 32-bit range on purpose: a total kept in 32 bits would lose this size entirely and
    // come out as 100.
    b->SetMemorySize(uint64_t(5) << 32);
    EXPECT_EQ(registry_->GetTotalMemory(), (uint64_t(5) << 32) + 100);
}

// Resources of the OpenGL device.
class GlResourceTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // After a skip in the base SetUp there may be no device to ask for its manager.
        if (IsSkipped())
            return;
        device_->GetResourceManager()->AddListener(listener_);
    }

    LeavingRecorder leaving_;
    RenderResourceListener listener_ = RenderResourceListener::FromMethod(&leaving_, &LeavingRecorder::Record);
};

TEST_F(GlResourceTest, ProgramDestructionTakesItsOwnedShadersFirst)
{
    Ref<RenderProgram> program(device_->CreateProgram());
    RenderShader* vertex = device_->CreateShader(RenderShader::kVertex);
    RenderShader* fragment = device_->CreateShader(RenderShader::kFragment);
    ASSERT_TRUE(program && vertex && fragment);
    EXPECT_STREQ(vertex->GetKindName(), "vertex shader");
    EXPECT_STREQ(fragment->GetKindName(), "fragment shader");
    ASSERT_TRUE(program->AttachShader(vertex));
    ASSERT_TRUE(program->AttachShader(fragment));
    // Attaching and owning are separate steps: AttachShader fills the program's slot, and
    // AddDependent makes the shader die with the program.
    program->AddDependent(vertex, true);
    program->AddDependent(fragment, true);
    // Noted beforehand because the Ref is empty after the Reset; it is compared and not followed.
    RenderResource* programAddress = program.Get();

    // Started after the setup, so the recorded calls are those of the destruction: two shader
    // deletions, with the program's deletion last.
    GlCallRecorder recorder;
    program.Reset();
    EXPECT_EQ(leaving_.left, (std::vector<RenderResource*>{fragment, vertex, programAddress}));
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().rfind("glDeleteProgram(", 0), 0u) << recorder.calls.back();
    EXPECT_EQ(recorder.Count("glDeleteShader("), 2);
}

TEST_F(GlResourceTest, ASecondVertexShaderReplacesTheFirst)
{
    Ref<RenderProgram> program(device_->CreateProgram());
    Ref<RenderShader> first(device_->CreateShader(RenderShader::kVertex));
    Ref<RenderShader> second(device_->CreateShader(RenderShader::kVertex));
    ASSERT_TRUE(program->AttachShader(first.Get()));
    // The program has one slot for each shader kind. Filling it again detaches the first shader on
    // both sides, so detaching that one later returns false.
    ASSERT_TRUE(program->AttachShader(second.Get()));
    EXPECT_TRUE(first->Programs().IsEmpty());
    EXPECT_EQ(second->Programs().count, 1);
    EXPECT_EQ(static_cast<GlProgram*>(program.Get())->GetShader(RenderShader::kVertex), second.Get());
    EXPECT_FALSE(program->DetachShader(first.Get()));
    // A shader destroyed while attached leaves the program's slot empty.
    second.Reset();
    EXPECT_EQ(static_cast<GlProgram*>(program.Get())->GetShader(RenderShader::kVertex), nullptr);
}

// Takes the place of glCreateShader, which reports failure by returning the name 0.
GLuint GlCreateNothing(GLenum)
{
    return 0;
}

TEST_F(GlResourceTest, CreationWithoutAGlNameLeavesNothingRegistered)
{
    const int32_t before = device_->GetResourceManager()->GetCount();
    auto saved = gl.glCreateShader;
    gl.glCreateShader = &GlCreateNothing;
    RenderShader* shader = device_->CreateShader(RenderShader::kVertex);
    // Restored right after the one call, before the checks, so that nothing else runs with the
    // altered table.
    gl.glCreateShader = saved;
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(device_->GetResourceManager()->GetCount(), before);
    EXPECT_EQ(leaving_.left.size(), 1u);              // registered, then seen leaving
}

TEST_F(GlResourceTest, ReportNumbersByRegistrationAndDescribesTextures)
{
    // The device's own registry starts with the six default textures.
    EXPECT_EQ(device_->GetResourceManager()->GetCount(), 6);
    Ref<RenderResourceManager> own(new RenderResourceManager());
    // Holds the device's first registry through the swap, so that it can be put back at the end.
    Ref<RenderResourceManager> deviceRegistry(device_->GetResourceManager());
    device_->SetResourceManager(own.Get());

    Ref<RenderTexture> big(device_->CreateTexture(Render::kTexture2D, 1024, 1024, Render::kFormatDxt5));
    ASSERT_TRUE(big);
    // DXT5 takes one byte a pixel, 1048576 for the full-size image. The size counted is about 1.34
    // times that, and the report prints the same 1.34 as megabytes.
    EXPECT_EQ(big->GetMemorySize(), 1405091u);
    log_.lines.clear();
    own->Report(false);
    EXPECT_EQ(log_.lines, std::vector<std::string>{"resource 0 (texture) 1.34Mb 1024 x 1024 2d dxt5"});

    big->SetName("*map");
    Ref<RenderTexture> small(device_->CreateTexture(Render::kTextureCube, 4, 4, Render::kFormatRgb));
    log_.lines.clear();
    own->Report(true);
    // Numbers follow registration and not the position in the list: the older texture keeps 0
    // although it is printed second. Its name appears once it has been set.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"resource 1 (texture) 0.00Mb 4 x 4 cube rgb",
                                                    "resource 0 (texture) 1.34Mb 1024 x 1024 2d dxt5 file: *map"}));
    // Both textures go while their own registry is still the device's, and before that registry is
    // released.
    big.Reset();
    small.Reset();
    device_->SetResourceManager(deviceRegistry.Get());
}

TEST_F(GlResourceTest, BufferSizesAndBounds)
{
    Ref<RenderIndexBuffer> indices(device_->CreateIndexBuffer(10, Render::kUsageStatic, true));
    ASSERT_TRUE(indices);
    // Ten indices of four bytes each. The resize below names no buffer and works on the one just
    // created, taking it to 1000 * 4 = 4000 bytes.
    EXPECT_EQ(indices->GetMemorySize(), 40u);
    EXPECT_TRUE(device_->ResizeIndexBuffer(1000));
    EXPECT_EQ(indices->GetMemorySize(), 4000u);
    EXPECT_FALSE(device_->ResizeIndexBuffer(0));

    VertexFormat format;
    format.AddAttribute("pos")->components = 2;
    format.SetStride(8);
    // Two float components make a stride of 8, so four vertices take 32 bytes.
    Ref<RenderVertexBuffer> vertices(device_->CreateVertexBuffer(4, Render::kUsageDynamic, format));
    ASSERT_TRUE(vertices);
    EXPECT_EQ(vertices->GetMemorySize(), 32u);
    const float data[8] = {};
    RenderStats before;
    device_->GetStats(before);
    GlCallRecorder recorder;
    const struct {
        int32_t first, count;
        // A range is accepted when it starts at 0 or later, is not empty and ends within the four
        // vertices: 1 + 3 fits, while 1 + 4 and 4 + 1 reach 5.
        bool ok;
    } cases[] = {{0, 4, true}, {1, 3, true}, {1, 4, false}, {4, 1, false}, {-1, 2, false}, {0, 0, false}};
    uint64_t expectedBytes = before.bytesUploaded;
    for (const auto& c : cases) {
        EXPECT_EQ(device_->SetVertexBufferData(data, c.first, c.count), c.ok) << c.first << "+" << c.count;
        if (c.ok)
            expectedBytes += uint64_t(c.count) * 8;
    }
    RenderStats after;
    // The accepted ranges add 4 * 8 + 3 * 8 = 56 bytes. Refused ones neither count as uploaded nor
    // reach OpenGL, hence two calls.
    EXPECT_EQ(device_->GetStats(after).bytesUploaded, expectedBytes);
    EXPECT_EQ(recorder.Count("glBufferSubData("), 2);
}

TEST_F(GlResourceTest, ScissorStackRestoresAndRefusesUnderflow)
{
    device_->SetViewport(Rect(0, 0, 64, 32));
    EXPECT_FALSE(device_->PopScissor());
    EXPECT_TRUE(device_->PushScissor(Rect(1, 2, 3, 4)));
    EXPECT_TRUE(device_->PushScissor(Rect(5, 6, 7, 8)));
    Rect scissor;
    EXPECT_EQ(device_->GetScissor(scissor), Rect(5, 6, 7, 8));
    // Popping brings back the rectangle pushed before, and the last pop brings back the empty
    // Rect. A pop on an empty stack returns false, both before the first push and after the last
    // pop.
    EXPECT_TRUE(device_->PopScissor());
    EXPECT_EQ(device_->GetScissor(scissor), Rect(1, 2, 3, 4));
    EXPECT_TRUE(device_->PopScissor());
    EXPECT_EQ(device_->GetScissor(scissor), Rect());
    EXPECT_FALSE(device_->PopScissor());
}
