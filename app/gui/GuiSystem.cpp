/*
 * Prepares what the GUI draws with: the shader programs, the default styles, and the textures,
 * fonts and sounds of a skin. Init stores the command buffer, font and audio pointers without
 * owning them and builds the programs when a device is there. LoadSkin reads a skin and passes it
 * to UploadSkin, which rebuilds the textures and fonts through that same device, so Init has to
 * come first for anything to be uploaded. A skin loaded without a device is still kept, and a
 * later UploadSkin call can finish the work.
 */
#include "app/gui/GuiSystem.h"

#include "app/opengl/OpenGLWrapper.h"
#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "audio/HighLevelAudio.h"

namespace {

// Vertex texts: "pos" and "color" through "proj", plus "uv" when textured.
constexpr const char* kGuiPlainVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "uniform mat4 proj;\n"
    "varying vec4 colOut;\n"
    "void main() { colOut = color; gl_Position = proj * vec4(pos, 1.0); }\n";

// Three programs share this text, so the names and types of its varyings must match
// GUI_TEXTURED_INPUTS or they fail to link.
constexpr const char* kGuiTexturedVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 proj;\n"
    "varying vec4 colOut;\n"
    "varying vec2 uvOut;\n"
    "void main() { colOut = color; uvOut = uv; gl_Position = proj * vec4(pos, 1.0); }\n";

// GLSL ES fragment shaders have no default float precision, hence the guarded statement. The line
// breaks matter, since a preprocessor directive ends with its line.
#define GUI_FRAGMENT_PREAMBLE "#ifdef GL_ES\nprecision highp float;\n#endif\n"
#define GUI_TEXTURED_INPUTS "uniform sampler2D tex;\nvarying vec4 colOut;\nvarying vec2 uvOut;\n"

constexpr const char* kGuiColorFragmentShader =
    GUI_FRAGMENT_PREAMBLE "varying vec4 colOut;\nvoid main() { gl_FragColor = colOut; }\n";
constexpr const char* kGuiTextureFragmentShader =
    GUI_FRAGMENT_PREAMBLE GUI_TEXTURED_INPUTS "void main() { gl_FragColor = texture2D(tex, uvOut) * colOut; }\n";
// The test follows the multiplication, so a faded tint cuts pixels too: texture alpha 0.8 times
// colour alpha 0.6 is 0.48 and is discarded.
constexpr const char* kGuiAlphaTestFragmentShader =
    GUI_FRAGMENT_PREAMBLE GUI_TEXTURED_INPUTS
    "void main()\n"
    "{\n"
    "    vec4 c = texture2D(tex, uvOut) * colOut;\n"
    "    if (c.a < 0.5)\n"
    "        discard;\n"
    "    gl_FragColor = c;\n"
    "}\n";
// Grey is taken after tinting and alpha is kept: (0.9, 0.6, 0.0) becomes 0.5 in all three
// channels.
constexpr const char* kGuiGreyFragmentShader =
    GUI_FRAGMENT_PREAMBLE GUI_TEXTURED_INPUTS
    "void main()\n"
    "{\n"
    "    vec4 c = texture2D(tex, uvOut) * colOut;\n"
    "    float grey = (c.r + c.g + c.b) * (1.0 / 3.0);\n"
    "    gl_FragColor = vec4(grey, grey, grey, c.a);\n"
    "}\n";

#undef GUI_FRAGMENT_PREAMBLE
#undef GUI_TEXTURED_INPUTS

// A program built from the two texts, patched for the context; null when a
// step fails.
Ref<RenderProgram> BuildGuiProgram(RenderDevice& device, const char* vertexText, const char* fragmentText)
{
    Ref<RenderProgram> program(device.CreateProgram());
    if (!program)
        return program;
    // The patched texts stay in named locals because CompileAndLink gets bare pointers into them.
    const String vertex = OpenGLWrapper::PatchVertexShader(String(vertexText));
    const String fragment = OpenGLWrapper::PatchFragmentShader(String(fragmentText));
    if (!program->CompileAndLink(device, vertex.CStr(), fragment.CStr()))
        program.Reset();
    return program;
}

}  // namespace

GuiSystem::GuiSystem(bool freeSkinImages)
    : captureReleased(GuiAnswerDelegate(false)), freeSkinImages_(freeSkinImages)
{
    // Resize, the action calls and Find use root_ without a null check, so it must exist from
    // construction on.
    root_ = Ref<Widget>(new Widget());
    root_->SetOwner(this);
    root_->Invalidate();
    for (int32_t i = 0; i < kGuiElementCount; ++i) {
        elementNames_[i] = String(kGuiElementNames[i]);
        InternName(elementNames_[i]);
    }
}

GuiSystem::~GuiSystem()
{
    // The tree goes without its GUI system: its widgets have nothing left
    // to release here.
    modalStack_.Clear();
    // Owners are cleared before the references go, because dropping the last reference destroys a
    // widget at once.
    root_->SetOwner(nullptr);
    if (tooltip_)
        tooltip_->SetOwner(nullptr);
    root_.Reset();
    tooltip_.Reset();
}

void GuiSystem::Init(CommandBufferBase* commandBuffer, Canvas2D* defaultFont, HighLevelAudio* audio)
{
    commandBuffer_ = commandBuffer;
    defaultFont_ = defaultFont;
    audio_ = audio;
    styles.SetDefaults(defaultFont);
    // Without a command buffer or device the styles are still set and the programs stay as they
    // were.
    if (commandBuffer && commandBuffer->GetDevice())
        BuildPrograms(*commandBuffer->GetDevice());
}

void GuiSystem::BuildPrograms(RenderDevice& device)
{
    colorProgram_ = BuildGuiProgram(device, kGuiPlainVertexShader, kGuiColorFragmentShader);
    textureProgram_ = BuildGuiProgram(device, kGuiTexturedVertexShader, kGuiTextureFragmentShader);
    alphaTestProgram_ = BuildGuiProgram(device, kGuiTexturedVertexShader, kGuiAlphaTestFragmentShader);
    greyProgram_ = BuildGuiProgram(device, kGuiTexturedVertexShader, kGuiGreyFragmentShader);
}

bool GuiSystem::LoadSkin(const Path& file)
{
    // Loading into a separate object leaves the current skin, textures and fonts untouched on
    // failure.
    Ref<GuiSkin> skin(new GuiSkin());
    if (!skin->Load(file))
        return false;
    skin_ = skin;
    UploadSkin();
    return true;
}

void GuiSystem::UploadSkin()
{
    // Freed before the device test, so nothing of the previous skin remains even when the upload
    // stops there.
    skinTextures_.Free();
    fonts_.Free();
    RenderDevice* device = commandBuffer_ ? commandBuffer_->GetDevice() : nullptr;
    if (!skin_ || !device)
        return;
    const Atlas& atlas = skin_->GetAtlas();
    for (int32_t i = 0; i < atlas.GetPageCount(); ++i) {
        const Bitmap& page = atlas.GetPage(i)->GetBitmap();
        // A page that fails keeps its slot, so page indices still name textures.
        Ref<RenderTexture> texture(
            device->CreateTexture(Render::kTexture2D, page.Width(), page.Height(), Render::kFormatRgba));
        // Added before the null test: if page 1 failed and were skipped, page 2 would land at
        // index 1.
        skinTextures_.Add(texture);
        if (!texture)
            continue;
        // The calls below name no texture and act on the bound one, so binding comes first.
        device->BindTexture(Render::kTexture2D, 0, texture.Get());
        device->SetTextureFilter(true, 1);
        device->SetTextureWrap(true, true);
        device->SetTextureData(0, page, Render::kFace2D);
    }
    for (const auto& entry : skin_->Fonts()) {
        const SkinFont& font = entry.value;
        // Entries sharing a font file share one canvas, and the first one met decides its noFilter
        // setting.
        if (fonts_.Contains(font.path))
            continue;
        Ref<Canvas2D> canvas(new Canvas2D());
        if (font.font)
            canvas->SetFont(font.font.Get(), *device, font.noFilter ? Canvas2D::kBindNearest : 0);
        fonts_.FindOrAdd(font.path).Value() = canvas;
    }
    // Loaded now, so the first play does not wait for the file.
    if (audio_)
        for (const auto& entry : skin_->Sounds())
            if (!entry.value.IsEmpty())
                audio_->LoadSound(entry.value.GetString());
    // This comes last because the steps above still read the page bitmaps; the early return skips
    // it.
    skin_->ReleaseImages(freeSkinImages_);
}
