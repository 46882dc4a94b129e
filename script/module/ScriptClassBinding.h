#pragma once
// Script class binding: the classes of a built script program that derive
// from Core::Object become engine classes in the class registry, with
// reflected properties for their fields, so engine code creates, reflects,
// saves and loads them like native classes.
//
// Script types map to reflection types once each (the type cache):
//   bool .. double, string, name   the root scope's "Bool" .. "Name"
//   enum, struct                   found by name in the scope, else made
//                                  (enum: kind 14, items in declaration
//                                  order; struct: kind 15 with the fields of
//                                  every level, the root base first)
//   raw / strong / weak pointer    kind 17 with flags 0 / 1 / 2
//   function pointer, delegate     kinds 19 and 21, saved by the script
//                                  module's serializer hooks
//   static array                   kind 18 over the translated element
//   dynamic array                  kind 20 whose accessor runs the VM's
//                                  array operation on the engine's default
//                                  context
//   anything else (char, void, classes by value, array references) cannot
//   be bound: "cannot bind %s to native RTTI".
// New types go into the type scope and the cache; types found in the scope
// are returned without entering the cache.
//
// A bound class's descriptor has instance flag 0x40000000 (a script class),
// its own fields as properties (the parent's come from the parent
// descriptor), and construct and destroy delegates that run the script
// constructor and destructor on the calling thread's module context.
#include "core/containers/Array.h"
#include "core/containers/HashMap.h"

class ClassDesc;
class DataType;
class ScriptEngine;
class StructDesc;
class TypeDesc;

using ScriptTypeCache = HashMap<const DataType*, TypeDesc*>;

// Registers every class of the built program that derives from Core::Object
// (no native constructor or destructor, not the root `object`), bases first
// and otherwise in the compiler's type order, and appends each descriptor to
// classList. A name the registry already has is skipped with a warning.
// Strong and weak pointers in the cache get their target class last. With
// `script_show_bytecode` set the whole program's disassembly is logged first.
void BindScriptClasses(ScriptEngine* engine, Array<ClassDesc*>& classList, ScriptTypeCache& typeCache);

// The reflection type of a script type, or null when it cannot be bound.
TypeDesc* MakeScriptTypeDesc(StructDesc* typeScope, const DataType* scriptType, ScriptTypeCache& typeCache);

// One property per field of the script type (its own level only), with its
// name, offset, translated type and flags (transient: 4, editable: 1). A
// field that cannot be bound is logged and skipped and makes the result
// false; the others are still added.
bool BindScriptProperties(StructDesc* propertyScope, StructDesc* typeScope, const DataType* scriptType,
                          ScriptTypeCache& typeCache);
