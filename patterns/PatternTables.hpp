#pragma once

#include "Pattern.hpp"

// The built-in directivity patterns by type. Each is a process-wide function-local
// static, built from its table (PatternData.hpp) on the first request and shared by
// every record of its type; its bands never change afterwards and its grid stays
// unbaked until Engine::update prepares it under the exclusive lock. The first
// request allocates the bands: it happens inside Engine::update, the default room,
// a state load or the editor, never in the tracer's loop.

// Source emission patterns: 0 "Omni", 1 "Voice", 2 "Brass", 3 "Winds", 4 "Strings".
// Null for any other type.
Pattern* sourcePattern(int type);

// Microphone polar patterns: 0 "Omni", 1 "SM-57", 2 "SM-58", 3 "NT2A", 4 "Ear (L)",
// 5 "Ear (R)". Null for any other type.
Pattern* micPattern(int type);

// The builders: each fills a default-constructed pattern (id, name, one band per
// table band in ascending frequency) and bakes nothing.
void buildVoicePattern(Pattern& pattern);
void buildBrassPattern(Pattern& pattern);
void buildWindsPattern(Pattern& pattern);
void buildStringsPattern(Pattern& pattern);
void buildSm57Pattern(Pattern& pattern);
void buildSm58Pattern(Pattern& pattern);
void buildNt2aPattern(Pattern& pattern);
void buildEarLeftPattern(Pattern& pattern);
void buildEarRightPattern(Pattern& pattern);
