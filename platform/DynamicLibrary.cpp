#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace platform {
namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos;
}

bool IsAbsolutePath(const std::string& name) {
    return !name.empty() && name[0] == '/';
}

}  // namespace

std::string ExecutableFolder() {
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A full buffer may be a truncated path: better no folder than a wrong one.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
    const std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash);
}

DynamicLibrary::~DynamicLibrary() {
    Close();
}

bool DynamicLibrary::Open(const std::string& name, const std::string& installedFolder) {
    Close();
    if (IsAbsolutePath(name)) return TryLoad(name);
    if (!IsPlainName(name)) return false;
    const std::string folder = ExecutableFolder();
    if (!folder.empty()) {
        // A build tree keeps the library beside the program; an installed
        // program keeps it in a private folder off the system's search.
        if (TryLoad(folder + "/" + name)) return true;
        if (!installedFolder.empty() && !IsAbsolutePath(installedFolder)) {
            const std::filesystem::path path =
                std::filesystem::path(folder) / installedFolder / name;
            if (TryLoad(path.lexically_normal().string())) return true;
        }
    }
    // Without a slash the loader never looks in the working directory itself.
    return TryLoad(name);
}

bool DynamicLibrary::TryLoad(const std::string& loaderName) {
    // RTLD_NOW: a library with unresolved symbols fails here, not in mid-search.
    handle = dlopen(loaderName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    loadedAs = loaderName;
    return true;
}

void DynamicLibrary::Close() {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
    loadedAs.clear();
}

void* DynamicLibrary::Symbol(const char* symbolName) const {
    if (handle == nullptr || symbolName == nullptr) return nullptr;
    return dlsym(handle, symbolName);
}

}  // namespace platform
