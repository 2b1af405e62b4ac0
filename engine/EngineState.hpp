#pragma once

// The whole room as one "ControllerState" object: built from the Engine for a
// save, checked before a restore. Engine::applyControllerState (EngineState.cpp)
// reads such an object into the Engine.

#include <nlohmann/json.hpp>

#include <cstdint>

class Engine;

// The object {"atmosphere", "room", "stateId", "view"} of the engine as it is.
// The caller holds RoomModel::lock shared or exclusively.
nlohmann::json writeControllerState(const Engine& engine);

// Reads the object into scratch records exactly as Engine::applyControllerState
// would and throws what that would throw (the library's type errors), touching
// no engine. Returns the object's state id (readStateId). No lock is involved.
int64_t checkControllerState(const nlohmann::json& state);
