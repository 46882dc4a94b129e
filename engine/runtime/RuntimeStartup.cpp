// Runtime start-up: the host's objects bound, the definitions parsed and
// the frame jobs made, in the order the later steps depend on (the map's
// heaps exist before the renderer is given the map, the game object has
// its canvas before any definition loads).
#include "app/render/CommandBufferLayouts.h"
#include "audio/HighLevelAudio.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "engine/objects/Game.h"
#include "engine/runtime/Console.h"
#include "engine/runtime/ProfilerView.h"
#include "engine/runtime/Runtime.h"
#include "script/module/ScriptModule.h"

static void InstallNoSerializerHooks(SerializeContext*) {}

void Runtime::Init(RenderDevice* device, CommandBufferBase* newCommandBuffer, HighLevelAudio* newAudio,
                   Canvas2D* newCanvas, HostSettings* newHostSettings)
{
    ActorWorld::SetCurrent(this);
    commandBuffer = newCommandBuffer;
    canvas = newCanvas;

    if (ScriptModule* module = ScriptModule::Get())
        mapFile.objectHook.BindLambda(
            [module](SerializeContext* context) { ScriptModule::InstallSerializerHooks(module, context); });
    else
        mapFile.objectHook.BindFunction(&InstallNoSerializerHooks);
    mapFile.CreateObjectHeaps();

    hostSettings = newHostSettings;
    audio = newAudio;
    if (audio) {
        appliedMusicVolume = CVars::s_musicvol.value;
        appliedSoundVolume = CVars::s_soundvol.value;
        audio->SetMusicVolume(float(appliedMusicVolume) / 100.0f);
        audio->SetSoundVolume(float(appliedSoundVolume) / 100.0f);
    }
    soundDefs.SetAudio(audio);
    renderer.Init(device, commandBuffer, &mapFile);
    if (Console* console = Console::Get())
        console->SetDevice(commandBuffer, canvas, renderer.debugLineProgram.Get());
    if (ProfilerView* view = ProfilerView::Get())
        view->SetTargets(commandBuffer, canvas, renderer.debugLineProgram.Get());
    trace.SetMap(&mapFile);
    trace.SetModelDefs(&renderer.modelDefs);
    renderer.mapRenderer.SetTrace(&trace);
    nav.SetMap(&mapFile);
    InitGame();

    LogLine::Printf("Parsing model defs...");
    renderer.modelDefs.ScanFolder(String("Models"));
    LogLine::Printf("Parsing sound defs...");
    soundDefs.LoadAll(String("Sounds"));
    LogLine::Printf("Parsing particle defs...");
    renderer.particleDefs.LoadAll(String("Particles"));

    InitAuxEffects();
    StartBackgroundJob();
}

void Runtime::InitGame()
{
    Engine::Game* game = GetGame();
    if (!game)
        return;
    // The game's canvas records into the host's buffer only when it has the canvas's vertex layout.
    game->Init(dynamic_cast<CommandBufferPosColorUv*>(commandBuffer), canvas, renderer.debugLineProgram.Get());
    game->difficulty = CVars::difficulty.value;
}
