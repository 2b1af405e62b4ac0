#include "TessaroPlugin.hpp"

START_NAMESPACE_DISTRHO

// Placeholder until room persistence lands.
String TessaroPlugin::getState(const char*) const
{
    return String("{}");
}

void TessaroPlugin::setState(const char*, const char*)
{
    stateReceived = true;
}

END_NAMESPACE_DISTRHO
