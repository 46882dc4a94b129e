/*
 * Loads, clears and deep-copies a tracker module. Load runs the one reader asked for or, when
 * detecting, tries them in turn on this same object until one accepts the stream. Clear restores
 * the freshly constructed state, and CopyFrom falls back to it when storage fails, so its caller
 * gets either a full copy or an empty module.
 */
#include "audio/module/ModuleData.h"

#include "core/io/Stream.h"

bool ModuleData::Load(Stream& stream, int32_t requested, int32_t mode)
{
    switch (requested) {
    case kModuleFormatDetect:
        // Each probe reads from the start; the rewinds decide what a stream
        // that cannot seek can load (nothing).
        if (LoadXm(stream, mode))
            return true;
        if (!stream.Rewind())
            return false;
        // Its result is ignored because it cannot succeed; it reads nothing and just drops what
        // the XM attempt filled.
        LoadReserved();
        if (!stream.Rewind())
            return false;
        if (LoadS3m(stream, mode))
            return true;
        if (!stream.Rewind())
            return false;
        return LoadMod(stream, mode);
    // A named format gets a single attempt without a rewind, so reading starts where the stream
    // stands.
    case kModuleFormatMod:
        return LoadMod(stream, mode);
    case kModuleFormatS3m:
        return LoadS3m(stream, mode);
    case kModuleFormatXm:
        return LoadXm(stream, mode);
    case kModuleFormatReserved:
        return LoadReserved();
    default:
        // An unknown code also empties the module, so an earlier song does not pass for the one
        // requested.
        Clear();
        return false;
    }
}

bool ModuleData::LoadReserved()
{
    Clear();
    return false;
}

void ModuleData::Clear()
{
    title.Clear();
    trackerName.Clear();
    initialSpeed = 6;
    initialTempo = 125;
    initialGlobalVolume = 255;
    format = kModuleFormatNone;
    playbackMode = kModuleModeCleared;
    amigaPeriods = 0;
    channelCount = 0;
    songLength = 0;
    restartOrder = 0;
    fastVolumeSlides = 0;
    channelPanning.Clear();
    channelInstruments.Clear();
    orders.Clear();
    patterns.Clear();
    instruments.Clear();
    samples.Clear();
    subsongs.Clear();
    // The index would otherwise name a pattern that was just removed.
    emptyPattern = -1;
}

namespace {

// Element copies report no storage failure (a failed copy is an empty
// array): the nested arrays are compared with their sources instead.
bool ModuleNestedCopiesComplete(const ModuleData& copy, const ModuleData& source)
{
    for (int32_t i = 0; i < source.patterns.count; ++i)
        if (copy.patterns[i].cells.count != source.patterns[i].cells.count)
            return false;
    for (int32_t i = 0; i < source.instruments.count; ++i) {
        const ModuleInstrument& from = source.instruments[i];
        const ModuleInstrument& to = copy.instruments[i];
        // If 12 envelope points could not be stored, the copy holds 0 against 12 and the whole
        // copy counts as failed.
        if (to.samples.count != from.samples.count ||
            to.volumeEnvelope.points.count != from.volumeEnvelope.points.count ||
            to.panningEnvelope.points.count != from.panningEnvelope.points.count)
            return false;
    }
    return true;
}

}  // namespace

bool ModuleData::CopyFrom(const ModuleData& other)
{
    // Besides saving work, this keeps a failure below from clearing the source itself.
    if (this == &other)
        return true;
    // The plain fields, format included, can be set before the arrays are known to fit, because
    // Clear resets them on failure.
    format = other.format;
    playbackMode = other.playbackMode;
    amigaPeriods = other.amigaPeriods;
    initialSpeed = other.initialSpeed;
    initialTempo = other.initialTempo;
    initialGlobalVolume = other.initialGlobalVolume;
    title = other.title;
    trackerName = other.trackerName;
    channelCount = other.channelCount;
    emptyPattern = other.emptyPattern;
    songLength = other.songLength;
    restartOrder = other.restartOrder;
    fastVolumeSlides = other.fastVolumeSlides;
    // The nested check must stay last: it indexes the copy by the source's counts, which is valid
    // only once the outer arrays have been assigned in full.
    const bool copied = channelPanning.Assign(other.channelPanning) &&
                        channelInstruments.Assign(other.channelInstruments) && orders.Assign(other.orders) &&
                        patterns.Assign(other.patterns) && instruments.Assign(other.instruments) &&
                        samples.Assign(other.samples) && subsongs.Assign(other.subsongs) &&
                        ModuleNestedCopiesComplete(*this, other);
    if (!copied)
        Clear();
    return copied;
}
