// Engine::Game: construction, registration, the canvas, the script dispatch
// of its reactions, the configuration save and the save slots.
#include "engine/objects/Game.h"

#include "core/io/AppPaths.h"
#include "core/io/File.h"
#include "core/io/Path.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/CVar.h"
#include "core/system/Log.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Registration.h"
#include "engine/objects/ScriptEventCall.h"

namespace Engine {

namespace {

constexpr int32_t kUserConfigMask = 1;

// Game::ReadSaveInfo of the file at savePath, when it opens.
void ReadSaveFileInfo(const String& savePath, String& label, String& info)
{
    File file;
    // When the file does not open, label and info keep what the caller put in them; this is how a
    // slot without a save stays "--- Empty ---" in ScanSaves.
    if (!file.Open(savePath, File::ModeRead, File::ShareAll))
        return;
    Game::ReadSaveInfo(file, label, info);
    file.Close();
}

// Tests by opening for reading, so a file that exists but cannot be read counts as missing.
bool FileOpens(const String& path)
{
    File file;
    if (!file.Open(path, File::ModeRead, File::ShareAll))
        return false;
    file.Close();
    return true;
}

// The format must hold one %s, which takes the slot name: "saves/%s.save" with the slot "a" gives
// saves/a.save under the user folder.
String SlotPath(const char* format, const char* slot)
{
    Path path(AppPaths::GetUserFolder());
    path.Append(String::FromFormat(format, slot));
    return path.GetString();
}

}  // namespace

Game::Game() = default;

Game::~Game() = default;

void Game::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Game>(doRegister, "Engine::Game", Actor::StaticClass(), 0, nullptr);
}

void Game::Init(CommandBufferPosColorUv* commandBuffer, Canvas2D* textCanvas, RenderProgram* canvasProgram)
{
    // The cast holds because the instance is created from Render2D's own class descriptor. If
    // creation yields null, canvas stays empty and no targets are set.
    canvas = Ref<Render2D>(static_cast<Render2D*>(ClassDesc::CreateInstance(Render2D::StaticClass())));
    if (canvas)
        canvas->SetTargets(commandBuffer, textCanvas, canvasProgram);
}

void Game::SaveConfig()
{
    if (!CVar::SaveConfigFile(String("user.cfg"), kUserConfigMask))
        LogLine::Printf("Failed to save user configuration");
}

// These empty bodies are what runs when there is no script context to dispatch to.
void Game::OnInputEvent(GameInputEvent*) {}
void Game::RenderOverlay() {}
void Game::OpenMenu() {}

void Game::CallOnInputEvent(GameInputEvent* event)
{
    // Either the script's method or the C++ one runs, not both. The event pointer travels to the
    // script as a single word.
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptMethod(*context, "OnInputEvent", this, ScriptEventWord(event));
    else
        OnInputEvent(event);
}

void Game::CallRenderOverlay()
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptMethod(*context, "RenderOverlay", this);
    else
        RenderOverlay();
}

void Game::CallOpenMenu()
{
    if (ScriptContext* context = GetDispatchContext(*this))
        CallScriptMethod(*context, "OpenMenu", this);
    else
        OpenMenu();
}

void Game::ScanSaves(Array<String>& names, Array<String>& infos, Array<String>& savePaths,
                     Array<String>& thumbnailPaths)
{
    // The four arrays are filled in step, so index i means the same slot in each of them, and
    // every slot gets an entry whether or not it has a save.
    names.Clear();
    infos.Clear();
    savePaths.Clear();
    thumbnailPaths.Clear();
    for (int32_t i = 0; i < kSaveSlotCount; ++i) {
        const String savePath = SlotPath("saves/%s.save", kSaveSlots[i]);
        String thumbnailPath = SlotPath("saves/%s.thumbnail", kSaveSlots[i]);
        String label("--- Empty ---");
        String info;
        ReadSaveFileInfo(savePath, label, info);
        // An empty path stands for a missing thumbnail; it is still added below, since leaving it
        // out would shift the later slots.
        if (!FileOpens(thumbnailPath))
            thumbnailPath.Clear();
        // The suffix comes after the save has been read, so an unused quick slot shows as "---
        // Empty --- (quick)".
        if (i < kQuickSlotCount)
            label += " (quick)";
        names.Add(label);
        infos.Add(info);
        savePaths.Add(savePath);
        thumbnailPaths.Add(thumbnailPath);
    }
}

void Game::ReadSaveInfo(Stream& save, String& label, String& info)
{
    String text;
    if (!text.Read(save))
        return;
    const Array<String> lines = text.Split('\n');
    // The text "Cave\nHealth 50" gives the label "Cave" and the info "Health 50"; further lines
    // are ignored. With a single line, both arguments stay as they were.
    if (lines.count >= 2) {
        label = lines[0];
        info = lines[1];
    }
}

// The runtime makes "saves/<slot>.save" of the name, so a separator, a
// drive colon, a parent step or a control byte would reach other files.
bool Game::IsValidSlotName(const String& slot)
{
    // Two dots in a row are refused anywhere in the name, so "a..b" fails as well, while "a.b"
    // passes.
    if (slot.Find("..") >= 0)
        return false;
    for (int32_t i = 0; i < slot.Length(); ++i) {
        // Where char is signed, a byte of 0xC3 would read as -61 and be refused as a control byte;
        // as uint8_t it is 195, so names with non-ASCII letters pass.
        const uint8_t byte = uint8_t(slot.CStr()[i]);
        if (byte < 32 || byte == '/' || byte == '\\' || byte == ':')
            return false;
    }
    return true;
}

// A refused name is logged, so a script's mistake shows.
bool Game::AcceptSlotName(const String& slot)
{
    if (IsValidSlotName(slot))
        return true;
    LogLine::Printf("invalid save slot name: %s", slot.CStr());
    return false;
}

void Game::LoadGameFile(const String& slot)
{
    ActorWorld* world = ActorWorld::Current();
    // The name is checked before the world, so a bad name is logged even when no world is current.
    // A good name without a world does nothing.
    if (AcceptSlotName(slot) && world != nullptr)
        world->LoadGame(String(slot));
}

void Game::SaveGameFile(const String& slot)
{
    ActorWorld* world = ActorWorld::Current();
    if (AcceptSlotName(slot) && world != nullptr)
        world->SaveGame(String(slot));
}

}  // namespace Engine
