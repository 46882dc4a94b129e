// Engine objects saved into an object package and loaded into a fresh one:
// every reflected value comes back, references resolve to the loaded
// objects, and the reference counts balance (under AddressSanitizer with the
// heap routed to malloc, a count that does not balance is a use after free).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/objects/tests/EngineTestSupport.h"

namespace {

using namespace Engine;

// Differences between two reflected values, as paths; references compare by
// the names of their targets (a destroyed weak target counts as null).
class ValueComparer {
public:
    // Walks a value by its type and appends one path per difference to diffs. Structs recurse by
    // member, arrays by element, and the remaining kinds end the recursion, so a mismatch deep
    // inside reads like "name.decals[1].vertex[2].uv". Nothing here clears diffs: a comparer used
    // for several objects collects the differences of them all.
    void Compare(const TypeDesc* type, const void* a, const void* b, const std::string& path)
    {
        switch (type->kind) {
        case TypeKind::kStruct:
            for (const PropertyDesc* member : type->structDesc->properties)
                Compare(member->type, Field(a, member), Field(b, member), path + "." + member->name.ToString().CStr());
            return;
        case TypeKind::kFixedArray:
        case TypeKind::kDynamicArray: {
            const int32_t count = type->ElementCount(a);
            // Unequal counts end the comparison of this array, since the loop below indexes both
            // sides with a's count and would read past the end of a shorter b.
            if (count != type->ElementCount(b)) {
                diffs.push_back(path + " count");
                return;
            }
            // Elements lie element->size bytes apart: with a size of 12, element 2 starts 24 bytes
            // into the storage. Each side asks for its own storage, as a dynamic array's elements
            // need not lie inside the object.
            for (int32_t i = 0; i < count; ++i)
                Compare(type->element, type->ElementStorage(a) + i * type->element->size,
                        type->ElementStorage(b) + i * type->element->size, path + "[" + std::to_string(i) + "]");
            return;
        }
        case TypeKind::kPointer: {
            const Core::Object* x = Target(type, a);
            const Core::Object* y = Target(type, b);
            // Two nulls are equal and a null against an object is a difference. The addresses
            // cannot be compared, because a loaded object never shares the address of the original
            // that is still alive, so name and class stand for identity.
            if ((x == nullptr) != (y == nullptr) || (x && (x->name != y->name || x->classDesc != y->classDesc)))
                diffs.push_back(path);
            return;
        }
        default:
            if (!TypeDesc::Equals(type, a, b))
                diffs.push_back(path);
        }
    }

    // Compares what the classes of a's inheritance chain declare, base class first. Each ClassDesc
    // is taken to list its own properties, hence the walk through the parents. The offsets come
    // from a's classes and are applied to b as well, so b has to be of the same class as a.
    void CompareObjects(const Core::Object* a, const Core::Object* b)
    {
        std::vector<const ClassDesc*> chain;
        // The walk runs from the derived class up to the root; inserting at the front turns it
        // round, so differences are listed from the base class down.
        for (const ClassDesc* c = a->classDesc; c; c = c->parent)
            chain.insert(chain.begin(), c);
        for (const ClassDesc* c : chain)
            for (const PropertyDesc* property : c->properties)
                Compare(property->type, Field(a, property), Field(b, property),
                        std::string(a->name.ToString().CStr()) + "." + property->name.ToString().CStr());
    }

    // Stays empty while all compared values match; the tests print it as their failure message.
    std::vector<std::string> diffs;

private:
    static const void* Field(const void* base, const PropertyDesc* property)
    {
        return static_cast<const uint8_t*>(base) + property->offset;
    }
    static const Core::Object* Target(const TypeDesc* type, const void* field)
    {
        const Core::Object* target = *static_cast<const Core::Object* const*>(field);
        // The count is looked at before the caller reads the target's name or class. Strong
        // references skip the check, since they hold a count of their own.
        if (target && (type->flags & TypeFlags::kWeakRef) && Core::Object::StrongCount(target) == 0)
            return nullptr;
        return target;
    }
};

class PackageRoundTripTest : public EngineClassesTest {
protected:
    // The AddRef gives the caller one reference, which the caller must give back with Release. The
    // hook has to be bound before the package is saved or loaded, because the actors hold script
    // delegates that the null hooks write and read.
    Core::Package* NewPackage(const char* name)
    {
        auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        package->AddRef();
        package->name = Name(name);
        package->hook.BindFunction(&NullDelegateHooks::Install);
        return package;
    }
    // The pointer returned carries no reference for the caller. It stays good while the package
    // keeps the object, so the tests stop using it once they release the package.
    template <typename T>
    T* Make(Core::Package* package)
    {
        return static_cast<T*>(package->CreateObject(T::StaticClass()->className, false));
    }
    // Returns the file's bytes as a string built with an explicit size, so zero bytes inside it
    // are kept. The copy outlives the local stream, and a test can search it for text.
    static std::string Save(Core::Package* package, bool compress)
    {
        MemoryStream out;
        EXPECT_TRUE(package->Save(out, compress));
        return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
    }
    static bool Load(Core::Package* package, const std::string& file)
    {
        MemoryStream in = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        return package->Load(in);
    }
    // Looks through the package's direct children and returns the first with that name, or null.
    // It does not descend into them: an actor placed under another is reached through its parent's
    // children.
    static Core::Object* Find(Core::Package* package, Name name)
    {
        for (Core::Object* child : package->children)
            if (child->name == name)
                return child;
        return nullptr;
    }
};

// One object of every kind the converter's packages hold, with fields away
// from their defaults.
struct Scene {
    // These are plain pointers into the source package and hold no references, so they must not be
    // used after it is released.
    Brush* brush;
    Mover* mover;
    Light* light;
    ZoneInfo* zone;
    // Target of the weak reference in zone->actors.
    Actor* zoneMember;
    PhysActor* phys;
    // Held strongly by phys->inventory, which is why its count is 2 when the scene is complete.
    Actor* item;
    // Target of the weak reference phys->baseActor; its loaded copy is destroyed at the end to see
    // that reference turn null.
    PhysActor* base;
    MapInfo* info;
    Actor* shown;
    Model* model;
    ParticleEffect* effect;
    Actor* scripted;
    // Child of scripted, and compared separately after the loop over the package's children.
    Actor* attached;
};

TEST_F(PackageRoundTripTest, EveryValueAndReferenceComesBackCompressedOrNot)
{
    // Each pass builds its own source and loaded packages and releases both, so neither mode can
    // lean on objects left by the other.
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        Core::Package* source = NewPackage("scene");
        Scene s{};
        s.brush = Make<Brush>(source);
        s.brush->csgType = Brush::CSG_ADD;
        s.brush->mapBrush = 3;
        s.brush->initialZonePortals.Add(4);
        s.brush->initialZonePortals.Add(7);
        s.brush->origin = Geom::Vec3(1.5f, -2.0f, 8.0f);
        s.mover = Make<Mover>(source);
        s.mover->numKeyframes = 3;
        for (int32_t i = 0; i < 3; ++i) {
            // The heights become 0, 2.5 and 5, so keyframes swapped or read with a wrong stride
            // would show up as differences.
            s.mover->keyframes[i].origin = Geom::Vec3(0.0f, 0.0f, float(i) * 2.5f);
            s.mover->keyframes[i].timeScale = i == 2 ? -1.0f : 0.5f;
        }
        s.mover->startOpenSound = "door_open";
        s.mover->endOpenEvent = Name("lift_up");
        s.light = Make<Light>(source);
        s.light->lightColor = Image::Color(10, 20, 30, 40);
        s.light->lightType = Light::LT_SPOT;
        s.light->lightRadius = 12.0f;
        s.zone = Make<ZoneInfo>(source);
        s.zoneMember = Make<Actor>(source);
        // A weak reference: after the load it must point at the loaded zone member, though it adds
        // no strong count.
        s.zone->actors.Add(WeakRef<Actor>(s.zoneMember));
        s.zone->zoneDescription = "cellar";
        s.zone->isWater = true;
        s.phys = Make<PhysActor>(source);
        s.item = Make<Actor>(source);
        s.base = Make<PhysActor>(source);
        s.phys->inventory.Add(Ref<Core::Object>(s.item));
        s.phys->baseActor = s.base;
        s.phys->movement.type = PhysActor::MT_FLYING;
        s.phys->controller.setWeaponLatch = 3;
        s.info = Make<MapInfo>(source);
        s.info->title = "Test map";
        s.info->decalMaterials.Add(String("decals/blood"));
        s.info->decalMaterials.Add(String("decals/scorch"));
        // Only the second decal is filled in. The first stays as Resize makes it, so an untouched
        // element and a changed one pass through the same array.
        s.info->decals.Resize(2);
        s.info->decals[1].vertexCount = 3;
        s.info->decals[1].lifetime = 4.5f;
        s.info->decals[1].vertex[2].uv = Geom::Vec2(0.25f, 0.75f);
        s.info->decals[1].mi = 1;
        s.info->permanentDecals.Resize(1);
        s.info->permanentDecals[0].bi = -1;
        // Sets a single element past the start of the array, which checks that the position within
        // it is kept as well as the value.
        s.info->navHulls[3].agentRadius = 0.75f;
        s.shown = Make<Actor>(source);
        // As the actor's model and effect upkeep makes them: package objects
        // the actor holds a strong reference to.
        s.model = Make<Model>(source);
        s.effect = Make<ParticleEffect>(source);
        s.shown->renderInfo.modelName = "crate";
        // Assigning to the reference adds the actor's count to the one the model already has,
        // giving the 2 asserted below.
        s.shown->renderInfo.model = s.model;
        s.shown->renderInfo.particleEffect = s.effect;
        s.model->blendInfo.Resize(1);
        s.model->blendInfo[0].animName = Name("idle");
        // Script timers and states, with more pushed states than the stack
        // keeps inline, and an actor placed under another.
        s.scripted = Make<Actor>(source);
        s.scripted->tag = Name("switch");
        s.scripted->scale = 0.0f;
        s.scripted->timers.Resize(2);
        // The two timers differ in each field, so a field taken from the wrong element cannot pass
        // unnoticed.
        s.scripted->timers[0] = {String("Blink"), 0.5f, 0.25f, 1u, 3};
        s.scripted->timers[1] = {String("Done"), 2.0f, 2.0f, 0u, 0};
        s.scripted->current_state = Name("Open");
        s.scripted->state_wait_counter = 1.5f;
        // Each state is pushed with an empty delegate because the bound save hook returns false
        // for a delegate that has an object.
        for (const char* state : {"Idle", "Closed", "Locked", "Opening", "Open"})
            s.scripted->state_stack.Add({Engine::ScriptDelegate(), Name(state)});
        s.scripted->ambientSound = {String("hum"), 0.5f, 2.0f};
        s.scripted->corona.material = "flare";
        s.scripted->editor.icon = Name("icon_switch");
        s.attached = Make<Actor>(source);
        s.scripted->AddChild(s.attached);
        s.attached->origin = Geom::Vec3(0.0f, 4.0f, 0.0f);

        // The counts are read after the last reference is made and before saving. They are what
        // the loaded objects must show as well.
        const int32_t modelCount = s.model->strongCount;
        const int32_t effectCount = s.effect->strongCount;
        const int32_t itemCount = s.item->strongCount;
        ASSERT_EQ(modelCount, 2);
        ASSERT_EQ(itemCount, 2);

        const std::string file = Save(source, compress);
        // The source package stays alive beside the loaded one, under the same name, so that
        // originals and copies can be compared directly.
        Core::Package* loaded = NewPackage("scene");
        ASSERT_TRUE(Load(loaded, file));
        ASSERT_EQ(loaded->children.count, source->children.count);

        ValueComparer comparer;
        for (Core::Object* original : source->children) {
            Core::Object* copy = Find(loaded, original->name);
            // Fatal, because CompareObjects would otherwise read through a null copy.
            ASSERT_NE(copy, nullptr) << original->name.ToString().CStr();
            EXPECT_EQ(copy->classDesc, original->classDesc);
            comparer.CompareObjects(original, copy);
        }
        EXPECT_TRUE(comparer.diffs.empty()) << ::testing::PrintToString(comparer.diffs);

        auto* shown = static_cast<Actor*>(Find(loaded, s.shown->name));
        auto* phys = static_cast<PhysActor*>(Find(loaded, s.phys->name));
        auto* zone = static_cast<ZoneInfo*>(Find(loaded, s.zone->name));
        ASSERT_NE(shown->renderInfo.model.Get(), nullptr);
        // The comparer matches targets by name and class, so it would also accept a reference to
        // the source's model. Checking the owning package rules that out.
        EXPECT_EQ(shown->renderInfo.model->package, loaded) << "resolved to the loaded model";
        // Had the load stored the pointer without counting it, this would be 1 and the actor's
        // later release would free the model too early.
        EXPECT_EQ(shown->renderInfo.model->strongCount, modelCount) << "the load took the actor's reference";
        EXPECT_EQ(shown->renderInfo.particleEffect->strongCount, effectCount);
        ASSERT_EQ(phys->inventory.count, 1);
        EXPECT_EQ(phys->inventory[0]->strongCount, itemCount);
        ASSERT_EQ(zone->actors.count, 1);
        // Compares addresses for the same reason: the weak reference must lead to the loaded zone
        // member itself, not to one of the same name.
        EXPECT_EQ(zone->actors[0].Get(), Find(loaded, s.zoneMember->name));
        auto* scripted = static_cast<Actor*>(Find(loaded, s.scripted->name));
        ASSERT_EQ(scripted->children.count, 1);
        auto* attached = static_cast<Actor*>(scripted->children[0]);
        EXPECT_EQ(attached->name, s.attached->name);
        EXPECT_EQ(attached->outer, scripted);
        // The comparer is the one used above, so its list is checked again after adding whatever
        // this object brings.
        comparer.CompareObjects(s.attached, attached);
        EXPECT_TRUE(comparer.diffs.empty()) << ::testing::PrintToString(comparer.diffs);

        // Once the base actor is destroyed, the weak reference reads null.
        Core::Object* loadedBase = phys->baseActor.Get();
        // Fatal, so Destroy is not called through a null or foreign pointer.
        ASSERT_EQ(loadedBase, Find(loaded, s.base->name));
        loadedBase->Destroy();
        EXPECT_EQ(phys->baseActor.Get(), nullptr);

        // Each Release returns the reference NewPackage took. The names in s were last read above,
        // so nothing touches the source's objects after this.
        loaded->Release();
        source->Release();
    }
}

TEST_F(PackageRoundTripTest, AnEmptyPortalListIsNotWritten)
{
    Core::Package* package = NewPackage("brushes");
    Brush* brush = Make<Brush>(package);
    // Saved uncompressed, since the search looks for the property's name as plain text in the
    // bytes.
    EXPECT_EQ(Save(package, false).find("initialZonePortals"), std::string::npos);
    brush->initialZonePortals.Add(1);
    // The counterpart with one portal shows that the name does appear when the list is written, so
    // the first check cannot pass merely because the text is never there.
    EXPECT_NE(Save(package, false).find("initialZonePortals"), std::string::npos);
    package->Release();
}

}  // namespace
