#pragma once
#include <string>

namespace platform {

// A shared library loaded at run time. A plain file name is looked for beside
// the running executable first (by absolute path), then in the installed
// folder given relative to the executable's own folder, and then through the
// system's library search; an absolute path is taken as it stands. A relative
// path is refused: it would resolve against the working directory, which
// anyone who can start the program there controls.
class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Closes any library held, then loads `name`; false when it cannot.
    // `installedFolder` (e.g. "../lib/<program>") is relative to the
    // executable's folder; empty for none.
    bool Open(const std::string& name, const std::string& installedFolder = "");
    void Close();
    bool IsOpen() const { return handle != nullptr; }

    // The address of an exported symbol, or nullptr (also when not open).
    void* Symbol(const char* symbolName) const;

    // What was handed to the loader: an absolute path for a library found
    // beside the executable, in the installed folder or given by path, the
    // plain name for one found by the system's search; "" when not open.
    const std::string& LoadedAs() const { return loadedAs; }

  private:
    bool TryLoad(const std::string& loaderName);

    void* handle = nullptr;
    std::string loadedAs;
};

// The folder of the running executable without a trailing slash, or "" when
// it cannot be told.
std::string ExecutableFolder();

}  // namespace platform
