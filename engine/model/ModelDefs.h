#pragma once
// ModelDefs: the registry of model definitions, named entries that say which
// model file a model name stands for and how it was imported. The table holds
// the one strong reference of each definition and hands out plain pointers.
//
// Main thread only (start-up, renderer set-up and map loading).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "engine/model/ModelFile.h"
#include "engine/model/ModelLightmapCallback.h"
#include "engine/resources/DefinitionFiles.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"


struct ModelAnimDef {
    String name;
    int32_t firstFrame = -1;
    int32_t lastFrame = -1;
    float fps = 30.0f;
    bool loop = false;
};

// How the model file was made from its source.
struct ModelImport {
    String source;
    float scale = 1.0f;
    int32_t keyframeOffset = 0;
    Geom::Vec3 rotate{0.0f, 0.0f, 0.0f};
    float lightmapScale = 1.0f;
    bool lightmapStatic = false;
    bool transparent = false;
    HashMap<String, String> remap;                   // material name -> replacement name
    HashMap<String, uint64_t> materialFlags;         // material name -> polygon flag word
    Array<ModelAnimDef> anims;
};

struct ModelDef : RefCountedRecord<ModelDef> {
    Ref<ModelFile> model;                            // loaded on demand by ModelDefs::LoadModel
    float verticalOffset = 0.0f;
    String modelPath;                                // "Models/" + the given name
    Geom::Vec2 groundShadow{0.0f, 0.0f};             // the renderer's ground-shadow pair
    ModelImport import;
    String name;                                     // the definition's name, not interned
    bool loadFailed = false;                         // not read again until ModelDefs::UnloadModels
};

class MaterialDefinitionReader;
class Stream;

class ModelDefs {
public:
    ModelDefs() = default;
    ModelDefs(const ModelDefs&) = delete;
    ModelDefs& operator=(const ModelDefs&) = delete;
    ~ModelDefs() = default;                          // releases every definition

    // Null when absent. A name made from run-time text keeps the hash the
    // look-up computed.
    ModelDef* Find(HashedName& name);
    ModelDef* Find(HashedName&& name) { return Find(name); }
    // out := every definition in table order. False (out unchanged) when storage fails.
    bool GetAll(Array<ModelDef*>& out) const;

    // Every "*.mdef" file of the folder (archives and disk) not parsed
    // before; a failing file marks the scan failed and the next goes on.
    // Logs the definition count; true when no file failed.
    bool ScanFolder(const String& folder);
    // One file, once: a path parsed before gives true at once. Without a
    // stream the path opens through the VFS. False at the first failing
    // statement; the definitions before it stay.
    bool LoadFile(const String& path, Stream* stream = nullptr);

    // A new, empty definition of that name in the table; one already there
    // is replaced at once (logging the redefinition) and released, with its
    // model. Null when storage fails.
    ModelDef* AddDefinition(const String& name);

    // The definition's model file, read through the VFS from modelPath
    // (with its lightmap layout blob when loadBlob) on the first call. A
    // failed read leaves no model and is remembered: later calls answer false
    // without reading, until UnloadModels.
    bool LoadModel(HashedName& name, bool loadBlob);
    bool LoadModel(HashedName&& name, bool loadBlob) { return LoadModel(name, loadBlob); }
    void UnloadModels();                             // every model released; the definitions stay
    void UpdateWorkerCount();                        // query contexts of loaded models: one per worker

    // Copied into every model file loaded afterwards.
    void SetLightmapCallback(const ModelLightmapCallback& callback) { lightmapCallback_ = callback; }
    const ModelLightmapCallback& LightmapCallback() const { return lightmapCallback_; }

private:
    // The ".mdef" grammar (ModelDefsParse.cpp):
    //   file    := { "model" NAME '{' { entry } '}' }
    //   entry   := "import" '{' { import } '}' | "vertical_offset" NUMBER
    //            | "ground_shadow" NUMBER NUMBER | "model" NAME
    //   import  := "transparent" | "lightmap_static" | "source" NAME
    //            | "anim" NAME '{' { "fps" NUMBER | "frames" NUMBER NUMBER | "loop" NUMBER } '}'
    //            | "remap" NAME NAME | "material" NAME '{' { flag } '}'
    //            | "anim_keyframe_offset" NUMBER | "scale" NUMBER
    //            | "rotate" NUMBER NUMBER NUMBER | "lightmap_scale" NUMBER
    bool ParseStatements(MaterialDefinitionReader& reader);
    bool ParseModelDef(MaterialDefinitionReader& reader);
    bool ParseImport(MaterialDefinitionReader& reader, ModelImport& import);
    bool ParseAnim(MaterialDefinitionReader& reader, ModelImport& import);
    bool ParseFlags(MaterialDefinitionReader& reader, uint64_t& flags);
    bool ReadName(MaterialDefinitionReader& reader, String& text, bool intern);   // else "Expected name"
    bool ReadNumber(MaterialDefinitionReader& reader, float& value);             // else "Expected number"
    void InternString(String& text);

    ModelLightmapCallback lightmapCallback_;
    DefinitionFiles files_;                          // the paths already parsed
    HashSet<String> stringPool_;                     // interned names of definition files
    HashMap<String, Ref<ModelDef>> defs_;
};
