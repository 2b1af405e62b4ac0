#pragma once

#include <cstddef>
#include <initializer_list>

namespace audiofft
{

// Makes the transform plans for the given sizes once per process. Call it on a
// non-audio thread (the Engine does, when it is built) so that no audio block
// ever plans; safe to call from several threads.
void preparePlans(std::initializer_list<size_t> sizes);

} // namespace audiofft
