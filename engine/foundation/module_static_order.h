#pragma once
// The order in which a module builds its statics at load; unloading destroys
// them in reverse. Across translation units C++ leaves that order open, so
// every module static is defined with QX_MODULE_STATIC(place): GCC builds
// objects of a lower priority first, before any object without one, whichever
// file defines them, and registers each one's exit-time destruction as it is
// built. Statics that share a place are built in the order they are defined.
//
// Each plug-in numbers its own places in its own folder, beside its statics
// file. A library static that a module places, such as the task block pool, is
// defined in that module's statics file at its place.

#define QX_MODULE_STATIC(place) __attribute__((init_priority(1000 + (place))))
