#include "AudioFFTPlans.hpp"

// Placeholder until the FFT layer lands.
void audiofft::preparePlans(std::initializer_list<size_t>)
{
}
