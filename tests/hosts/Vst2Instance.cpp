/*
 * Drives one VST2 effect. The constructor gets the effect from the module's entry function, stores
 * this in host_internal so that the static host callback can find the instance, and then opens the
 * effect. Settings, processing, parameters and chunks then go through the effect's dispatcher and
 * function pointers. The callback records the effect's requests in calls and answers with the rate
 * and block size this instance holds.
 */
#include "Vst2Instance.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestHost
{

namespace
{
// Packs the four characters into one int32, with the first character in the top byte.
constexpr int32_t kMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';
constexpr float kDefaultSampleRate = 48000.0f;  // answered before the effect knows its host
constexpr int32_t kDefaultBlockSize = 512;
} // namespace

Vst2Instance::Vst2Instance(const Vst2Module& module, const char* entryName, float sampleRate, int32_t blockSize)
    : hostSampleRate(sampleRate),
      hostBlockSize(blockSize)
{
    // The effect may call the host callback during this entry call, before host_internal is set,
    // so the callback answers with the default rate and block size when it finds no instance.
    vstEffect = const_cast<vst_effect*>(module.entry(entryName)(&Vst2Instance::hostCallback));
    if (vstEffect == nullptr)
        throw std::runtime_error(std::string(entryName) + " returned no effect");
    if (vstEffect->magic_number != kMagic)
        throw std::runtime_error(std::string(entryName) + " returned an effect without the VST magic number");
    // Set before CREATE, so that callbacks made while the effect opens reach this instance.
    vstEffect->host_internal = this;
    dispatch(VST_EFFECT_OPCODE_CREATE);
    // Called after CREATE, so the buffers are sized from the num_inputs and num_outputs the opened
    // effect reports.
    setBlockSize(blockSize);
}

Vst2Instance::~Vst2Instance()
{
    // A resumed effect is suspended before it is destroyed, in the order a host follows.
    if (mainsOn)
        setMainsOn(false);
    dispatch(VST_EFFECT_OPCODE_DESTROY);
}

intptr_t Vst2Instance::hostCallback(vst_effect* effect, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
{
    // self is null when the effect is null or host_internal is not yet set.
    auto* self = effect != nullptr ? static_cast<Vst2Instance*>(effect->host_internal) : nullptr;
    switch (opcode)
    {
    case VST_HOST_OPCODE_00:  // automate
        if (self != nullptr)
        {
            // automations is guarded by automationLock, so this append is serialised with readers
            // that take the same lock.
            std::lock_guard<std::mutex> hold(self->calls.automationLock);
            self->calls.automations.emplace_back(index, opt);
        }
        return 0;
    case VST_HOST_OPCODE_01:  // version
        if (self != nullptr)
            ++self->calls.versionQueries;
        return 2400;
    case VST_HOST_OPCODE_06:  // wants MIDI
        if (self != nullptr)
            ++self->calls.midiRequests;
        return 1;
    case VST_HOST_OPCODE_0F:  // size the editor's window
        if (self == nullptr)
            return 0;
        // The width comes in index and the height in value. The request is always granted.
        self->calls.requestedWidth = index;
        self->calls.requestedHeight = static_cast<int32_t>(value);
        ++self->calls.resizeRequests;
        return 1;
    case VST_HOST_OPCODE_10:  // sample rate
        // The float rate is truncated to an integer, so 48000.0 is reported as 48000.
        return static_cast<intptr_t>(self != nullptr ? self->hostSampleRate : kDefaultSampleRate);
    case VST_HOST_OPCODE_11:  // block size
        return self != nullptr ? self->hostBlockSize : kDefaultBlockSize;
    case VST_HOST_OPCODE_2B:  // edit begins
        if (self != nullptr)
            ++self->calls.gestureBegins;
        return 1;
    case VST_HOST_OPCODE_2C:  // edit ends
        if (self != nullptr)
            ++self->calls.gestureEnds;
        return 1;
    default:
        return 0;
    }
}

intptr_t Vst2Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return vstEffect->control(vstEffect, static_cast<VST_EFFECT_OPCODE>(opcode), index, value, ptr, opt);
}

std::string Vst2Instance::text(int32_t opcode, int32_t index)
{
    // The buffer is zero-filled so that a call that writes nothing gives an empty string, and
    // strnlen stops at 256 bytes when no terminator was written.
    char buffer[256] = {};  // far beyond what any text opcode may write
    dispatch(opcode, index, 0, buffer);
    return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

void Vst2Instance::setSampleRate(float rate)
{
    // Stored before the dispatch, so an effect that asks for the rate during the call gets the new
    // value.
    hostSampleRate = rate;
    dispatch(VST_EFFECT_OPCODE_SET_SAMPLE_RATE, 0, 0, nullptr, rate);
}

void Vst2Instance::setBlockSize(int32_t frames)
{
    hostBlockSize = frames;
    dispatch(VST_EFFECT_OPCODE_SET_BLOCK_SIZE, 0, frames);
    // The buffers are rebuilt and zeroed, so pointers that input() or output() returned earlier
    // are no longer valid. The pointer arrays are rebuilt from the new storage for that reason.
    inputs.assign(static_cast<size_t>(vstEffect->num_inputs), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    outputs.assign(static_cast<size_t>(vstEffect->num_outputs), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    inputPointers.clear();
    outputPointers.clear();
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
}

void Vst2Instance::setMainsOn(bool on)
{
    // The SUSPEND opcode carries the flag in value: 1 resumes the effect and 0 suspends it.
    dispatch(VST_EFFECT_OPCODE_SUSPEND, 0, on ? 1 : 0);
    mainsOn = on;
}

void Vst2Instance::processReplacing(int32_t frames)
{
    // The buffers hold only hostBlockSize frames, so a longer block is refused before the effect
    // can run past their end.
    if (frames > hostBlockSize)
        throw std::logic_error("block longer than the block size");
    vstEffect->process_float(vstEffect, inputPointers.data(), outputPointers.data(), frames);
}

float* Vst2Instance::input(int32_t channel)
{
    // at() throws std::out_of_range for a channel number past the effect's count.
    return inputs.at(static_cast<size_t>(channel)).data();
}

const float* Vst2Instance::output(int32_t channel) const
{
    return outputs.at(static_cast<size_t>(channel)).data();
}

void Vst2Instance::fillOutputs(float value)
{
    for (auto& channel : outputs)
        std::fill(channel.begin(), channel.end(), value);
}

float Vst2Instance::parameter(int32_t index)
{
    return vstEffect->get_parameter(vstEffect, static_cast<uint32_t>(index));
}

void Vst2Instance::setParameter(int32_t index, float normalised)
{
    vstEffect->set_parameter(vstEffect, static_cast<uint32_t>(index), normalised);
}

intptr_t Vst2Instance::canDo(const char* what)
{
    return dispatch(VST_EFFECT_OPCODE_SUPPORTS, 0, 0, const_cast<char*>(what));
}

Blob Vst2Instance::chunk()
{
    void* data = nullptr;
    // The effect returns the size and sets data to memory of its own, which is copied at once.
    const intptr_t size = dispatch(VST_EFFECT_OPCODE_17, 0, 0, &data);
    // A size that is not positive, or no data, gives an empty blob.
    if (size <= 0 || data == nullptr)
        return {};
    const char* bytes = static_cast<const char*>(data);
    return Blob(bytes, bytes + size);
}

intptr_t Vst2Instance::setChunk(const Blob& blob)
{
    // Hosts hand the effect their own buffer, which may end where readable
    // memory ends.
    if (!chunkBuffer || chunkBuffer->capacity() < blob.size())
        chunkBuffer = std::make_unique<PageEndBuffer>(blob.size());
    // The size goes in value and the placed copy in ptr.
    return dispatch(VST_EFFECT_OPCODE_18, 0, static_cast<intptr_t>(blob.size()), chunkBuffer->place(blob));
}

} // namespace TestHost
