/*
 * Turns the constant directivity tables into Pattern objects and maps source and microphone type
 * numbers to them. Each builder passes its table to buildFromTable, which adds one band per table
 * band by pairing the shared angle column with that band's level column. sourcePattern and
 * micPattern pick the builder by type and hand it to builtOnce. Type 0 in both lists returns the
 * same omniPattern(), and any type outside a list returns null.
 */
#include "PatternTables.hpp"

#include "PatternData.hpp"

#include <array>
#include <vector>

namespace {

void buildFromTable(Pattern& pattern, const PatternTable& table)
{
    pattern.id = table.id;
    pattern.name = table.name;
    // Bands are added in table order, so the ascending frequency order the header promises comes
    // from the table itself.
    for (int32_t b = 0; b < table.bandCount; ++b)
    {
        std::vector<std::array<float, 2>> rows;
        // The reserve lets the row pushes below stay within one allocation per band.
        rows.reserve(size_t(table.rowCount));
        // Levels are stored band by band, so row r of band b sits at b * rowCount + r. For
        // example, with rowCount 3, band 1 row 2 reads levels[5]. The angle column is the same for
        // every band.
        for (int32_t r = 0; r < table.rowCount; ++r)
            rows.push_back({table.angles[r], table.levels[b * table.rowCount + r]});
        pattern.addBand(rows, table.frequencies[b]);
    }
}

} // namespace

void buildVoicePattern(Pattern& pattern) { buildFromTable(pattern, voiceTable); }
void buildBrassPattern(Pattern& pattern) { buildFromTable(pattern, brassTable); }
void buildWindsPattern(Pattern& pattern) { buildFromTable(pattern, windsTable); }
void buildStringsPattern(Pattern& pattern) { buildFromTable(pattern, stringsTable); }
void buildSm57Pattern(Pattern& pattern) { buildFromTable(pattern, sm57Table); }
void buildSm58Pattern(Pattern& pattern) { buildFromTable(pattern, sm58Table); }
void buildNt2aPattern(Pattern& pattern) { buildFromTable(pattern, nt2aTable); }
void buildEarLeftPattern(Pattern& pattern) { buildFromTable(pattern, earLeftTable); }
void buildEarRightPattern(Pattern& pattern) { buildFromTable(pattern, earRightTable); }

Pattern* sourcePattern(int type)
{
    switch (type)
    {
    // Both type lists share this one omni pattern.
    case 0: return omniPattern();
    case 1: return builtOnce<buildVoicePattern>();
    case 2: return builtOnce<buildBrassPattern>();
    case 3: return builtOnce<buildWindsPattern>();
    case 4: return builtOnce<buildStringsPattern>();
    // Unknown types return null, and callers must check for it.
    default: return nullptr;
    }
}

Pattern* micPattern(int type)
{
    switch (type)
    {
    case 0: return omniPattern();
    case 1: return builtOnce<buildSm57Pattern>();
    case 2: return builtOnce<buildSm58Pattern>();
    case 3: return builtOnce<buildNt2aPattern>();
    case 4: return builtOnce<buildEarLeftPattern>();
    case 5: return builtOnce<buildEarRightPattern>();
    default: return nullptr;
    }
}
