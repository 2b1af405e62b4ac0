#pragma once

// The text form of the two plug-in states: parsing a restored text and writing a
// saved one. A restored text comes from a host's project file and is outside
// input; everything here throws a std::exception for a text it rejects and
// never leaves anything half-built behind. No lock is involved; the host's main
// thread calls these.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

// Containers nested deeper than this are rejected while parsing. The deepest
// value a saved room holds sits 7 levels down; the bound leaves room for keys
// the readers do not know, and keeps the library's recursive operations (copy,
// compare, dump) far from the end of any thread's stack.
constexpr int maxStateDepth = 256;

// Raised for a text nested deeper than maxStateDepth.
class StateTooDeep : public std::runtime_error
{
public:
    StateTooDeep();
};

// Parses one JSON value (surrounding whitespace allowed; comments and trailing
// characters are errors). Throws the library's parse error, StateTooDeep, or
// std::bad_alloc when memory runs out; what was built so far is released
// without asking for memory (JsonRelease.hpp). The caller frees the value with
// releaseJson when memory may be short.
nlohmann::json parseStateText(const char* text);

// The compact text of a value: no whitespace, UTF-8 written as it is, keys in
// byte order. Throws the library's type error 316 for a string that is not
// valid UTF-8; the writers repair names first (validUtf8), so theirs never does.
std::string dumpStateText(const nlohmann::json& value);

// The text itself when it is valid UTF-8; otherwise a copy in which every
// ill-formed sequence is replaced by U+FFFD.
std::string validUtf8(const std::string& text);
