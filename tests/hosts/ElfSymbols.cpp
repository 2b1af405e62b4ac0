/*
 * Lists a shared object's exported dynamic symbols by reading the whole file into memory and
 * walking its section headers, copying each header and symbol out through a bounds check.
 */
#include "ElfSymbols.hpp"

#include "StateBlob.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestHost
{

namespace
{
// Copies a record of type T from the file image, checking its bounds.
template <typename T>
T recordAt(const std::vector<char>& image, uint64_t offset, const std::string& path)
{
    // Testing the offset against the size first keeps the subtraction from wrapping; the memcpy
    // into a local also avoids reading misaligned fields from the image.
    if (offset > image.size() || image.size() - offset < sizeof(T))
        throw std::runtime_error(path + ": truncated ELF file");
    T record;
    std::memcpy(&record, image.data() + offset, sizeof(T));
    return record;
}
} // namespace

std::vector<std::string> exportedSymbols(const std::string& path)
{
    const std::vector<char> image = readFile(path);
    const auto header = recordAt<Elf64_Ehdr>(image, 0, path);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(path + ": not an ELF64 file");

    std::vector<std::string> names;
    bool found = false;
    for (uint16_t s = 0; s < header.e_shnum; ++s)
    {
        const auto section = recordAt<Elf64_Shdr>(image, header.e_shoff + uint64_t(s) * header.e_shentsize, path);
        // A zero entry size would divide by zero in the symbol count below.
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize == 0)
            continue;
        found = true;
        // The sh_link of a dynamic symbol table is the index of the section that holds its names.
        const auto strings = recordAt<Elf64_Shdr>(image, header.e_shoff + uint64_t(section.sh_link) * header.e_shentsize, path);
        // Entry 0 is the reserved null symbol, so counting starts at 1.
        for (uint64_t i = 1; i < section.sh_size / section.sh_entsize; ++i)
        {
            const auto symbol = recordAt<Elf64_Sym>(image, section.sh_offset + i * section.sh_entsize, path);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            // Undefined symbols are imports, and local, hidden or internal ones are not visible to
            // the loader.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)
                || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            const uint64_t at = strings.sh_offset + symbol.st_name;
            if (at >= image.size())
                throw std::runtime_error(path + ": symbol name outside the file");
            const char* name = image.data() + at;
            // strnlen stops at the end of the file when a name lacks its terminator.
            names.emplace_back(name, strnlen(name, image.size() - at));
        }
    }
    if (!found)
        throw std::runtime_error(path + ": no dynamic symbol table");
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace TestHost
