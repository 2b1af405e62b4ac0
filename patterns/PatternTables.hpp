#pragma once

#include "Pattern.hpp"

// The built-in patterns by type, built on first use and shared process-wide.
// Source types: 0 "Omni", 1..4 the tabulated emission patterns.
// Microphone types: 0 "Omni", 1..5 the tabulated polar patterns.
// A type out of range gives null.
Pattern* sourcePattern(int type);
Pattern* micPattern(int type);
