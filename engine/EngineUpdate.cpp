#include "Engine.hpp"

#include "Pattern.hpp"
#include "PatternTables.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// The orientation divided by its length. A zero, overflowing or non-finite
// vector (from a state or an edit) has no direction: it becomes the record's
// previous unit vector, or (0, 1) when there is none, so that the tracer and
// the pattern look-ups always get a finite unit vector.
Pos unitOrientation(Pos v, const Pos& previous)
{
    if (std::isfinite(v.x) && std::isfinite(v.y))
    {
        float length = std::sqrt(v.x * v.x + v.y * v.y);
        if (!(length > 0.0f) || !std::isfinite(length))
        {
            // Squares that underflow or overflow: scale into range first.
            const float largest = std::max(std::fabs(v.x), std::fabs(v.y));
            if (largest > 0.0f)
            {
                v.x /= largest;
                v.y /= largest;
                length = std::sqrt(v.x * v.x + v.y * v.y);
            }
        }
        if (length > 0.0f && std::isfinite(length))
            return Pos{v.x / length, v.y / length, true};
    }
    if (previous.valid)
        return Pos{previous.x, previous.y, true};
    return Pos{0.0f, 1.0f, true};
}

// Normalises a dirty source's or microphone's orientation and selects and
// prepares its pattern by its type rounded half away from zero.
template <typename Record>
void deriveRecord(Record& record, Pattern* (*patternOfType)(int), int lastType,
                  int32_t binCount, int32_t angleCount, float sampleRate)
{
    record.orientation = unitOrientation(record.orientation, record.lastUnitOrientation);
    record.lastUnitOrientation = record.orientation;

    if (record.pattern == nullptr)
        record.pattern = omniPattern();
    const float rounded = std::round(record.type);
    // NaN and values past the int range are no type: never converted, always
    // out of range.
    const bool isInt = std::fabs(rounded) < 2147483648.0f;
    const int type = isInt ? static_cast<int>(rounded) : -1;
    if (!isInt || type != record.pattern->id)
    {
        Pattern* selected = (isInt && type >= 0 && type <= lastType) ? patternOfType(type) : nullptr;
        // Out of range (or no pattern for the type): the current one stays.
        if (selected != nullptr)
            record.pattern = selected;
        record.pattern->dirty = true;
    }
    record.pattern->prepare(binCount, angleCount, sampleRate);
    // Cleared last, so that a record whose bake failed is derived again.
    record.dirty = false;
}

// Direction, normal and the per-bin reflectivity and scattering tables of a dirty wall.
void deriveWall(WallModel& wall, int32_t binCount, float sampleRate)
{
    const float dx = wall.end.pos.x - wall.start.pos.x;
    const float dy = wall.end.pos.y - wall.start.pos.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    wall.direction = Pos{dx / length, dy / length, true};
    const float nx = -wall.direction.y;
    const float ny = wall.direction.x;
    const float normalLength = std::sqrt(nx * nx + ny * ny);
    wall.normal = Pos{nx / normalLength, ny / normalLength, true};

    const size_t bins = static_cast<size_t>(std::max(binCount, 0));
    wall.reflectivityPerBin.resize(bins);
    wall.scatteringPerBin.resize(bins);
    const float binWidth = sampleRate / static_cast<float>(2 * binCount);
    for (size_t k = 0; k < bins; ++k)
    {
        const float frequency = static_cast<float>(k) * binWidth;
        // A curve from a project may say anything: a reflectivity below 0
        // would flip and grow every reflection without bound. Clamped here,
        // where it is used; the curve keeps what was loaded. (A curve without
        // points gives NaN, which std::clamp passes on.)
        const float reflectivity = std::clamp(wall.reflectivity.valueAt(frequency), 0.0f, 0.99f);
        wall.reflectivityPerBin[k] = reflectivity;
        const float diffusivity = std::clamp(wall.diffusivity.valueAt(frequency), 0.0f, 1.0f);
        // tan(0.99 pi/2) caps the scattering of a fully diffuse wall.
        wall.scatteringPerBin[k] = diffusivity > 0.99f
                                       ? 63.656803f
                                       : static_cast<float>(std::tan(static_cast<double>(diffusivity) * M_PI / 2.0));
    }
    wall.dirty = false;
}

} // namespace

void Engine::update() noexcept
{
    try
    {
        ExclusiveHold hold(room.lock);
        if (!needsUpdate)
            return;
        needsUpdate = false;
        try
        {
            addOwnerSources();
            if (atmosphere.dirty)
                atmosphere.update(binCount, sampleRate);
            if (room.changed)
            {
                room.changed = false;
                for (SourceModel& source : room.sources)
                    if (source.dirty)
                        deriveRecord(source, sourcePattern, 4, binCount, angleCount, sampleRate);
                for (MicModel& mic : room.mics)
                    if (mic.dirty)
                        deriveRecord(mic, micPattern, 5, binCount, angleCount, sampleRate);
                for (WallModel& wall : room.walls)
                    if (wall.dirty)
                        deriveWall(wall, binCount, sampleRate);
            }
            // At every update: the blocks index these lists by source position
            // under the shared hold, where no length may change.
            sizePerSourceLists();
        }
        catch (...)
        {
            // Only an allocation can fail here; the records still dirty are
            // derived at the next block.
            room.changed = true;
            needsUpdate = true;
        }
    }
    catch (...)
    {
        // The hold itself could not be taken: try again at the next block.
        needsUpdate = true;
    }
}

void Engine::addOwnerSources()
{
    for (int32_t id : ownerIds)
    {
        const bool present = std::any_of(room.sources.begin(), room.sources.end(),
                                         [id](const SourceModel& source) { return source.owner == id; });
        if (present)
            continue;
        SourceModel source;
        source.owner = id;
        source.flagForRestart();
        source.pos = Pos{0.0f, 0.0f, true};
        // Single-precision cosine and sine of -90 degrees: facing -y.
        source.orientation = Pos{-4.371139e-8f, -1.0f, true};
        source.name = room.sources.empty() ? std::string("Source")
                                           : "Source (" + std::to_string(room.sources.size()) + ")";
        source.gain = 0.0f;
        source.ogDist = 1.0f;
        source.type = 1.0f;
        source.band = 1000.0f;
        source.channel = 0.0f;
        source.selected = 0;
        source.pattern = omniPattern();
        source.dirty = true;
        source.deleted = false;
        room.sources.push_back(std::move(source));
        room.changed = true;
        ++changeCounter;
        ++roomRevision;
    }
}

void Engine::sizePerSourceLists()
{
    room.lock.expectExclusive("Engine::sizePerSourceLists");
    const size_t count = room.sources.size();
    particleSystems.resize(count);
    for (MicModel& mic : room.mics)
        mic.slots.resize(count);
}
