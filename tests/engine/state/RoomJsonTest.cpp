/*
 * Tests the conversion and text layer for saved room state. readNumber turns one JSON value into a
 * float or int32 field, saturating at each type's range. readStateId reads a 64-bit id, and
 * elementCount and readElements size lists from JSON. The writers give compact, key-sorted text
 * through dumpStateText. The readers for points, curves, sources, mics, walls and views are
 * checked for which keys they take and what they keep. validUtf8 and parseStateText are checked
 * for UTF-8 repair, strict syntax and a depth bound. Fields start at a sentinel so that a reader
 * that throws or skips can be seen to have left them alone.
 */
#include "RoomJson.hpp"
#include "StateText.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

using json = nlohmann::json;

namespace
{
// Sentinels that match no expected result, so any field still holding one was never written.
const float untouched = -123.0f;
const int32_t untouchedInt = -123;

// One JSON text with the value it must give in a float field and in an int32 field.
struct NumberCase
{
    const char* text;
    float asFloat;
    int32_t asInt;
};

// Each text is read into a float field and an int32 field; what they held
// before (untouched) must never show through.
const NumberCase numberCases[] = {
    {"3", 3.0f, 3},
    {"-7", -7.0f, -7},
    {"0.8", 0.8f, 0},
    {"2.9", 2.9f, 2},
    {"-2.9", -2.9f, -2},
    {"true", 1.0f, 1},
    {"false", 0.0f, 0},
    {"2147483647", 2147483647.0f, INT32_MAX},
    {"-2147483648", -2147483648.0f, INT32_MIN},
    {"3000000000", 3e9f, INT32_MAX},                     // integers past int32 saturate
    {"-3000000000", -3e9f, INT32_MIN},
    {"4294967297", 4294967297.0f, INT32_MAX},
    {"-4294967297", -4294967297.0f, INT32_MIN},
    {"18446744073709551615", 18446744073709551615.0f, INT32_MAX},
    {"-9223372036854775808", -9223372036854775808.0f, INT32_MIN},
    {"2147483647.9", 2147483647.9f, INT32_MAX},
    {"-2147483648.5", -2147483648.5f, INT32_MIN},
    {"2147483648.0", 2147483648.0f, INT32_MAX},          // floating values too
    {"3e9", 3e9f, INT32_MAX},
    {"-3e9", -3e9f, INT32_MIN},
    {"1.5e10", 1.5e10f, INT32_MAX},
    {"1e20", 1e20f, INT32_MAX},
    {"3.4028234663852886e38", FLT_MAX, INT32_MAX},       // the largest float
    {"3.4028235e38", FLT_MAX, INT32_MAX},                // past it, above the rounding
    {"3.5e38", FLT_MAX, INT32_MAX},                      // past the float range
    {"1e39", FLT_MAX, INT32_MAX},
    {"1e308", FLT_MAX, INT32_MAX},
    {"-3.5e38", -FLT_MAX, INT32_MIN},
    {"-1e308", -FLT_MAX, INT32_MIN},
    {"1e-50", 0.0f, 0},
};
} // namespace

TEST(StateNumbers, NumberFieldsConvertAndSaturateAtTheirRanges)
{
    // Each case is parsed once and read into both field types, so each text checks both
    // conversions.
    for (const NumberCase& c : numberCases)
    {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        float asFloat = untouched;
        int32_t asInt = untouchedInt;
        readNumber(value, asFloat);
        readNumber(value, asInt);
        EXPECT_EQ(asFloat, c.asFloat);
        EXPECT_EQ(asInt, c.asInt);
    }
}

// No parsed text holds these; a value built in code may.
TEST(StateNumbers, InfinitiesSaturateAndNaNIsATypeError)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        double number;
        float asFloat;
        int32_t asInt;
    } cases[] = {{infinity, FLT_MAX, INT32_MAX}, {-infinity, -FLT_MAX, INT32_MIN}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.number);
        float asFloat = untouched;
        int32_t asInt = untouchedInt;
        readNumber(json(c.number), asFloat);
        readNumber(json(c.number), asInt);
        EXPECT_EQ(asFloat, c.asFloat);
        EXPECT_EQ(asInt, c.asInt);
    }
    // NaN is rejected by all three readers, and the failed reads leave both sentinels in place.
    const json nan = std::numeric_limits<double>::quiet_NaN();
    float asFloat = untouched;
    int32_t asInt = untouchedInt;
    EXPECT_THROW(readNumber(nan, asFloat), json::type_error);
    EXPECT_THROW(readNumber(nan, asInt), json::type_error);
    EXPECT_THROW(readStateId(json{{"stateId", nan}}), json::type_error);
    EXPECT_EQ(asFloat, untouched);
    EXPECT_EQ(asInt, untouchedInt);
}

TEST(StateNumbers, OtherTypesAreTypeErrors)
{
    for (const char* text : {"\"1\"", "null", "[1]", "{}", "{\"x\":1}"})
    {
        SCOPED_TRACE(text);
        float asFloat = untouched;
        int32_t asInt = untouchedInt;
        EXPECT_THROW(readNumber(json::parse(text), asFloat), json::type_error);
        EXPECT_THROW(readNumber(json::parse(text), asInt), json::type_error);
        EXPECT_EQ(asFloat, untouched);
        EXPECT_EQ(asInt, untouchedInt);
    }
}

// Ids keep their 64-bit pattern. 18446744073709551615 is the unsigned maximum and so reads as -1.
// 1.5e19 fits unsigned but not signed, so it wraps: 15000000000000000000 − 18446744073709551616 =
// −3446744073709551616. Fractions are cut, so 1700000000123.7 gives 1700000000123.
TEST(StateNumbers, StateIdKeepsItsBitsAndDefaultsToZero)
{
    const struct
    {
        const char* text;
        int64_t id;
    } cases[] = {
        {"{}", 0},
        {"{\"stateId\":-1}", -1},
        {"{\"stateId\":1700000000123}", 1700000000123},
        {"{\"stateId\":18446744073709551615}", -1},
        {"{\"stateId\":1700000000123.7}", 1700000000123},
        {"{\"stateId\":-1.0}", -1},
        {"{\"stateId\":1.5e19}", -3446744073709551616LL},
        {"{\"stateId\":1e20}", 0},   // no 64-bit id: as absent
        {"{\"stateId\":-1e20}", 0},
        {"{\"stateId\":1e308}", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readStateId(json::parse(c.text)), c.id);
    }
    // Unlike readNumber, readStateId rejects a boolean, and it also rejects a document that is not
    // an object.
    for (const char* text : {"{\"stateId\":true}", "{\"stateId\":\"5\"}", "{\"stateId\":null}", "[]", "5", "null"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(readStateId(json::parse(text)), json::type_error);
    }
}

// Only arrays give a real count. Null and an empty object count as zero, while a non-empty object
// and any scalar throw.
TEST(StateSizing, ArraysNullAndEmptyObjectsCountOthersAreTypeErrors)
{
    EXPECT_EQ(elementCount(json::parse("[]")), 0u);
    EXPECT_EQ(elementCount(json::parse("[1,{},null]")), 3u);
    EXPECT_EQ(elementCount(json::parse("null")), 0u);
    EXPECT_EQ(elementCount(json::parse("{}")), 0u);
    for (const char* text : {"{\"a\":1}", "5", "\"walls\"", "true"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(elementCount(json::parse(text)), json::type_error);
    }
}

// The type check comes before any resize, so the three points survive the failed read.
TEST(StateSizing, RejectedValueResizesNothing)
{
    std::vector<Pos> points(3);
    EXPECT_THROW(readElements(json::parse("{\"a\":1,\"b\":2}"), points, [](const json& v, Pos& p) { from_json(v, p); }),
                 json::type_error);
    EXPECT_EQ(points.size(), 3u);
}

TEST(StateWriters, SourceTextHasSortedKeysWidenedFloatsAndNoWhitespace)
{
    SourceModel source;
    source.name = "Kick drum";
    source.owner = 42;
    source.pos = {1.5f, -2.0f, true};
    source.orientation = {0.0f, 1.0f, true};
    source.gain = 0.8f;
    source.type = 2.0f;
    source.channel = 3.0f;
    source.selected = 7;
    json value;
    to_json(value, source);
    EXPECT_EQ(dumpStateText(value),
              "{\"channel\":3.0,\"gain\":0.800000011920929,\"name\":\"Kick drum\",\"ogDist\":1.0,"
              "\"orientation\":{\"x\":0.0,\"y\":1.0},\"owner\":42,\"pos\":{\"x\":1.5,\"y\":-2.0},"
              "\"selected\":7,\"type\":2.0}");
}

// Each record and each curve point is written in order, an empty source list still appears as [],
// and unset selected fields appear as 0.
TEST(StateWriters, RoomTextHoldsEveryRecordAndEveryCurvePoint)
{
    RoomModel room;
    WallModel wall;
    wall.start = {{-1.0f, 2.0f, true}, 3};
    wall.end = {{4.0f, 5.0f, true}, 0};
    wall.reflectivity.points = {{0.0f, 0.5f, true}, {100.0f, 0.25f, true}, {200.0f, 0.125f, true}};
    wall.diffusivity.points = {{0.0f, 1.0f, true}};
    wall.selected = 9;
    room.walls.push_back(wall);
    MicModel mic;
    mic.pos = {0.5f, -5.0f, true};
    mic.orientation = {1.0f, 0.0f, true};
    mic.gain = -6.0f;
    mic.type = 1.0f;
    mic.channel = 2.0f;
    room.mics.push_back(mic);
    json value;
    to_json(value, room);
    EXPECT_EQ(dumpStateText(value),
              "{\"mics\":[{\"channel\":2.0,\"gain\":-6.0,\"orientation\":{\"x\":1.0,\"y\":0.0},"
              "\"pos\":{\"x\":0.5,\"y\":-5.0},\"selected\":0,\"type\":1.0}],"
              "\"sources\":[],"
              "\"walls\":[{\"diffusivity\":{\"points\":[{\"x\":0.0,\"y\":1.0}]},"
              "\"end\":{\"pos\":{\"x\":4.0,\"y\":5.0},\"selected\":0},"
              "\"reflectivity\":{\"points\":[{\"x\":0.0,\"y\":0.5},{\"x\":100.0,\"y\":0.25},{\"x\":200.0,\"y\":0.125}]},"
              "\"selected\":9,\"start\":{\"pos\":{\"x\":-1.0,\"y\":2.0},\"selected\":3}}]}");
}

// The written text has no null, and reading it back gives defaults. Gain changes from the preset 5
// to 0, so the writer emitted a gain key. In the name, each of the two lone bytes gets its own
// replacement and the cut sequence at the end gets one.
TEST(StateWriters, NonFiniteFieldsAndInvalidNamesAreWrittenSoTheReadersAcceptThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SourceModel source;
    source.name = "Bad \xff\xfe name \xe2\x82";
    source.pos = {nan, inf, true};
    source.orientation = {nan, -inf, true};
    source.gain = nan;
    source.ogDist = inf;
    source.type = -inf;
    source.channel = nan;
    json value;
    to_json(value, source);
    const std::string text = dumpStateText(value);
    EXPECT_EQ(text.find("null"), std::string::npos) << text;

    SourceModel read;
    read.gain = 5.0f;
    from_json(json::parse(text), read);
    EXPECT_EQ(read.name, "Bad \xEF\xBF\xBD\xEF\xBF\xBD name \xEF\xBF\xBD");
    EXPECT_EQ(read.pos.x, 0.0f);
    EXPECT_EQ(read.pos.y, 0.0f);
    EXPECT_EQ(read.orientation.x, 0.0f);
    EXPECT_EQ(read.orientation.y, 1.0f);
    EXPECT_EQ(read.gain, 0.0f);
    EXPECT_EQ(read.ogDist, 1.0f);
    EXPECT_EQ(read.type, 0.0f);
    EXPECT_EQ(read.channel, 1.0f);
}

TEST(StateReaders, PointMustBeAnObjectAndReadsPresentKeys)
{
    // A missing key keeps the old value (x stays 1), a successful read sets valid, and a present
    // key of the wrong type throws.
    Pos point{1.0f, 2.0f, false};
    from_json(json::parse("{\"y\":5}"), point);
    EXPECT_EQ(point.x, 1.0f);
    EXPECT_EQ(point.y, 5.0f);
    EXPECT_TRUE(point.valid);
    for (const char* text : {"null", "[1,2]", "3", "\"p\""})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(from_json(json::parse(text), point), json::type_error);
    }
    EXPECT_THROW(from_json(json::parse("{\"x\":\"1\"}"), point), json::type_error);
}

TEST(StateReaders, CurveKeepsPointsExactlyAsRead)
{
    FrequencyCurve curve;
    // The points are kept in read order (x 500, then 100, then 20000) and are not sorted.
    from_json(json::parse("{\"points\":[{\"x\":500,\"y\":0.5},{\"x\":100,\"y\":0.9},{\"x\":20000,\"y\":0.1}]}"), curve);
    ASSERT_EQ(curve.points.size(), 3u);
    EXPECT_EQ(curve.points[0].x, 500.0f);
    EXPECT_EQ(curve.points[1].x, 100.0f);
    EXPECT_EQ(curve.points[2].y, 0.1f);
    EXPECT_TRUE(curve.points[2].valid);

    // An object without points and a non-object both leave the list alone. An explicit null
    // empties it, and a non-object element throws.
    from_json(json::parse("{\"other\":1}"), curve);
    EXPECT_EQ(curve.points.size(), 3u);
    from_json(json::parse("[1,2]"), curve);
    EXPECT_EQ(curve.points.size(), 3u);
    from_json(json::parse("{\"points\":null}"), curve);
    EXPECT_TRUE(curve.points.empty());
    EXPECT_THROW(from_json(json::parse("{\"points\":[{\"x\":1},2]}"), curve), json::type_error);
}

// Orientation is scaled to unit length: (3, 4) has length 5 and gives (0.6, 0.8). A component of
// −2e30 still gives (−1, 0). A zero vector keeps the default (0, 1). With only x given, y keeps
// its default 1, so (1, 1) is scaled to about 0.70710677 each. Sources and mics must agree.
TEST(StateReaders, OrientationIsNormalisedAndZeroLengthKeepsThePreviousOne)
{
    const struct
    {
        const char* text;
        float x, y;
    } cases[] = {
        {"{\"orientation\":{\"x\":3,\"y\":4}}", 0.6f, 0.8f},
        {"{\"orientation\":{\"x\":-2e30,\"y\":0}}", -1.0f, 0.0f},
        {"{\"orientation\":{\"x\":0,\"y\":0}}", 0.0f, 1.0f},
        {"{\"orientation\":{\"x\":1}}", 0.70710677f, 0.70710677f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        SourceModel source;
        from_json(json::parse(c.text), source);
        EXPECT_FLOAT_EQ(source.orientation.x, c.x);
        EXPECT_FLOAT_EQ(source.orientation.y, c.y);
        MicModel mic;
        readMic(json::parse(c.text), mic);
        EXPECT_FLOAT_EQ(mic.orientation.x, c.x);
        EXPECT_FLOAT_EQ(mic.orientation.y, c.y);
    }
}

// A non-object still marks the source dirty, though no key is read and the name stays "Source".
// Unknown keys are ignored, and channel 2.7 keeps its fraction.
TEST(StateReaders, SourceReadsItsKeysAndBecomesDirtyEvenFromANonObject)
{
    SourceModel source;
    source.dirty = false;
    from_json(json::parse("[1]"), source);
    EXPECT_TRUE(source.dirty);
    EXPECT_EQ(source.name, "Source");

    from_json(json::parse("{\"owner\":42,\"name\":\"Vox\",\"gain\":-3,\"ogDist\":2,\"selected\":1,"
                          "\"channel\":2.7,\"type\":3,\"pos\":{\"x\":1,\"y\":2},\"unknown\":[[[]]]}"),
              source);
    EXPECT_EQ(source.owner, 42);
    EXPECT_EQ(source.name, "Vox");
    EXPECT_EQ(source.gain, -3.0f);
    EXPECT_EQ(source.ogDist, 2.0f);
    EXPECT_EQ(source.selected, 1);
    EXPECT_EQ(source.channel, 2.7f);
    EXPECT_EQ(source.type, 3.0f);
    EXPECT_EQ(source.pos.y, 2.0f);

    EXPECT_THROW(from_json(json::parse("{\"name\":5}"), source), json::type_error);
    EXPECT_THROW(from_json(json::parse("{\"gain\":\"loud\"}"), source), json::type_error);
}

// start is not an object and is skipped, so its x stays 1. With no curve in the JSON, reflectivity
// keeps the 16 points the WallModel starts with.
TEST(StateReaders, WallReadsVerticesOnlyFromObjects)
{
    WallModel wall;
    wall.start.pos = {1.0f, 1.0f, true};
    readWall(json::parse("{\"start\":5,\"end\":{\"pos\":{\"x\":3,\"y\":4},\"selected\":2},\"selected\":8}"), wall);
    EXPECT_EQ(wall.start.pos.x, 1.0f);
    EXPECT_EQ(wall.end.pos.x, 3.0f);
    EXPECT_EQ(wall.end.selected, 2);
    EXPECT_EQ(wall.selected, 8);
    EXPECT_EQ(wall.reflectivity.points.size(), 16u);
    EXPECT_THROW(readWall(json::parse("{\"end\":{\"pos\":[]}}"), wall), json::type_error);
}

// Both center and scale must be present as objects. A missing one or a scalar throws, and a
// negative scale is kept as read.
TEST(StateReaders, ViewNeedsCenterAndScale)
{
    ViewTransform view;
    readView(json::parse("{\"center\":{\"x\":1,\"y\":2},\"scale\":{\"x\":20,\"y\":-20}}"), view);
    EXPECT_EQ(view.center.y, 2.0f);
    EXPECT_EQ(view.scale.y, -20.0f);
    for (const char* text : {"{\"center\":{\"x\":1}}", "{\"scale\":{}}", "{}", "null", "[]", "{\"center\":{},\"scale\":1}"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(readView(json::parse(text), view), json::type_error);
    }
}

// Valid multibyte text passes through unchanged. Each bad run becomes one replacement: a stray
// byte, a cut sequence, an overlong form, a surrogate, a code point past the range, or the two
// leading continuation bytes. Dumping the result must then succeed.
TEST(StateText, InvalidUtf8IsReplacedAndValidTextKept)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8"},
        {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
        {"cut \xe2\x82", "cut \xEF\xBF\xBD"},
        {"overlong \xc0\xaf", "overlong \xEF\xBF\xBD"},
        {"surrogate \xed\xa0\x80", "surrogate \xEF\xBF\xBD"},
        {"beyond \xf4\x90\x80\x80", "beyond \xEF\xBF\xBD"},
        {"\x80\x80 lone", "\xEF\xBF\xBD lone"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        const std::string repaired = validUtf8(c.in);
        EXPECT_EQ(repaired, c.out);
        EXPECT_NO_THROW(dumpStateText(json(repaired)));
    }
}

TEST(StateText, ParsingIsStrictAndBoundsTheDepth)
{
    // Each of these texts throws: empty or unterminated text, text after the value, comments, a
    // trailing comma, NaN and Infinity literals, and a number past the double range.
    for (const char* text : {"", "{", "{} x", "{}/*c*/", "// c\n{}", "{\"a\":1,}", "NaN", "{\"a\":Infinity}", "1e400"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseStateText(text), json::exception);
    }
    EXPECT_NO_THROW(parseStateText(" \n{\"a\":[1]}\t"));

    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Exactly maxStateDepth nested arrays are accepted, and one more level throws StateTooDeep. So
    // does a million, which is far past the bound.
    EXPECT_NO_THROW(parseStateText(nested(maxStateDepth).c_str()));
    EXPECT_THROW(parseStateText(nested(maxStateDepth + 1).c_str()), StateTooDeep);
    EXPECT_THROW(parseStateText(nested(1000000).c_str()), StateTooDeep);
    const std::string brackets(1000, '[');
    // Brackets inside a string do not count toward depth. The name is an escaped quote plus 1000
    // '[', which makes 1001 characters.
    EXPECT_EQ(parseStateText(("{\"name\":\"\\\"" + brackets + "\"}").c_str())["name"].get<std::string>().size(), 1001u);
    std::string deepObjects;
    for (int i = 0; i < 1000000; ++i)
        deepObjects += "{\"a\":";
    // A million unclosed objects report StateTooDeep rather than a syntax error, so the depth is
    // checked while reading, before the missing end is reached.
    EXPECT_THROW(parseStateText(deepObjects.c_str()), StateTooDeep);
}
