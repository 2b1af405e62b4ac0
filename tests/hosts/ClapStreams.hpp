#pragma once

// The byte streams a CLAP host hands to a plug-in's state save and load. Real
// hosts may take or give fewer bytes per call than asked; both streams here
// can be limited to a number of bytes per call to act like such a host.

#include "StateBlob.hpp"

#include <clap/stream.h>

#include <cstdint>
#include <limits>

namespace TestHost
{

// A stream without a limit per call.
inline constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// Collects what the plug-in writes. Each write takes at most maxBytesPerWrite
// bytes (0: none, like a full disk).
class ClapOutputStream
{
public:
    explicit ClapOutputStream(uint64_t maxBytesPerWrite = kUnlimited);
    ClapOutputStream(const ClapOutputStream&) = delete;
    ClapOutputStream& operator=(const ClapOutputStream&) = delete;

    const clap_ostream_t* stream() const { return &ostream; }
    const Blob& bytes() const { return written; }
    // Room for bytes, so that taking that many asks for no memory (a test in
    // which memory runs out).
    void reserve(uint64_t bytes) { written.reserve(bytes); }
    uint64_t writeCalls() const { return calls; } // how often the plug-in wrote

private:
    static int64_t write(const clap_ostream_t* stream, const void* buffer, uint64_t size);

    clap_ostream_t ostream;    // ctx points here
    uint64_t limit;            // bytes per write
    Blob written;              // everything taken so far
    uint64_t calls = 0;        // write calls
};

// Gives the plug-in a blob to read. Each read gives at most maxBytesPerRead
// bytes, and 0 at the end.
class ClapInputStream
{
public:
    explicit ClapInputStream(const Blob& blob, uint64_t maxBytesPerRead = kUnlimited);
    ClapInputStream(const ClapInputStream&) = delete;
    ClapInputStream& operator=(const ClapInputStream&) = delete;

    const clap_istream_t* stream() const { return &istream; }
    uint64_t bytesRead() const { return position; }

private:
    static int64_t read(const clap_istream_t* stream, void* buffer, uint64_t size);

    clap_istream_t istream;  // ctx points here
    const Blob& source;      // not owned; outlives the stream
    uint64_t limit;          // bytes per read
    uint64_t position = 0;   // bytes given so far
};

} // namespace TestHost
