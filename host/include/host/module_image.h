// How a module file gets into the process: the host's one seam between the
// panel system and the operating system's loader.
//
// On Linux a native module is a shared object opened with dlopen, and a
// shipped .gau file goes through our own PE loader (the 32-bit build only);
// its resources reach the gauge through the platform stand-ins' resource
// table. On Windows every module is opened by the system's LoadLibrary, and
// the gauge's resource handle is the module handle the system gave. Each way
// lives in a file of its own (module_image_posix.cpp, module_image_windows.cpp);
// the host core sees only this.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32.h"

namespace host {

class ModuleImage {
public:
    virtual ~ModuleImage() = default;
    // The address of an exported datum or routine, or null.
    virtual void* symbol(const char* name) const = 0;
    // The handle the gauge is given as its resource_file_handle, through
    // which FindResourceA finds its bitmaps and sounds. Valid while the image
    // is loaded. `module_name` names it in the platform's messages.
    virtual HINSTANCE resource_handle(const std::string& module_name) = 0;
};

// Loads a module file (its path made canonical). Throws HostError whose
// message goes on from the file's name: " is not a gauge module ...", or
// ": the file is truncated".
std::unique_ptr<ModuleImage> load_module_image(const std::filesystem::path& canonical);

// True when this build runs 32-bit Windows module files (the shipped .gau
// files): the 32-bit Linux host through its own loader, the Windows host
// through the system's.
bool can_run_pe_modules();

// The extension of the module files this build flies by name: ".gau" where
// it runs them, ".so" for the native modules.
inline const char* module_file_extension() { return can_run_pe_modules() ? ".gau" : ".so"; }

}  // namespace host
