/*
 * Moves state blobs between files and lists of NUL-terminated strings, and places blobs against an
 * unreadable page. blobStrings splits a blob, and blobValue and withBlobValue search the split
 * strings for a key; withBlobValue then rejoins them through blobFromStrings. PageEndBuffer maps
 * readable pages followed by one PROT_NONE page, and place copies each blob so that it ends right
 * at that page.
 */
#include "StateBlob.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

namespace TestHost
{

Blob readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    // The binary mode and the streambuf iterators take every byte as it is, with no whitespace
    // skipped and no newlines translated.
    return Blob(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Blob& blob)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    // A failed open also leaves the stream failed, so this one check covers both opening and
    // writing.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> blobStrings(const Blob& blob)
{
    std::vector<std::string> strings;
    std::string current;
    for (const char byte : blob)
    {
        if (byte == '\0')
        {
            strings.push_back(current);
            current.clear();
        }
        else
        {
            current += byte;
        }
    }
    // A blob that ends in NUL gives no empty last string, so "a\0b\0" gives {"a","b"}, and so does
    // "a\0b". Empty strings in the middle are kept, so "a\0\0b" gives {"a","","b"}.
    if (!current.empty())
        strings.push_back(current);
    return strings;
}

std::optional<std::string> blobValue(const Blob& blob, const std::string& key)
{
    const std::vector<std::string> strings = blobStrings(blob);
    // The i + 1 bound means a key in the last place has no value and is not found. Every position
    // is tried, not only even ones.
    for (size_t i = 0; i + 1 < strings.size(); ++i)
        if (strings[i] == key)
            return strings[i + 1];
    return std::nullopt;
}

Blob blobFromStrings(const std::vector<std::string>& strings)
{
    Blob blob;
    for (const std::string& string : strings)
    {
        blob.insert(blob.end(), string.begin(), string.end());
        blob.push_back('\0');
    }
    return blob;
}

Blob withBlobValue(const Blob& blob, const std::string& key, const std::string& value)
{
    std::vector<std::string> strings = blobStrings(blob);
    for (size_t i = 0; i + 1 < strings.size(); ++i)
        if (strings[i] == key)
        {
            strings[i + 1] = value;
            // Only the first match is replaced. Without a match the strings are joined back
            // unchanged.
            break;
        }
    return blobFromStrings(strings);
}

PageEndBuffer::PageEndBuffer(size_t capacity)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the capacity up to whole pages, with one extra page for the guard. With 4096-byte
    // pages, 100 gives readable 4096 and mapped 8192, and 0 gives readable 0 with only the guard
    // page mapped.
    readable = (capacity + page - 1) / page * page;
    mapped = readable + page;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::runtime_error("cannot map pages for a blob");
    pages = static_cast<char*>(mapping);
    if (mprotect(pages + readable, page, PROT_NONE) != 0)
    {
        // The destructor does not run when the constructor throws, so the mapping is released
        // here.
        munmap(pages, mapped);
        throw std::runtime_error("cannot protect the page after a blob");
    }
}

PageEndBuffer::~PageEndBuffer()
{
    munmap(pages, mapped);
}

char* PageEndBuffer::place(const Blob& blob)
{
    if (blob.size() > readable)
        throw std::runtime_error("a blob larger than its buffer");
    // Right-aligns the blob. A 100-byte blob in 4096 readable bytes starts at offset 3996, so its
    // last byte is at 4095, just before the guard page.
    char* const start = pages + readable - blob.size();
    // An empty blob gets a start that points at the guard page itself, and nothing is copied.
    if (!blob.empty())
        std::memcpy(start, blob.data(), blob.size());
    return start;
}

} // namespace TestHost
