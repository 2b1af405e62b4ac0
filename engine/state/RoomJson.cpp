#include "RoomJson.hpp"

#include "JsonRelease.hpp"
#include "StateText.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

using json = nlohmann::json;

namespace
{
[[noreturn]] void throwTypeError(int id, const std::string& message, const json& context)
{
    throw json::type_error::create(id, message, &context);
}

[[noreturn]] void throwNotNumber(const json& value)
{
    throwTypeError(302, "type must be number, but is " + std::string(value.type_name()), value);
}

// A floating value as a number; a NaN, which no parsed text holds, is not one.
double floatingNumber(const json& value)
{
    const double number = value.get<double>();
    if (std::isnan(number))
        throwTypeError(302, "type must be number, but is NaN", value);
    return number;
}

// The 64 bits of an unsigned value, as a signed value.
int64_t signedBits64(uint64_t bits)
{
    if (bits <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(bits);
    return static_cast<int64_t>(bits - 0x8000000000000000u) + INT64_MIN;
}

const json& memberOrNull(const json& object, const char* key)
{
    static const json null;
    const auto found = object.find(key);
    return found == object.end() ? null : *found;
}

// Reads object[key] with from_json when the object holds the key.
template <typename Record>
void readRecordKey(const json& object, const char* key, Record& record)
{
    const auto found = object.find(key);
    if (found != object.end())
        from_json(*found, record);
}

// "orientation", divided by its own length. A direction that is already of
// unit length within float rounding (as every saved one is) stays as it is, so
// a saved room comes back bit for bit. A direction of length zero has no
// meaning for the tracer or the patterns: the record keeps the one it had.
void readOrientation(const json& object, Pos& orientation)
{
    const auto found = object.find("orientation");
    if (found == object.end())
        return;
    Pos read = orientation;
    from_json(*found, read);
    const double length = std::hypot(static_cast<double>(read.x), static_cast<double>(read.y));
    if (!(length > 0.0))
        return;
    if (std::fabs(length - 1.0) <= 4.0 * FLT_EPSILON)
        orientation = read;
    else
        orientation = {static_cast<float>(read.x / length), static_cast<float>(read.y / length), true};
}

void readVertex(const json& wall, const char* key, VertexModel& vertex)
{
    const auto found = wall.find(key);
    if (found == wall.end() || !found->is_object())
        return;
    readRecordKey(*found, "pos", vertex.pos);
    readKey(*found, "selected", vertex.selected);
}

double finiteOr(float value, float fallback)
{
    return static_cast<double>(std::isfinite(value) ? value : fallback);
}

const SourceModel& sourceDefaults()
{
    static const SourceModel defaults;
    return defaults;
}

const MicModel& micDefaults()
{
    static const MicModel defaults;
    return defaults;
}

// The view of the default room.
const ViewTransform viewDefaults{{0.0f, 0.0f, true}, {10.0f, -10.0f, true}};

// out, released of what it held, as an empty object. The writers make every
// part of a value in place under its key, so that what a throw leaves behind
// is part of the caller's value (see the header).
void makeObject(json& out)
{
    releaseJson(out);
    out = json::object();
}

// out as an array of count nulls for the writers to fill in place: no later
// insertion moves the elements or asks for memory.
json::array_t& nullArray(json& out, size_t count)
{
    releaseJson(out);
    out = json::array();
    auto& items = out.get_ref<json::array_t&>();
    items.resize(count);
    return items;
}

// The records as an array of their objects, each written in place by write.
template <typename Record, typename Write>
void writeRecords(json& out, const std::vector<Record>& records, Write write)
{
    json::array_t& items = nullArray(out, records.size());
    for (size_t i = 0; i < records.size(); ++i)
        write(items[i], records[i]);
}

// A point object {"x", "y"}; a component that is not finite is written from fallback.
void writePoint(json& out, const Pos& point, const Pos& fallback)
{
    makeObject(out);
    out["x"] = finiteOr(point.x, fallback.x);
    out["y"] = finiteOr(point.y, fallback.y);
}

void writeVertex(json& out, const VertexModel& vertex)
{
    makeObject(out);
    writePoint(out["pos"], vertex.pos, Pos{});
    out["selected"] = vertex.selected;
}

void writeCurve(json& out, const FrequencyCurve& curve)
{
    makeObject(out);
    writeRecords(out["points"], curve.points, [](json& point, const Pos& record) { writePoint(point, record, Pos{}); });
}

void writeWall(json& out, const WallModel& wall)
{
    makeObject(out);
    writeCurve(out["diffusivity"], wall.diffusivity);
    writeVertex(out["end"], wall.end);
    writeCurve(out["reflectivity"], wall.reflectivity);
    out["selected"] = wall.selected;
    writeVertex(out["start"], wall.start);
}

// The keys that sources and microphones share: where they stand and face,
// their level, selection, channel and pattern type.
template <typename Record>
void writePlaced(json& out, const Record& record, const Record& defaults)
{
    makeObject(out);
    out["channel"] = finiteOr(record.channel, defaults.channel);
    out["gain"] = finiteOr(record.gain, defaults.gain);
    writePoint(out["orientation"], record.orientation, defaults.orientation);
    writePoint(out["pos"], record.pos, defaults.pos);
    out["selected"] = record.selected;
    out["type"] = finiteOr(record.type, defaults.type);
}

// The same keys read back; the orientation is made unit length.
template <typename Record>
void readPlaced(const json& object, Record& record)
{
    readRecordKey(object, "pos", record.pos);
    readOrientation(object, record.orientation);
    readKey(object, "gain", record.gain);
    readKey(object, "selected", record.selected);
    readKey(object, "channel", record.channel);
    readKey(object, "type", record.type);
}
} // namespace

// --- Numbers -----------------------------------------------------------------

void readNumber(const json& value, float& field)
{
    switch (value.type())
    {
    case json::value_t::number_integer:
        field = static_cast<float>(value.get<json::number_integer_t>());
        return;
    case json::value_t::number_unsigned:
        field = static_cast<float>(value.get<json::number_unsigned_t>());
        return;
    case json::value_t::number_float:
        field = static_cast<float>(std::clamp(floatingNumber(value), -static_cast<double>(FLT_MAX),
                                              static_cast<double>(FLT_MAX)));
        return;
    case json::value_t::boolean:
        field = value.get<bool>() ? 1.0f : 0.0f;
        return;
    default:
        throwNotNumber(value);
    }
}

void readNumber(const json& value, int32_t& field)
{
    switch (value.type())
    {
    case json::value_t::number_integer:
        field = static_cast<int32_t>(std::clamp<json::number_integer_t>(value.get<json::number_integer_t>(),
                                                                         INT32_MIN, INT32_MAX));
        return;
    case json::value_t::number_unsigned:
        field = static_cast<int32_t>(std::min<json::number_unsigned_t>(value.get<json::number_unsigned_t>(),
                                                                       INT32_MAX));
        return;
    case json::value_t::number_float:
    {
        // Saturated before the conversion, which is undefined past int32;
        // inside, truncated toward zero.
        const double number = floatingNumber(value);
        if (number >= 2147483647.0)
            field = INT32_MAX;
        else if (number <= -2147483648.0)
            field = INT32_MIN;
        else
            field = static_cast<int32_t>(number);
        return;
    }
    case json::value_t::boolean:
        field = value.get<bool>() ? 1 : 0;
        return;
    default:
        throwNotNumber(value);
    }
}

int64_t readStateId(const json& state)
{
    if (!state.is_object())
        throwTypeError(306, "cannot use value() with " + std::string(state.type_name()), state);
    const auto found = state.find("stateId");
    if (found == state.end())
        return 0;
    const json& value = *found;
    switch (value.type())
    {
    case json::value_t::number_integer:
        return value.get<json::number_integer_t>();
    case json::value_t::number_unsigned:
        return signedBits64(value.get<json::number_unsigned_t>());
    case json::value_t::number_float:
    {
        const double number = floatingNumber(value);
        if (number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return static_cast<int64_t>(number);
        if (number >= 0.0 && number < 18446744073709551616.0)
            return signedBits64(static_cast<uint64_t>(number));
        return 0;
    }
    default:
        throwNotNumber(value);
    }
}

// --- Sizing rule -----------------------------------------------------------------

size_t elementCount(const json& value)
{
    if (value.is_array())
        return value.size();
    if (value.is_null() || (value.is_object() && value.empty()))
        return 0;
    throwTypeError(305, "cannot use operator[] with a numeric argument with " + std::string(value.type_name()), value);
}

// --- Writers ---------------------------------------------------------------------

void to_json(json& out, const SourceModel& source)
{
    const SourceModel& defaults = sourceDefaults();
    writePlaced(out, source, defaults);
    out["name"] = validUtf8(source.name);
    out["ogDist"] = finiteOr(source.ogDist, defaults.ogDist);
    out["owner"] = source.owner;
}

void to_json(json& out, const RoomModel& room)
{
    makeObject(out);
    writeRecords(out["mics"], room.mics,
                 [](json& mic, const MicModel& record) { writePlaced(mic, record, micDefaults()); });
    writeRecords(out["sources"], room.sources,
                 [](json& source, const SourceModel& record) { to_json(source, record); });
    writeRecords(out["walls"], room.walls, writeWall);
}

void writeAtmosphere(json& out, const Atmosphere& atmosphere)
{
    static const Atmosphere defaults;
    makeObject(out);
    out["altitude"] = finiteOr(atmosphere.altitude, defaults.altitude);
    out["humidityPct"] = finiteOr(atmosphere.humidityPct, defaults.humidityPct);
    out["temperature"] = finiteOr(atmosphere.temperature, defaults.temperature);
}

void writeView(json& out, const ViewTransform& view)
{
    makeObject(out);
    writePoint(out["center"], view.center, viewDefaults.center);
    writePoint(out["scale"], view.scale, viewDefaults.scale);
}

// --- Readers ---------------------------------------------------------------------

void from_json(const json& value, Pos& point)
{
    if (!value.is_object())
        throwTypeError(306, "cannot use value() with " + std::string(value.type_name()), value);
    readKey(value, "x", point.x);
    readKey(value, "y", point.y);
    point.valid = true;
}

void from_json(const json& value, FrequencyCurve& curve)
{
    if (!value.is_object())
        return;
    const auto found = value.find("points");
    if (found != value.end())
        readElements(*found, curve.points, [](const json& element, Pos& point) { from_json(element, point); });
}

void from_json(const json& value, SourceModel& source)
{
    if (value.is_object())
    {
        readPlaced(value, source);
        readKey(value, "owner", source.owner);
        const auto name = value.find("name");
        if (name != value.end())
        {
            if (!name->is_string())
                throwTypeError(302, "type must be string, but is " + std::string(name->type_name()), *name);
            source.name = name->get_ref<const std::string&>();
        }
        readKey(value, "ogDist", source.ogDist);
    }
    source.dirty = true;
}

void readWall(const json& value, WallModel& wall)
{
    if (!value.is_object())
        return;
    readKey(value, "selected", wall.selected);
    readVertex(value, "start", wall.start);
    readVertex(value, "end", wall.end);
    readRecordKey(value, "reflectivity", wall.reflectivity);
    readRecordKey(value, "diffusivity", wall.diffusivity);
}

void readMic(const json& value, MicModel& mic)
{
    if (value.is_object())
        readPlaced(value, mic);
}

void readAtmosphere(const json& value, Atmosphere& atmosphere)
{
    readKey(value, "altitude", atmosphere.altitude);
    readKey(value, "temperature", atmosphere.temperature);
    readKey(value, "humidityPct", atmosphere.humidityPct);
}

void readView(const json& value, ViewTransform& view)
{
    if (!value.is_object())
        throwTypeError(305, "cannot use operator[] with a string argument with " + std::string(value.type_name()), value);
    from_json(memberOrNull(value, "center"), view.center);
    from_json(memberOrNull(value, "scale"), view.scale);
}
