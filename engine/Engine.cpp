#include "Engine.hpp"

#include "AudioFFTPlans.hpp"

// Placeholder until the shared engine lands.
Engine::Engine()
{
    // Transform sizes of the grains (256), the head (1024) and the tail (8192).
    audiofft::preparePlans({256, 1024, 8192});
}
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
