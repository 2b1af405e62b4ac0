#pragma once

// Reads the dynamic symbol table of an ELF64 shared object from its file, as
// the loader sees it, without loading it.

#include <string>
#include <vector>

namespace TestHost
{

// Names of the symbols the file exports: defined, global or weak, with default
// or protected visibility; sorted. Throws std::runtime_error for a file that is
// not a readable ELF64 object with a dynamic symbol table.
std::vector<std::string> exportedSymbols(const std::string& path);

} // namespace TestHost
