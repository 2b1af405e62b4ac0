#include "PatternTables.hpp"

// Placeholder until the tables land: every valid type is the flat pattern.
Pattern* sourcePattern(int type)
{
    return (type >= 0 && type <= 4) ? omniPattern() : nullptr;
}

Pattern* micPattern(int type)
{
    return (type >= 0 && type <= 5) ? omniPattern() : nullptr;
}
