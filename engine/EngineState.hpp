#pragma once

// The whole room as one "ControllerState" object: built from the Engine for a
// save, checked before a restore.
//
// Engine::applyControllerState (defined in EngineState.cpp) reads such an
// object into the Engine, on the host's main thread, once per state id. It is
// all or nothing: under the exclusive lock it reads into copies of the records
// and reserves what the per-source lists need, and only then puts the copies in
// place and records the id. An object that the readers reject throws before
// anything of the Engine changed, and the lock is free again. Microphones cut
// from the end go with their convolution slots; Engine::sizePerSourceLists
// sizes the per-source lists to the new source count before the lock is
// released (entries cut from the end freed, new ones null), so that a block
// that was waiting for the lock finds one entry per source.

#include <nlohmann/json.hpp>

#include <cstdint>

class Engine;

// The object {"atmosphere", "room", "stateId", "view"} of the engine as it is.
// The caller holds RoomModel::lock shared or exclusively. When memory runs out
// the library's error propagates and nothing is left behind; the caller frees
// the object with releaseJson (JsonRelease.hpp) when memory may be short.
nlohmann::json writeControllerState(const Engine& engine);

// Reads the object into scratch records exactly as Engine::applyControllerState
// would and throws what that would throw (the library's type errors), touching
// no engine. Returns the object's state id (readStateId). No lock is involved.
int64_t checkControllerState(const nlohmann::json& state);
