// The actor's sounds: the nine slots' mixer sources, played from sound
// definitions, placed in 3-D every tick with the damping of the zone around
// the actor, and freed when the ambient sound changes or the actor goes.
#include "audio/HighLevelAudio.h"
#include "audio/mixer/MixSource.h"
#include "audio/mixer/SoftwareMixer.h"
#include "core/system/Log.h"
#include "engine/objects/Actor.h"

namespace Engine {

namespace {

constexpr int32_t kAmbientSoundSlot = Actor::kSoundSlotCount - 1;

}  // namespace

void Actor::PlaySound(const String& sound, int32_t slotIndex)
{
    ActorWorld* world = ActorWorld::Current();
    HighLevelAudio* audio = world ? world->GetAudio() : nullptr;
    if (audio == nullptr || sound.IsEmpty() || slotIndex < 0 || slotIndex >= kSoundSlotCount)
        return;
    SoundSlot& slot = soundSlots[slotIndex];
    // The source is made before the look-up, so that a missing ambient sound
    // is reported once and not retried every tick.
    if (slot.source == nullptr)
        slot.source = audio->CreateSource();
    if (slot.source == nullptr)
        return;                                       // the mixer's pool is empty

    ActorWorld::SoundDefInfo* definition = world->FindSoundDef(sound);
    if (definition == nullptr) {
        LogLine::Printf("sound def `%s' not found", sound.CStr());
        return;
    }
    const ActorWorld::SoundSample* sample = definition->PickSample();
    if (sample == nullptr) {
        LogLine::Printf("no sample for sound def `%s'", sound.CStr());
        return;
    }

    slot.nearRadius = definition->nearRadius;
    slot.farRadius = definition->farRadius;
    slot.volume = definition->volume;
    slot.pitch = definition->pitch;
    slot.falloff = definition->falloff;
    slot.doppler = definition->doppler;
    slot.is2D = definition->is2D;
    definition->ApplyRandom(slot.volume, slot.pitch);

    // Silent until placed, so the old sound's settings are never heard
    // with the new sample.
    slot.source->SetVolume(0.0f);
    slot.source->SetSample(sample->loop >= 0 ? audio->LoadLoopingSound(sample->file) : audio->LoadSound(sample->file));
    if (slot.is2D) {
        slot.source->SetPan(0.5f);
        slot.source->SetPitch(slot.pitch);
        slot.source->SetVolume(slot.volume);
    } else {
        targetAudioDamping = world->GetZoneValueAt(origin);
        PlaceSound(*audio, slot, 1.0f, 1.0f);
    }
    slot.source->Play(true);
}

void Actor::UpdateAmbientSound()
{
    FreeSoundSource(kAmbientSoundSlot);
}

void Actor::TickSounds(HighLevelAudio& audio, ActorWorld& world)
{
    if (!ambientSound.sound.IsEmpty() && soundSlots[kAmbientSoundSlot].source == nullptr)
        PlaySound(ambientSound.sound, kAmbientSoundSlot);
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        const SoundSlot& slot = soundSlots[i];
        if (slot.source == nullptr || slot.is2D || !slot.source->IsActive())
            continue;
        targetAudioDamping = world.GetZoneValueAt(origin);
        const bool ambient = i == kAmbientSoundSlot;
        PlaceSound(audio, slot, ambient ? ambientSound.volume : 1.0f, ambient ? ambientSound.pitch : 1.0f);
    }
}

void Actor::PlaceSound(HighLevelAudio& audio, const SoundSlot& slot, float volumeFactor, float pitchFactor)
{
    audio.SetSource3D(slot.source, origin, velocity, slot.nearRadius, slot.farRadius, slot.falloff,
                      slot.volume * volumeFactor * (1.0f - audioDamping), slot.pitch * pitchFactor, slot.doppler);
}

void Actor::FreeSoundSource(int32_t slotIndex)
{
    MixSource* source = soundSlots[slotIndex].source;
    soundSlots[slotIndex].source = nullptr;
    if (source == nullptr)
        return;
    if (SoftwareMixer* mixer = source->GetMixer())
        mixer->DetachSource(source);
    MixSource::Free(source);
}

}  // namespace Engine
