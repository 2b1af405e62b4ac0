#pragma once

// The JSON form of the room's records, as the "ControllerState" carries them.
//
// Writers build values whose object keys come out in byte order (the library
// keeps them sorted). Numbers are written from the float fields widened to
// double (0.8f is written 0.800000011920929), integers from the int32 fields. A
// field that is not finite is written as its record's default, and a name that
// is not valid UTF-8 with replacement characters, so that no written value is
// one the readers reject.
//
// Readers fill records in place. A key is read only when the value that should
// hold it is an object and the key is present; absent and unknown keys leave
// fields as they are. An orientation is divided by its length, unless it is of
// unit length within float rounding already (then it is kept bit for bit); one
// of length zero leaves the record's orientation as it was. Wrong JSON types throw the library's type errors; a
// caller that must not be left half-done reads into copies (EngineState.hpp).
// Nothing here takes the lock: the caller holds what the records need.

#include "Atmosphere.hpp"
#include "RoomModel.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// --- Numbers -----------------------------------------------------------------
// A number field takes a JSON integer, unsigned integer or floating value, and a
// boolean as 0 or 1; any other type throws type error 302, and so does a NaN
// (no parsed text holds one). A number past the field's range is saturated to
// the end of the range, so that a text sets the field whatever it held before;
// the consumers clamp further at use.

// Float fields: integers are rounded to the nearest float; a floating value
// past the float range becomes the largest finite float of its sign.
void readNumber(const nlohmann::json& value, float& field);

// Int32 fields: a floating value is truncated toward zero; any number past
// int32 becomes INT32_MIN or INT32_MAX.
void readNumber(const nlohmann::json& value, int32_t& field);

// Reads object[key] into the field when object is an object holding the key.
template <typename Field>
void readKey(const nlohmann::json& object, const char* key, Field& field)
{
    if (!object.is_object())
        return;
    const auto found = object.find(key);
    if (found != object.end())
        readNumber(*found, field);
}

// "stateId" of a "ControllerState" object: 0 when absent; an integer keeps its
// 64 bits (-1 stays -1); a floating value is truncated when it fits 64 bits,
// else it gives 0, as an absent id (an id names a room and has no nearest
// value). Throws type error 306 when the state is not an object and 302 for a
// value that is not a number (a boolean and a NaN included).
int64_t readStateId(const nlohmann::json& state);

// --- Sizing rule ---------------------------------------------------------------
// The element count of "walls", "sources", "mics" and "points": an array's
// length, 0 for null and for an empty object. Any other value throws type error
// 305 (the count it would give is never used, so nothing is resized for it).
size_t elementCount(const nlohmann::json& value);

// Sizes the records to the element count of value, then reads element i into
// record i. Records past the count go from the end; missing ones are appended
// default-constructed. A value that the sizing rule rejects resizes nothing.
template <typename Record, typename Reader>
void readElements(const nlohmann::json& value, std::vector<Record>& records, Reader read)
{
    const size_t count = elementCount(value);
    records.resize(count);
    for (size_t i = 0; i < count; ++i)
        read(value[i], records[i]);
}

// --- Writers ---------------------------------------------------------------------
// Each writes its value into out in place (what out held is released first:
// JsonRelease.hpp), every part of it made under its own key. When memory runs
// out meanwhile, the library's error propagates and out holds what was written
// so far: the caller releases it (releaseJson), as it releases every value it
// may free while memory is short.

// The room: {"mics": [...], "sources": [...], "walls": [...]}, records in vector order.
void to_json(nlohmann::json& out, const RoomModel& room);

// One source object with its nine keys.
void to_json(nlohmann::json& out, const SourceModel& source);

// {"altitude", "humidityPct", "temperature"}: the atmosphere's three inputs.
void writeAtmosphere(nlohmann::json& out, const Atmosphere& atmosphere);

// {"center", "scale"} of the editor's view.
void writeView(nlohmann::json& out, const ViewTransform& view);

// --- Readers ---------------------------------------------------------------------
// A point: the value must be an object (else type error 306); "x" and "y" when
// present; the point becomes valid.
void from_json(const nlohmann::json& value, Pos& point);

// A curve: when the value is an object holding "points", the points are sized by
// the sizing rule and read one by one. Kept exactly as read: no resampling, no sorting.
void from_json(const nlohmann::json& value, FrequencyCurve& curve);

// A source: "pos", "orientation" (made unit length), "owner", "name" (a
// string, else type error 302), "gain", "ogDist", "selected", "channel", "type";
// the source becomes dirty even when the value is not an object.
void from_json(const nlohmann::json& value, SourceModel& source);

// A wall: "selected"; "start" and "end" when they are objects (their "pos" and
// "selected"); "reflectivity" and "diffusivity". Does not touch the dirty flag.
void readWall(const nlohmann::json& value, WallModel& wall);

// A microphone: "pos", "orientation" (made unit length), "gain",
// "selected", "channel", "type". Does not touch the dirty flag.
void readMic(const nlohmann::json& value, MicModel& mic);

// The three inputs of the atmosphere, when the value is an object; does not
// touch the dirty flag.
void readAtmosphere(const nlohmann::json& value, Atmosphere& atmosphere);

// The view: the value must be an object (else type error 305) holding "center"
// and "scale" points (a missing one reads as null: type error 306).
void readView(const nlohmann::json& value, ViewTransform& view);
