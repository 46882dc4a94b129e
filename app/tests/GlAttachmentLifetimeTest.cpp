#include <string>

#include "app/tests/GlTestSupport.h"

// A texture or render buffer destroyed while still attached: each frame
// buffer that held it forgets it, in its record and in GL, whether it was the
// bound one or not; a new object (often at the same address) then attaches
// and draws.
class GlAttachmentLifetimeTest : public GlDeviceTest {
protected:
    static constexpr int32_t kSize = 4;
    static constexpr int32_t kRounds = 4;             // enough for the allocator to hand an address back

    struct Case {
        const char* name;
        bool renderBuffer;                            // else a texture
        bool holderBound;                             // when the object dies
    };

    // A colour target of kSize x kSize with storage.
    Ref<RenderResource> MakeTarget(bool renderBuffer)
    {
        if (renderBuffer)
            return Ref<RenderResource>(device_->CreateRenderBuffer(Render::kRenderBufferColor, kSize, kSize));
        Ref<RenderResource> texture(device_->CreateTexture(Render::kTexture2D, kSize, kSize, Render::kFormatRgba));
        EXPECT_TRUE(device_->SetTextureData(0, Bitmap(), Render::kFace2D));
        return texture;
    }
    bool AttachToColor0(RenderResource* target, bool renderBuffer)
    {
        if (renderBuffer)
            return device_->AttachRenderBuffer(static_cast<RenderBuffer*>(target));
        return device_->AttachTexture(Render::kAttachColor0, static_cast<RenderTexture*>(target), 0, Render::kFace2D);
    }
    // The colour a clear of the bound frame buffer reads back as.
    uint32_t ClearAndRead(uint8_t shade)
    {
        device_->SetViewport(Rect(0, 0, kSize, kSize));
        ClearTo(shade, uint8_t(255 - shade), 64);
        return ReadAll(kSize, kSize).Row(kSize - 1)[kSize - 1];
    }
    static uint32_t ClearedColor(uint8_t shade)
    {
        return 0xFF000040u | uint32_t(shade) << 16 | uint32_t(255 - shade) << 8;
    }
};

TEST_F(GlAttachmentLifetimeTest, AnObjectDestroyedAttachedLeavesItsFrameBuffer)
{
    const Case cases[] = {
        {"texture, holder bound", false, true},
        {"texture, other frame buffer bound", false, false},
        {"render buffer, holder bound", true, true},
        {"render buffer, other frame buffer bound", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<RenderFrameBuffer> holder(device_->CreateFrameBuffer());
        Ref<RenderFrameBuffer> other(device_->CreateFrameBuffer());
        Ref<RenderResource> otherTarget = MakeTarget(false);
        device_->BindFrameBuffer(other.Get());
        ASSERT_TRUE(AttachToColor0(otherTarget.Get(), false));
        ASSERT_TRUE(device_->CheckFrameBufferStatus());

        RenderFrameBuffer* const boundAtDeath = c.holderBound ? holder.Get() : other.Get();
        // Each round's object dies attached, and the next one may well take
        // its address.
        for (int32_t round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            Ref<RenderResource> doomed = MakeTarget(c.renderBuffer);
            device_->BindFrameBuffer(holder.Get());
            ASSERT_TRUE(AttachToColor0(doomed.Get(), c.renderBuffer));
            ASSERT_TRUE(device_->CheckFrameBufferStatus());
            const uint8_t shade = uint8_t(40 + 50 * round);
            EXPECT_EQ(ClearAndRead(shade), ClearedColor(shade));
            device_->BindFrameBuffer(boundAtDeath);
            doomed.Reset();

            EXPECT_EQ(holder->GetTexture(Render::kAttachColor0), nullptr);
            EXPECT_EQ(holder->GetRenderBuffer(Render::kAttachColor0), nullptr);
            EXPECT_EQ(static_cast<GlFrameBuffer*>(holder.Get())->GetDrawBufferMask(), 0);
            // The binding is the one the device had, in GL too.
            EXPECT_EQ(device_->GetFrameBuffer(), boundAtDeath);
            if (!c.holderBound) {
                EXPECT_EQ(ClearAndRead(10), ClearedColor(10));
            }
        }
        // GL holds nothing at the point either: with no attachment left the
        // holder is incomplete, and detaching the empty point is harmless.
        device_->BindFrameBuffer(holder.Get());
        EXPECT_FALSE(device_->CheckFrameBufferStatus());
        EXPECT_TRUE(device_->DetachAttachment(Render::kAttachColor0));
        device_->BindFrameBuffer(other.Get());
        device_->DetachAttachment(Render::kAttachColor0);
        device_->BindFrameBuffer(nullptr);
    }
}

TEST_F(GlAttachmentLifetimeTest, AFrameBufferDestroyedBeforeItsTextureIsNotVisitedAgain)
{
    Ref<RenderFrameBuffer> frameBuffer(device_->CreateFrameBuffer());
    Ref<RenderResource> texture = MakeTarget(false);
    device_->BindFrameBuffer(frameBuffer.Get());
    ASSERT_TRUE(AttachToColor0(texture.Get(), false));
    frameBuffer.Reset();                              // attached still
    GlCallRecorder recorder;
    texture.Reset();
    EXPECT_EQ(recorder.Count("glBindFramebuffer"), 0);
    EXPECT_EQ(recorder.Count("glFramebufferTexture2D"), 0);
    EXPECT_EQ(recorder.Count("glDeleteTextures"), 1);
}
