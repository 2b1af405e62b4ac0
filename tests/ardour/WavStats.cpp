// tessaro-wav-stats FILE: reads a WAV file (16-bit PCM or 32-bit float) and
// prints "frames F channels C", then "channel I peak P nonfinite K" for each
// channel. Exits with 1 when the file is no WAV of those kinds.

#include "StateBlob.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Reads the WAV file named on the command line and prints its frame and channel counts. For each
// channel it also prints the peak absolute sample and how many samples are not finite. printStats
// walks the RIFF chunks after the 12-byte header: "fmt " gives the format, channel count and bit
// depth, and "data" gives the span of the sample bytes. It then decodes each interleaved sample
// through readLittle, which throws rather than read past the end. main turns any thrown error into
// exit code 1 and a wrong argument count into 2.
uint32_t readLittle(const TestHost::Blob& bytes, size_t at, int size)
{
    if (at + size > bytes.size())
        throw std::runtime_error("truncated file");
    uint32_t value = 0;
    // Bytes are taken from the last to the first, so the lowest-addressed byte ends lowest: bytes
    // 0x34 0x12 with size 2 give 0x1234.
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

int printStats(const std::string& path)
{
    const TestHost::Blob bytes = TestHost::readFile(path);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("no RIFF WAVE header");
    uint32_t format = 0, channels = 0, bits = 0;
    size_t dataAt = 0, dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        // A chunk header whose size field runs past the end of the file throws "truncated file"
        // here.
        const uint32_t size = readLittle(bytes, at + 4, 4);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0)
        {
            format = readLittle(bytes, at + 8, 2);
            channels = readLittle(bytes, at + 10, 2);
            bits = readLittle(bytes, at + 22, 2);
            if (format == 0xFFFE)  // extensible: the sub-format's first two bytes
                format = readLittle(bytes, at + 32, 2);
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0)
        {
            dataAt = at + 8;
            // Clamped to the bytes present, so a data chunk declaring more than the file holds
            // keeps only what exists.
            dataSize = std::min<size_t>(size, bytes.size() - dataAt);
        }
        // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    const bool pcm16 = format == 1 && bits == 16;
    const bool float32 = format == 3 && bits == 32;
    // A dataAt of 0 means no data chunk was seen, since a real one starts at byte 20 or later.
    if (channels == 0 || dataAt == 0 || !(pcm16 || float32))
        throw std::runtime_error("not 16-bit PCM or 32-bit float");

    const size_t sampleBytes = bits / 8;
    // Trailing bytes that fill no whole frame are dropped: 10 bytes of 16-bit stereo give 2
    // frames.
    const size_t frames = dataSize / (sampleBytes * channels);
    std::vector<double> peaks(channels, 0.0);
    std::vector<size_t> nonfinite(channels, 0);
    for (size_t frame = 0; frame < frames; ++frame)
    {
        for (uint32_t channel = 0; channel < channels; ++channel)
        {
            const size_t at = dataAt + (frame * channels + channel) * sampleBytes;
            double value;
            if (pcm16)
            {
                // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
                value = static_cast<int16_t>(readLittle(bytes, at, 2)) / 32768.0;
            }
            else
            {
                const uint32_t raw = readLittle(bytes, at, 4);
                float sample;
                // memcpy reinterprets the assembled bit pattern as a float without breaking
                // aliasing rules.
                std::memcpy(&sample, &raw, sizeof(sample));
                value = sample;
            }
            // Infinities and NaNs are counted apart and kept out of the peak, so one bad sample
            // does not hide the level of the rest.
            if (!std::isfinite(value))
                ++nonfinite[channel];
            else
                peaks[channel] = std::max(peaks[channel], std::fabs(value));
        }
    }
    std::printf("frames %zu channels %u\n", frames, channels);
    // Channels are numbered from 1 in the output.
    for (uint32_t channel = 0; channel < channels; ++channel)
        std::printf("channel %u peak %g nonfinite %zu\n", channel + 1, peaks[channel], nonfinite[channel]);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tessaro-wav-stats FILE\n");
        // Exit code 2 for misuse is kept apart from 1, which means the file was unreadable or
        // unsupported.
        return 2;
    }
    try
    {
        return printStats(argv[1]);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tessaro-wav-stats: %s: %s\n", argv[1], error.what());
        return 1;
    }
}
