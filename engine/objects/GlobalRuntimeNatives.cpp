// The global natives that reach the running game: profiler events, debug
// lines, the checkpoint request, the game object, music and precaching,
// and sprintf, which formats like printf into a string.
#include "engine/objects/GlobalNatives.h"

#include <bit>

#include "audio/HighLevelAudio.h"
#include "core/containers/HashSet.h"
#include "core/system/Profiler.h"
#include "core/threads/Mutex.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/NativeSlots.h"
#include "image/Color.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmSlots.h"

namespace Engine::GlobalNative {

namespace {

constexpr float kStopMusicFade = 0.25f;

const String& StringSlot(VmStack* stack, int32_t index)
{
    return VmSlot::StringAt(stack->At(index));
}

HighLevelAudio* RuntimeAudio()
{
    ActorWorld* world = ActorWorld::Current();
    return world ? world->GetAudio() : nullptr;
}

// The profiler keeps a label's address until its events are flushed, while
// a script's string may go at once: each distinct label is kept for the
// rest of the process.
const char* KeptLabel(const String& label)
{
    static SpinLock lock;
    static auto* labels = new HashSet<String>();
    SpinLockScope hold(lock);
    int32_t index = labels->FindIndex(label);
    if (index < 0)
        index = labels->Add(label);
    return index >= 0 ? labels->KeyAt(index).CStr() : "script event";
}

template <void (ActorWorld::*precache)(const String&)>
void Precache(VmStack* stack)
{
    ActorWorld* world = ActorWorld::Current();
    const String& name = StringSlot(stack, 0);
    if (world && !name.IsEmpty())
        (world->*precache)(name);
}

}  // namespace

void ProfileEventStart(VmStack* stack)
{
    Profiler::BeginEvent(Profiler::CurrentContext(), KeptLabel(StringSlot(stack, 0)));
}

void ProfileEventEnd(VmStack*)
{
    Profiler::EndEvent(Profiler::CurrentContext());
}

void DebugRenderLine(VmStack* stack)
{
    if (ActorWorld* world = ActorWorld::Current())
        world->DebugLine(VectorValueArgument(stack, 0), VectorValueArgument(stack, 3),
                         std::bit_cast<Image::Color>(*stack->At(6)));
}

void LoadCheckpoint(VmStack*)
{
    if (ActorWorld* world = ActorWorld::Current())
        world->RequestCheckpoint();
}

void CreateGameObject(VmStack* stack)
{
    ScriptModule* module = ScriptModule::Get();
    StoreObjectResult(stack, 0, module ? module->CreateGameObject() : nullptr);
}

void Sprintf(VmStack* stack)
{
    // After the last argument passed, whatever the format consumed, so no
    // argument is overwritten.
    ScriptFormatResult formatted = FormatScriptArgs(stack);
    stack->SetStringAt(formatted.resultSlot, formatted.text);
}

void PlayMusic(VmStack* stack)
{
    HighLevelAudio* audio = RuntimeAudio();
    const String& name = StringSlot(stack, 0);
    if (!audio || name == ActorWorld::Current()->musicName)
        return;
    ActorWorld::Current()->musicName = name;
    audio->PlayMusic(String::FromFormat("Music/%s", name.CStr()), FloatArgument(stack, 1), true);
}

void StopMusic(VmStack*)
{
    HighLevelAudio* audio = RuntimeAudio();
    if (!audio)
        return;
    ActorWorld::Current()->musicName = String();
    audio->StopMusic(kStopMusicFade);
}

void CurrentMusic(VmStack* stack)
{
    ActorWorld* world = ActorWorld::Current();
    stack->SetStringAt(0, world ? world->musicName : String());
}

void PrecacheMaterial(VmStack* stack)
{
    Precache<&ActorWorld::PrecacheMaterial>(stack);
}

void PrecacheModel(VmStack* stack)
{
    Precache<&ActorWorld::PrecacheModel>(stack);
}

void PrecacheParticle(VmStack* stack)
{
    Precache<&ActorWorld::PrecacheParticle>(stack);
}

void PrecacheSound(VmStack* stack)
{
    Precache<&ActorWorld::PrecacheSound>(stack);
}

}  // namespace Engine::GlobalNative
