// Engine::process: the audio path of one plug-in instance for one host block.
//
// Under one shared hold of the room's lock it restarts the responses of the
// instance's own sources when they are due (checks at most every 0.25 s of
// audio; a restart that falls inside the source's running crossfade waits for
// its end, at most about 0.3 s; sources due together restart a few per block,
// Engine::restartRate), steps their tracers 0.1 s ahead of what has been
// streamed (a trace restarted in the call takes the least step there), streams
// at most one block of response per pair and block into the convolvers, and
// renders input channel 1 through every microphone into the eight outputs (wet
// only). Each source's input is transformed once for all its microphones (the
// slots share a SourceInput).
//
// Several instances may be in here at once: each writes only its own sources'
// check fields, tracers and slots (and reads no other instance's entries), and
// never changes the length of a list. The tracing work of a call is bounded by
// Engine::tracingBudget, in proportion to the block's length and shared by all
// instances' running tracers (a count, not a read of their tracers); the
// outputs are written only after the input has been read (hosts may pass one
// buffer for both); denormals are flushed for the call; nothing thrown leaves it.

#include "Engine.hpp"

#include "ScopedFlushToZero.hpp"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float checkPeriod = 0.25f; // seconds of audio between restart checks
constexpr float lookAhead = 0.1f;    // seconds traced ahead of the streamed response

void clearOutputs(float** outputs, uint64_t count, int32_t frames)
{
    for (uint64_t channel = 0; channel < count; ++channel)
    {
        if (outputs[channel] != nullptr)
            std::fill(outputs[channel], outputs[channel] + frames, 0.0f);
    }
}

// The editor's ranges of the gains (dB) and of a source's distance factor (m).
// A project may carry any number: it is clamped here, where it is used, and the
// record keeps what was loaded.
constexpr float minGain = -120.0f;
constexpr float maxGain = 12.0f;
constexpr float minDistance = 0.1f;
constexpr float maxDistance = 10.0f;

// 10^(dB/20) of the gain within its range, in single precision; NaN mutes.
float linearGain(float decibels)
{
    const float gain = std::pow(10.0f, std::clamp(decibels, minGain, maxGain) / 20.0f);
    return std::isfinite(gain) ? gain : 0.0f;
}

// The output of a microphone channel: rounded, clamped to outputs 0..7.
uint64_t outputIndex(float channel)
{
    if (!(channel > 0.5f))
        return 0;
    if (channel >= 8.5f)
        return 7;
    return uint64_t(std::clamp(std::lround(channel) - 1, 0L, 7L));
}

// A restart swaps the convolvers' sets: while an earlier crossfade of the
// source is still mixing, that would drop its old share at once (a step in the
// output). Such a restart waits, due, until the crossfade has ended.
bool crossfadeRunning(const Engine& engine, size_t position)
{
    for (const MicModel& mic : engine.room.mics)
    {
        const ConvolutionSlot* slot = mic.slots[position].get();
        if (slot != nullptr && slot->loaded && slot->convolver != nullptr && slot->convolver->crossfading())
            return true;
    }
    return false;
}

// A position is ready when Engine::update has sized every per-source list past it.
bool listsReady(const Engine& engine, size_t position)
{
    if (position >= engine.particleSystems.size())
        return false;
    for (const MicModel& mic : engine.room.mics)
    {
        if (position >= mic.slots.size())
            return false;
    }
    return true;
}

// The one place where the audio thread makes a convolution slot: the pair of a
// microphone and the source at position, its convolver partitioned for the
// response length that the tracer's first start will set and reading the
// source's input, shared with the source's other slots. Its memory comes zeroed
// from the system and nothing is transformed while the response is silent.
std::unique_ptr<ConvolutionSlot> createSlot(const Engine& engine, size_t position)
{
    auto slot = std::make_unique<ConvolutionSlot>();
    for (const MicModel& mic : engine.room.mics)
    {
        const ConvolutionSlot* sibling = mic.slots[position].get();
        if (sibling != nullptr && sibling->input != nullptr)
        {
            slot->input = sibling->input;
            break;
        }
    }
    // Sources at neighbouring positions complete their tail blocks in
    // different calls, on the shared clock: the slots of instances that start
    // together are made over several blocks.
    if (slot->input == nullptr)
        slot->input =
            std::make_shared<fftconvolver::SourceInput>(position, engine.clockFrames.load(std::memory_order_relaxed));
    slot->convolver->init(slot->headBlockSize, slot->tailBlockSize, nullptr,
                          ConvolutionSlot::responseSamples(engine.sampleRate), slot->input);
    slot->loaded = true;
    return slot;
}

// Pays the call's share of the process-wide restart debt (Engine::restartRate)
// and tells whether a restart may run now.
bool restartAllowed(Engine& engine, int32_t frames)
{
    const int64_t sources = std::max<int64_t>(int64_t(engine.room.sources.size()), 1);
    const int64_t share = std::max<int64_t>(Engine::restartRate * int64_t(frames) / sources, 1);
    int64_t debt = engine.restartDebt.load(std::memory_order_relaxed);
    while (debt > 0 &&
           !engine.restartDebt.compare_exchange_weak(debt, std::max<int64_t>(debt - share, 0), std::memory_order_relaxed))
    {
    }
    return engine.restartDebt.load(std::memory_order_relaxed) == 0;
}

// Restarts the responses of the instance's due sources, as far as the
// process-wide restart debt allows; the others stay due for a later block.
void restartPass(Engine& engine, int32_t frames, int32_t ownerId)
{
    std::vector<SourceModel>& sources = engine.room.sources;
    bool allowed = restartAllowed(engine, frames);
    for (size_t i = 0; i < sources.size(); ++i)
    {
        SourceModel& source = sources[i];
        if (source.owner != ownerId)
            continue;
        const float t = float(frames) / engine.sampleRate + source.secondsSinceCheck;
        if (t < checkPeriod)
        {
            source.secondsSinceCheck = t;
            continue;
        }
        if (!source.needsImpulseResponse)
        {
            source.secondsSinceCheck = 0.0f;
            continue;
        }
        if (!allowed || !listsReady(engine, i) || crossfadeRunning(engine, i))
        {
            // Other sources' restarts have used this block's share, the source
            // list grew after the last update, or the source's last crossfade is
            // still running: the restart waits, due, for a later block.
            source.secondsSinceCheck = t;
            continue;
        }
        // The design's one allocation on the audio thread: a source's first
        // restart creates its slots and its tracer at their (null) entries. Only
        // this instance touches the entries of its own sources. The source stays
        // due until its tracer has started: a restart that ran out of memory is
        // tried again.
        for (MicModel& mic : engine.room.mics)
        {
            if (mic.slots[i] == nullptr)
                mic.slots[i] = createSlot(engine, i);
        }
        if (engine.particleSystems[i] == nullptr)
            engine.particleSystems[i] = std::make_unique<ParticleSystem>(&engine.runningTracers);
        engine.particleSystems[i]->init(source, engine.room, engine.binCount, int(i), engine.sampleRate);
        source.secondsSinceCheck = 0.0f;
        source.needsImpulseResponse = false;
        const int64_t slots = std::max<int64_t>(int64_t(engine.room.mics.size()), 1);
        engine.restartDebt.fetch_add(slots * 512, std::memory_order_relaxed);
        allowed = false;
    }
}

// Steps the tracers of the instance's sources. Returns false when an own
// source meets no tracer: the block is then silent.
bool stepPass(Engine& engine, int32_t frames, int32_t ownerId)
{
    std::vector<SourceModel>& sources = engine.room.sources;
    // The call's tracing budget: beam passes in proportion to the block's
    // length, shared evenly by the tracers running in the whole process, so
    // that all instances' tracing in one block stays bounded however many run.
    // At least one pass, so that even the shares of tiny blocks add up to a step.
    const int64_t running = std::max<int64_t>(engine.runningTracers.load(std::memory_order_relaxed), 1);
    const int64_t budget = int64_t(std::max(engine.tracingBudget, 0)) * int64_t(frames);
    const int64_t share = budget > 0 ? std::max<int64_t>(budget / (512 * running), 1) : 0;
    for (size_t j = 0; j < sources.size(); ++j)
    {
        if (sources[j].owner != ownerId || sources[j].needsImpulseResponse)
            continue;
        if (j >= engine.particleSystems.size())
            continue; // not ready until the next update sizes the list
        ParticleSystem* tracer = engine.particleSystems[j].get();
        if (tracer == nullptr)
            return false;
        if (!tracer->running)
            continue;
        // A share below a step's least work (one microphone's collection) is
        // saved up over calls, and what a step spends beyond its share is paid
        // back: short blocks and many tracers do not multiply the tracing.
        const int64_t least = ParticleSystem::particleCount;
        tracer->savedWork = std::min(tracer->savedWork + share, std::max(share, least));
        if (tracer->savedWork < least)
            continue;
        // A trace's first step follows its restart in the same call, and the
        // restart has used much of the call's time: it takes the least step
        // (the moves and one microphone's collection); the trace goes on at its
        // share from the next call. What it streams then is still inside the
        // restart's crossfade.
        if (tracer->iteration == 0 && !tracer->collecting)
            tracer->savedWork = least;
        tracer->step(engine.atmosphere, int(j), lookAhead, engine.sampleRate, tracer->savedWork);
        tracer->savedWork -= tracer->stepWork;
    }
    return true;
}

ConvolutionSlot* slotAt(const MicModel& mic, size_t position)
{
    return position < mic.slots.size() ? mic.slots[position].get() : nullptr;
}

// True when every sample of the block is finite: one pass without branches
// (x * 0 is 0 for a finite x, NaN for any other).
bool allFinite(const float* input, int32_t frames)
{
    float sum = 0.0f;
    for (int32_t k = 0; k < frames; ++k)
        sum += input[k] * 0.0f;
    return sum == 0.0f;
}

// Scales the input into every own pair's slot. Runs before the outputs are
// cleared: a host may pass input 1 and output 1 as the same buffer. A sample
// that is not finite is taken as 0: the transform would spread it over every
// partition of the response, and every output would stay NaN for the whole
// response length.
void scaleInputs(Engine& engine, const float* input, int32_t frames, int32_t ownerId)
{
    const bool finite = input == nullptr || allFinite(input, frames);
    const std::vector<SourceModel>& sources = engine.room.sources;
    for (MicModel& mic : engine.room.mics)
    {
        for (size_t j = 0; j < sources.size(); ++j)
        {
            if (sources[j].owner != ownerId)
                continue;
            ConvolutionSlot* slot = slotAt(mic, j);
            if (slot == nullptr)
                continue;
            const SourceModel& source = sources[j];
            const double distance = double(std::clamp(source.ogDist, minDistance, maxDistance));
            float g = float(distance * distance * double(linearGain(source.gain)));
            if (!std::isfinite(g))
                g = 0.0f;
            slot->scaledInput.resize(size_t(frames));
            slot->convolved.resize(size_t(frames));
            if (finite)
            {
                for (int32_t k = 0; k < frames; ++k)
                    slot->scaledInput[size_t(k)] = input != nullptr ? input[k] * g : 0.0f;
            }
            else
            {
                for (int32_t k = 0; k < frames; ++k)
                    slot->scaledInput[size_t(k)] = std::isfinite(input[k]) ? input[k] * g : 0.0f;
            }
        }
    }
}

// Streams at most one block of the finished response into the slot's convolver.
void streamResponse(ConvolutionSlot& slot, int32_t frames)
{
    if (slot.computedSeconds > slot.maxSeconds)
        slot.computedSeconds = slot.maxSeconds;
    if (frames == 0)
        return;
    const float blockSeconds = float(frames) / slot.sampleRate;
    if (!(slot.computedSeconds - slot.pushedSeconds > blockSeconds))
        return;
    const float start = slot.sampleRate * slot.pushedSeconds;
    if (!(start >= 0.0f && start < 2.0e9f))
        return;
    slot.convolver->updateRange(slot.impulseResponse.data(), slot.impulseResponse.size(), int(start), frames);
    slot.pushedSeconds += blockSeconds;
}

// The convolver of a slot is on its source's shared input.
bool onSharedInput(const ConvolutionSlot& slot)
{
    return slot.input != nullptr && slot.convolver->sourceInput() == slot.input.get();
}

// Convolves the block of every pair of the own source at position j into the
// slots' convolved: the source's input is taken chunk by chunk into its shared
// input, and every microphone's convolver convolves each chunk.
void convolveSource(Engine& engine, size_t j, int32_t frames)
{
    fftconvolver::SourceInput* shared = nullptr;
    const float* scaled = nullptr;
    for (MicModel& mic : engine.room.mics)
    {
        ConvolutionSlot* slot = slotAt(mic, j);
        if (slot == nullptr || slot->convolver == nullptr)
            continue;
        if (!slot->loaded)
        {
            slot->convolver->init(slot->headBlockSize, slot->tailBlockSize, slot->impulseResponse.data(),
                                  slot->impulseResponse.size(), slot->input);
            slot->loaded = true;
        }
        streamResponse(*slot, frames);
        if (shared == nullptr && onSharedInput(*slot))
        {
            shared = slot->input.get();
            scaled = slot->scaledInput.data();
        }
        else if (!onSharedInput(*slot) || slot->input.get() != shared)
        {
            // A slot on an input of its own.
            slot->convolver->process(slot->scaledInput.data(), slot->convolved.data(), size_t(frames));
        }
    }
    if (shared == nullptr)
        return;
    size_t processed = 0;
    while (processed < size_t(frames))
    {
        const size_t n = shared->chunk(size_t(frames) - processed);
        shared->take(scaled + processed, n);
        for (MicModel& mic : engine.room.mics)
        {
            ConvolutionSlot* slot = slotAt(mic, j);
            if (slot != nullptr && slot->convolver != nullptr && slot->input.get() == shared && onSharedInput(*slot))
                slot->convolver->processChunk(slot->convolved.data() + processed, n);
        }
        shared->advance();
        processed += n;
    }
}

// Convolves every own pair and adds it into its microphone's output.
void renderPass(Engine& engine, float** outputs, int32_t frames, int32_t ownerId)
{
    const std::vector<SourceModel>& sources = engine.room.sources;
    for (size_t j = 0; j < sources.size(); ++j)
    {
        if (sources[j].owner == ownerId)
            convolveSource(engine, j, frames);
    }
    for (MicModel& mic : engine.room.mics)
    {
        float* out = outputs[outputIndex(mic.channel)];
        if (out == nullptr)
            continue;
        const float micGain = linearGain(mic.gain);
        for (size_t j = 0; j < sources.size(); ++j)
        {
            if (sources[j].owner != ownerId)
                continue;
            const ConvolutionSlot* slot = slotAt(mic, j);
            if (slot == nullptr || slot->convolver == nullptr)
                continue;
            for (int32_t k = 0; k < frames; ++k)
                out[k] = slot->convolved[size_t(k)] * micGain + out[k];
        }
    }
}
} // namespace

void Engine::process(const float* const* inputs, float** outputs, int32_t frames, int32_t ownerId) noexcept
{
    ScopedFlushToZero flushToZero;
    const int32_t length = std::max(frames, 0);
    if (outputs == nullptr)
        return;
    try
    {
        if (needsUpdate.load())
            update();
        SharedHold hold(room.lock);
        if (!room.sources.empty() && room.sources[0].owner == ownerId)
            clockFrames.fetch_add(uint64_t(length), std::memory_order_relaxed);
        restartPass(*this, length, ownerId);
        if (!stepPass(*this, length, ownerId))
        {
            clearOutputs(outputs, outputCount, length);
            return;
        }
        scaleInputs(*this, inputs != nullptr ? inputs[0] : nullptr, length, ownerId);
        clearOutputs(outputs, outputCount, length);
        renderPass(*this, outputs, length, ownerId);
    }
    catch (...)
    {
        // Out of memory at a restart or an update: a silent block, never a host
        // crash; counted for the main thread to report.
        clearOutputs(outputs, outputCount, length);
        silencedBlocks.fetch_add(1, std::memory_order_relaxed);
    }
}

uint64_t Engine::takeSilencedBlocks() noexcept
{
    const uint64_t total = silencedBlocks.load(std::memory_order_relaxed);
    return total - reportedSilencedBlocks.exchange(total, std::memory_order_relaxed);
}
