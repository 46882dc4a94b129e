// The skeleton clean-up before a model is built: one cluster per bone and
// unique bone names.
#include <memory>

#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/system/Log.h"
#include "engine/resources/import/FbxReader.h"

void FbxReader::PrepareSkeleton()
{
    // A bone skins through one cluster: the others move to virtual children
    // with the identity local transform (their transform properties unread).
    for (int32_t i = 0; i < bones.count; ++i) {
        FbxBone* bone = bones[i];
        if (bone->clusters.count <= 1)
            continue;
        LogLine::Printf("warning: limbnode \"%s\" had %d clusters => split into virtual child bones",
                        bone->name.CStr(), bone->clusters.count);
        for (int32_t c = 1; c < bone->clusters.count; ++c) {
            auto split = std::make_unique<FbxBone>(this, bone->node);
            split->name = bone->name;
            split->clusters.Add(bone->clusters[c]);
            split->parent = bone;
            bone->clusters[c]->bone = split.get();
            FbxBone* added = split.get();
            if (objects.Add(std::move(split)) < 0)
                continue;
            bones.Add(added);
        }
        bone->clusters.SetCount(1);
    }

    // Names are only ever added, so the smallest free suffix of a name never
    // goes down: the search for the next bone of that name starts where the
    // last one ended.
    HashSet<String> given;
    HashMap<String, int32_t> firstFreeSuffix;
    for (FbxBone* bone : bones) {
        if (!given.Contains(bone->name)) {
            given.Add(bone->name);
            continue;
        }
        auto suffix = firstFreeSuffix.FindOrAdd(bone->name);
        int32_t k = suffix ? suffix.Value() : 0;
        String renamed = String::FromFormat("%s_%d", bone->name.CStr(), k);
        while (given.Contains(renamed))
            renamed = String::FromFormat("%s_%d", bone->name.CStr(), ++k);
        if (suffix)
            suffix.Value() = k + 1;
        LogLine::Printf("warning: renamed non-unique bone \"%s\" => \"%s\"", bone->name.CStr(), renamed.CStr());
        bone->name = renamed;
        given.Add(renamed);
    }
    SortBones();
}
