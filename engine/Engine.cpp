#include "Engine.hpp"

// Placeholder until the shared engine lands.
Engine::Engine() = default;
Engine::~Engine() = default;

Engine& Engine::instance()
{
    static Engine engine;
    return engine;
}

int32_t Engine::registerOwner(int32_t id) { return id; }
void Engine::removeOwner(int32_t) {}
void Engine::resetToDefaultRoom() {}
void Engine::update() {}
