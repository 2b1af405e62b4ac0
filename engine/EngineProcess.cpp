// Engine::process: the audio path of one plug-in instance for one host block.
//
// Under one shared hold of the room's lock it restarts the responses of the
// instance's own sources when they are due (checks at most every 0.25 s of
// audio; a restart that falls inside the source's running crossfade waits for
// its end, at most about 0.3 s, while one still waiting for the new direct
// sound is dropped; a first start makes the source's slots and
// tracer within the schedule's start share first; sources due together
// restart a few per block),
// steps their tracers 0.1 s ahead of what has been
// streamed (a trace restarted in the call takes the least step there), streams
// at most one block of response per pair and block into the convolvers, and
// renders input channel 1 through every microphone into the eight outputs (wet
// only). On the steady clock the tracers step after the render, so that the
// schedule holds the call's whole time under its ceiling; on the stand-in
// before it (BlockSchedule::tracingLast). Each source's input is transformed
// once for all its microphones (the slots share a SourceInput).
//
// Several instances may be in here at once: each writes only its own sources'
// check fields, tracers and slots (and reads no other instance's entries), and
// never changes the length of a list. When a call restarts and how long it
// traces is Engine::schedule's to say (BlockSchedule.hpp); the
// outputs are written only after the input has been read (hosts may pass one
// buffer for both); denormals are flushed for the call; nothing thrown leaves it.

#include "Engine.hpp"

#include "ScopedFlushToZero.hpp"

#include <algorithm>
#include <cmath>
#include <new>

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
// output). Such a restart waits, due, until the crossfade has ended. A slot
// made for the source's start has nothing to fade from, and one whose
// crossfade still waits for its first sound has let nothing new be heard: the
// restart fades from what was.
bool crossfadeRunning(const Engine& engine, size_t position)
{
    for (const MicModel& mic : engine.room.mics)
    {
        const ConvolutionSlot* slot = mic.slots[position].get();
        if (slot != nullptr && slot->loaded && slot->responseStarted() && slot->convolver != nullptr &&
            slot->convolver->crossfading() && !slot->convolver->crossfadeHeld())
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

// The one place where the audio thread makes a convolution slot: the pair of
// the microphone at seat and the source at position, its convolver partitioned
// for the response length that the tracer's first start will set and reading
// the source's input, shared with the source's other slots, its long blocks
// finished where the schedule seats it. Its memory comes zeroed from the
// system, without its pages (the start's further steps bring them in), and
// nothing is transformed while the response is silent.
std::unique_ptr<ConvolutionSlot> createSlot(const Engine& engine, size_t seat, size_t position)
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
    if (slot->input == nullptr)
        slot->input = std::make_shared<fftconvolver::SourceInput>(engine.schedule.inputSeat(position));
    slot->finish = BlockSchedule::finishPoints(seat, slot->headBlockSize, slot->tailBlockSize);
    const size_t length = ConvolutionSlot::responseSamples(engine.sampleRate);
    // A convolver that memory could not partition would stay silent for good:
    // the block fails instead (silenced and counted), and the source's next
    // check makes the slot again.
    if (!slot->convolver->init(slot->headBlockSize, slot->tailBlockSize, nullptr, length, slot->input, slot->finish,
                               true) &&
        length != 0)
        throw std::bad_alloc();
    slot->loaded = true;
    return slot;
}

// Makes the objects of the first start of the source at position, a part per
// step, as far as the schedule's start share lets this call: its tracer and
// its beams' storage, then each slot, made in its first part and its memory
// brought in over the others (a page's first write from the audio path would
// cost the call that makes the slot, or the first that renders through it, a
// whole slot's pages). The design's allocation on the audio thread: only this
// instance touches the entries of its own sources. True once every object of
// the source is there, with its memory; made tells whether this call made
// some.
bool makeSourceObjects(Engine& engine, size_t position, bool& made)
{
    std::unique_ptr<ParticleSystem>& tracer = engine.particleSystems[position];
    const size_t beamsPerPart =
        (size_t(ParticleSystem::particleCount) + BlockSchedule::tracerParts - 1) / BlockSchedule::tracerParts;
    while (tracer == nullptr || !tracer->prepareBeams(engine.binCount, 0))
    {
        const BlockSchedule::StartStep step =
            engine.schedule.startStep(BlockSchedule::tracerParts / BlockSchedule::standInTracerSteps);
        if (!step.granted())
            return false;
        made = true;
        if (tracer == nullptr)
            tracer = std::make_unique<ParticleSystem>(&engine.runningTracers);
        tracer->prepareBeams(engine.binCount, beamsPerPart);
    }
    for (size_t m = 0; m < engine.room.mics.size(); ++m)
    {
        std::unique_ptr<ConvolutionSlot>& slot = engine.room.mics[m].slots[position];
        while (slot == nullptr || !slot->convolver->pagesIn())
        {
            const BlockSchedule::StartStep step = engine.schedule.startStep(BlockSchedule::slotParts);
            if (!step.granted())
                return false;
            made = true;
            if (slot == nullptr)
                slot = createSlot(engine, m, position);
            slot->convolver->bringInPages(BlockSchedule::slotParts);
        }
    }
    return true;
}

// Restarts the responses of the instance's due sources, as far as the
// process-wide restart debt allows; the others stay due for a later block.
void restartPass(Engine& engine, int32_t frames, int32_t ownerId)
{
    std::vector<SourceModel>& sources = engine.room.sources;
    bool allowed = engine.schedule.restartAllowed(frames, sources.size());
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
        // Until the restart runs the source stays due (a restart that ran out
        // of memory is tried again): other sources' restarts have used this
        // block's share, the source list grew after the last update, its last
        // crossfade is still running, or its first start has objects to make
        // (or made its last ones with the cycle's start share spent).
        // Its objects are made only while it may restart, so that its
        // convolvers take in its input from about its restart on, as when all
        // were made in the restart's call.
        source.secondsSinceCheck = t;
        bool made = false;
        if (!allowed || !listsReady(engine, i) || crossfadeRunning(engine, i) || !makeSourceObjects(engine, i, made) ||
            (made && engine.schedule.startShareSpent()))
            continue;
        engine.particleSystems[i]->init(source, engine.room, engine.binCount, int(i), engine.sampleRate);
        source.secondsSinceCheck = 0.0f;
        source.needsImpulseResponse = false;
        engine.schedule.restarted(engine.room.mics.size());
        allowed = false;
    }
}

// Steps the tracers of the instance's sources, each as long as the schedule
// lets it (step false: checks only). Returns false when an own source meets
// no tracer: the block is then silent.
bool stepPass(Engine& engine, int32_t ownerId, bool step = true)
{
    std::vector<SourceModel>& sources = engine.room.sources;
    for (size_t j = 0; j < sources.size(); ++j)
    {
        if (sources[j].owner != ownerId || sources[j].needsImpulseResponse)
            continue;
        if (j >= engine.particleSystems.size())
            continue; // not ready until the next update sizes the list
        ParticleSystem* tracer = engine.particleSystems[j].get();
        if (tracer == nullptr)
            return false;
        if (!step || !tracer->running)
            continue;
        // A trace's first step follows its restart in the same call, and the
        // restart has used much of the call's time: it takes the least step
        // (the moves and one microphone's collection); the trace goes on at its
        // share from the next call. What it streams then is still inside the
        // restart's crossfade.
        const bool restartedNow = tracer->iteration == 0 && !tracer->collecting;
        BlockSchedule::TracingShare share = engine.schedule.tracingShare(restartedNow);
        if (!share.granted())
            continue;
        tracer->step(engine.atmosphere, int(j), lookAhead, engine.sampleRate, share);
        share.finish(tracer->stepWork);
    }
    return true;
}

// The slot of the pair, once its source's start has brought its memory in:
// before, it renders nothing (its response is silent until its source
// restarts) and its convolver takes no input, as if not yet made.
ConvolutionSlot* slotAt(const MicModel& mic, size_t position)
{
    ConvolutionSlot* slot = position < mic.slots.size() ? mic.slots[position].get() : nullptr;
    return slot != nullptr && slot->convolver->pagesIn() ? slot : nullptr;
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
    // Past the partitions that the streaming reads, the response may still
    // hold the one before the last restart.
    slot.clearTo(slot.convolver->rangeReadEnd(int(start), frames));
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
                                  slot->impulseResponse.size(), slot->input, slot->finish);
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
            schedule.tick(length);
        const BlockSchedule::Call call = schedule.beginCall(ownerId, length, sampleRate);
        restartPass(*this, length, ownerId);
        const bool traceLast = schedule.tracingLast();
        if (!stepPass(*this, ownerId, !traceLast))
        {
            clearOutputs(outputs, outputCount, length);
            return;
        }
        scaleInputs(*this, inputs != nullptr ? inputs[0] : nullptr, length, ownerId);
        clearOutputs(outputs, outputCount, length);
        renderPass(*this, outputs, length, ownerId);
        if (traceLast)
            stepPass(*this, ownerId);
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
