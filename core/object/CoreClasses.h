#pragma once
// The classes of the core itself, Core::Object and Core::Package. Core
// start-up registers them in table order, shut-down unregisters them in
// reverse; registering Core::Object also puts the basic types into the root
// scope, before any other class or struct is registered.
namespace CoreClasses {

void RegisterObjectClass(bool doRegister);         // false unregisters
void RegisterPackageClass(bool doRegister);
void RegisterAll();
void UnregisterAll();

}  // namespace CoreClasses
