#pragma once
// MatTexture: one named texture of the MaterialCache, a 2D image or a cube of
// six faces read from files under "Textures/". Definition files set its
// names and options; loading and uploading work on the device side.
//
// Loading is asynchronous: LoadAsync gives the texture the device's
// placeholder at once and hands the decoding to a background job, which posts
// one upload per image and then the completion to the main thread
// (PostDeferredCall); the completion installs the uploaded texture (null when
// every upload failed), sets updated and the table's texturesChanged. Without
// a main-thread queue (PostDeferredCall or RunDeferredCalls unbound) the whole
// load runs on the caller before LoadAsync returns. ClearTex, and so the
// destructor, first waits for the job (running it on the caller when no
// worker took it), then runs the posted calls until the completion ran.
//
// MatTextureTable: every texture of a cache by name. The table holds the one
// strong reference of each texture and hands out plain pointers, valid until
// the table is cleared or destroyed. Textures are never replaced: a second
// definition of a name changes the same record.
//
// Main thread only, except uploadPending, which a loading job's completion
// clears (atomic operations).
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/threads/Job.h"

class RenderDevice;
struct MatTextureTable;
struct TextureLoadRecord;

// Cube faces in file order.
inline constexpr int32_t kMatTextureFaceCount = 6;   // +x, -x, +y, -y, +z, -z

struct MatTexture : RefCountedRecord<MatTexture> {
    Ref<RenderTexture> deviceTexture;                // what materials bind: the placeholder while loading
    String name;                                     // the table key; the file below "Textures/" of a 2D texture
    String faceNames[kMatTextureFaceCount];          // +x, -x, +y, -y, +z, -z
    String alphaSource;                              // file whose red channel replaces the alpha channel
    bool cube = false;                               // six faces instead of one image
    bool clamp = false;                              // clamp instead of repeat
    bool nomips = false;                             // no mip levels
    bool nofilter = false;                           // nearest filtering
    MatTextureTable* owner = nullptr;                // whose texturesChanged a completed upload sets
    Ref<RenderTexture> newTexture;                   // being uploaded
    bool updated = false;                            // an upload completed
    volatile int32_t uploadPending = 0;              // 1 from the start of a load until its completion
    Ref<Job> loadJob;                                // the last load's job, which ClearTex waits for

    MatTexture() = default;
    ~MatTexture();                                   // ClearTex first

    // What a definition naming base as its base inherits: the face names,
    // the alpha source and the four options.
    void CopyDefinitionFrom(const MatTexture& base);

    // Starts a load unless the texture has a device texture (force false) or
    // a load is pending (logged). Always true.
    bool LoadAsync(RenderDevice& device, bool force);
    // Waits until a pending load completed, then releases deviceTexture.
    void ClearTex();
    // Decodes face's file (any face for a 2D texture) into record; false,
    // record.format -1, when it does not open, its ending is unknown or it
    // does not decode. Any thread.
    bool LoadTexFile(TextureLoadRecord& record, int32_t face) const;
    // Creates (2D, or cube face 0) or fills (cube faces 1 to 5) newTexture
    // with record's levels; unit 0's binding is restored after. False for a
    // record that holds nothing or an upload the device refuses.
    bool Upload(RenderDevice& device, const TextureLoadRecord& record);
    // The job's work: decodes every face, then posts their uploads and the
    // completion to the main-thread queue (without posting, runs them at once).
    void LoadJob(RenderDevice& device, bool posting);
    bool IsUploadPending() const { return AtomicLoad(&uploadPending) != 0; }
    bool TakeUpdated();                              // updated, then cleared

private:
    void CompleteLoad();                             // the main-thread end of a load
};

struct MatTextureTable {
    HashMap<String, Ref<MatTexture>> textures;
    bool texturesChanged = false;                    // an upload completed since the cache last looked

    MatTexture* Find(const String& name);            // null when absent
    // The texture of name, created with the defaults (owner this table) when
    // absent; texturesChanged stays as it is. Null only when storage fails.
    MatTexture* FindOrCreate(const String& name);
    int32_t Count() const { return textures.Count(); }
    void Clear() { textures.Clear(); }               // releases every texture
};
