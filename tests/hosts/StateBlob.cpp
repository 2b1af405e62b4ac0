#include "StateBlob.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TestHost
{

Blob readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return Blob(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Blob& blob)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(blob.data(), static_cast<std::streamsize>(blob.size()));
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
    if (!current.empty())
        strings.push_back(current);
    return strings;
}

std::optional<std::string> blobValue(const Blob& blob, const std::string& key)
{
    const std::vector<std::string> strings = blobStrings(blob);
    for (size_t i = 0; i + 1 < strings.size(); ++i)
        if (strings[i] == key)
            return strings[i + 1];
    return std::nullopt;
}

} // namespace TestHost
