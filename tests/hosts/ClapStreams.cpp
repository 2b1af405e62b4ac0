/*
 * Host-side byte streams for plug-in state: each static callback recovers its object from ctx and
 * moves at most limit bytes per call, the output side appending to its own blob and the input side
 * copying from a borrowed one.
 */
#include "ClapStreams.hpp"

#include <algorithm>
#include <cstring>

namespace TestHost
{

ClapOutputStream::ClapOutputStream(uint64_t maxBytesPerWrite)
    : ostream{this, &ClapOutputStream::write},
      limit(maxBytesPerWrite)
{
}

int64_t ClapOutputStream::write(const clap_ostream_t* stream, const void* buffer, uint64_t size)
{
    auto* self = static_cast<ClapOutputStream*>(stream->ctx);
    ++self->calls;
    const uint64_t taken = std::min(size, self->limit);
    const char* bytes = static_cast<const char*>(buffer);
    self->written.insert(self->written.end(), bytes, bytes + taken);
    return static_cast<int64_t>(taken);
}

ClapInputStream::ClapInputStream(const Blob& blob, uint64_t maxBytesPerRead)
    : istream{this, &ClapInputStream::read},
      source(blob),
      limit(maxBytesPerRead)
{
}

int64_t ClapInputStream::read(const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto* self = static_cast<ClapInputStream*>(stream->ctx);
    // position never passes the blob's size, so the subtraction cannot wrap; at the end it is 0,
    // and the read reports 0.
    const uint64_t given = std::min({size, self->source.size() - self->position, self->limit});
    if (given != 0)
        std::memcpy(buffer, self->source.data() + self->position, given);
    self->position += given;
    return static_cast<int64_t>(given);
}

} // namespace TestHost
