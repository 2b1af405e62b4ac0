#pragma once

// The processor class that DPF creates for every plug-in instance. Thin: it
// declares identity, ports, one parameter and two states, enters the instance
// into the shared Engine at its first audio block, hands every block to
// Engine::process and removes its owner when destroyed. The framework's dummy
// instance (metadata only) has no engine and does nothing but answer identity.
//
// Threads: construction, destruction, activation and the state slots run on
// the host's main thread; run on the instance's audio thread. Construction
// throws when the engine cannot be built or joined (memory ran out): the
// framework's wrappers then fail the host's creation (GuardedCall.hpp). Every
// other entry point catches what the engine throws, so nothing reaches the host;
// an activation whose rate the room could not take says so to the framework's
// CLAP activation (ActivationVerdict.hpp).
// Construction counts the instance in the engine (Engine::attachInstance) and
// destruction uncounts it (Engine::detachInstance), so that the room returns to
// the default room when the last instance goes, registered or not.

#include "DistrhoPlugin.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>

class Engine;

START_NAMESPACE_DISTRHO

class TessaroPlugin : public Plugin
{
public:
    TessaroPlugin();
    ~TessaroPlugin() override;

protected:
    const char* getName() const override { return "Tessaro"; }
    const char* getLabel() const override { return "Tessaro"; }
    const char* getDescription() const override { return "Acoustic Room Simulation"; }
    const char* getMaker() const override { return "Tessaro Audio"; }
    const char* getHomePage() const override { return "https://tessaro.audio"; }
    const char* getLicense() const override { return ""; }
    uint32_t getVersion() const override { return d_version(0, 9, 1); }
    int64_t getUniqueId() const override { return d_cconst('T', 's', 'x', 'q'); }

    void initAudioPort(bool input, uint32_t index, AudioPort& port) override;
    void initParameter(uint32_t index, Parameter& parameter) override;
    void initState(uint32_t index, State& state) override;

    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;

    // The room as JSON ("ControllerState") and the owner id ("PluginState").
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    // getState's answer: text, which holds length bytes when memory sufficed,
    // recorded for stateServed.
    String served(const String& text, size_t length) const noexcept;
    String served(const String& text) const noexcept;

    // Brings the instance's sample rate to the engine (Engine::changeSampleRate)
    // at every activation: DPF reports a rate only when it differs from the one
    // the instance was made with, which need not be the engine's (a CLAP
    // instance is made at 44100 Hz, a VST2 one at the host's rate), and every
    // change of rate comes with one. A rate the room could not take (memory
    // ran out waiting for its lock) refuses the activation (activationRefused),
    // and slots that memory could not make again at the new rate are reported;
    // either prints one line on the standard error stream.
    void activate() noexcept override;
    void deactivate() noexcept override;
    void run(const float** inputs, float** outputs, uint32_t frames,
             const MidiEvent* midiEvents, uint32_t midiEventCount) noexcept override;

    // The first block's registration: draws the owner id (see the .cpp) and
    // enters it into the engine. False when that failed; the next block retries.
    bool registerAtFirstBlock() noexcept;

    // Prints one line on the standard error stream when audio blocks were
    // silenced for lack of memory since the last report
    // (Engine::takeSilencedBlocks). Host's main thread: activation,
    // deactivation, the state slots and destruction.
    void reportSilencedBlocks() const noexcept;

public:
    Engine* engine = nullptr;                 // the shared engine; not owned; null in the dummy
    float parameterValue = 0.0f;              // parameter 0 as last set by the host; never acted on
    mutable nlohmann::json controllerJson;    // the "ControllerState" object last built or parsed
    mutable String controllerText;            // cached "ControllerState" text
    std::atomic<int64_t> controllerTextId;    // state id of the cached text
    mutable int64_t controllerTextRevision = -1; // Engine::roomRevision the cached text describes
    std::atomic<int32_t> ownerId{0};          // this instance's owner id; 0 = none
    bool pluginStateLoaded = false;           // a "PluginState" has been taken
    std::atomic<bool> stateReceived{false};   // a state arrived before the first block
    std::atomic<bool> registered{false};      // the owner id is in the engine
    // The last setState refused its text (it did not parse, was nested too deep,
    // held a value the readers reject, or could not be applied): nothing of it
    // was taken. Read by the framework's state loads (StateVerdict.hpp).
    bool stateRefused = false;
    // The last activation could not bring its rate to the room, which keeps
    // the rate it had. Read by the framework's CLAP activation
    // (ActivationVerdict.hpp).
    bool activationRefused = false;
    // The last getState: why it could not give its state (null when it did),
    // and the length of the text it gave. Read by the framework's state saves
    // (StateVerdict.hpp).
    mutable const char* servedFailure = nullptr;
    mutable size_t servedLength = 0;
    // Orders the first block's registration against a "PluginState" restored on
    // the main thread at the same moment, so that a restored id never replaces
    // one already registered. Taken once by the audio thread, at the first block.
    std::mutex registration;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaroPlugin)
};

END_NAMESPACE_DISTRHO
