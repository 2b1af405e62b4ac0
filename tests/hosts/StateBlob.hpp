#pragma once

// Byte blobs as a host keeps them: read and written as files, and split into
// the NUL-terminated strings that both plug-in formats store their state as
// (the CLAP stream with its section markers, the VST2 chunk of key and value
// pairs).

#include <optional>
#include <string>
#include <vector>

namespace TestHost
{

using Blob = std::vector<char>;

// The whole file; throws std::runtime_error when it cannot be read.
Blob readFile(const std::string& path);

// Replaces the file's content; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const Blob& blob);

// The blob's NUL-terminated strings in order; bytes after the last NUL form a
// last string of their own.
std::vector<std::string> blobStrings(const Blob& blob);

// The string that follows the first string equal to key: the value of a state
// ("ControllerState", "PluginState") or of a parameter ("dummy_param").
std::optional<std::string> blobValue(const Blob& blob, const std::string& key);

// The strings, each followed by its NUL: blobStrings turned back into a blob.
Blob blobFromStrings(const std::vector<std::string>& strings);

// The blob with the value of key (as blobValue finds it) replaced by value.
Blob withBlobValue(const Blob& blob, const std::string& key, const std::string& value);

// Memory whose readable part ends where an unreadable page begins, as a host's
// buffer may: a blob placed there ends against that page, so a read past the
// blob's end faults at once instead of going unnoticed. Throws
// std::runtime_error when the pages cannot be had.
class PageEndBuffer
{
public:
    explicit PageEndBuffer(size_t capacity);
    ~PageEndBuffer();
    PageEndBuffer(const PageEndBuffer&) = delete;
    PageEndBuffer& operator=(const PageEndBuffer&) = delete;

    // Bytes that a placed blob may have.
    size_t capacity() const { return readable; }
    // Copies the blob (at most capacity() bytes) so that it ends at the
    // unreadable page; returns where it starts. Valid until the next place.
    char* place(const Blob& blob);

private:
    char* pages = nullptr;  // the mapping: readable pages, then one that is not
    size_t readable = 0;    // bytes of the readable pages
    size_t mapped = 0;      // bytes mapped
};

} // namespace TestHost
