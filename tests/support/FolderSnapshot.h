#pragma once
// Everything a folder holds, to show that a program left it as it was: each
// entry under it by relative path, with its type, permission bits, size and
// a hash of its bytes.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace cx::test {

using tFolderSnapshot = std::map<std::string, std::string>;

// An empty map when the folder does not exist; a folder that exists but is
// empty holds its own entry "." so the two differ.
inline tFolderSnapshot FolderSnapshot(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    tFolderSnapshot snapshot;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return snapshot;
    auto describe = [](const fs::path& path) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return std::string("?");
        std::string text = std::to_string(info.st_mode & 07777) + " ";
        if (S_ISDIR(info.st_mode)) return text + "folder";
        if (S_ISLNK(info.st_mode)) return text + "link " + fs::read_symlink(path).string();
        // Size and hash stand for the bytes: a difference in a program copy
        // would otherwise print megabytes.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        return text + std::to_string(bytes.size()) + " bytes, hash " +
               std::to_string(std::hash<std::string>{}(bytes));
    };
    snapshot["."] = describe(folder);
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        snapshot[fs::relative(it->path(), folder).string()] = describe(it->path());
    }
    return snapshot;
}

}  // namespace cx::test
