#include "Atmosphere.hpp"

// Placeholder until the air model lands: keeps the record clean and empty.
void Atmosphere::update(int, float)
{
    dirty = false;
}

float Atmosphere::absorptionDbPerMetre(float) const
{
    return 0.0f;
}
