#include "facewalk/PluginLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace facewalk {
namespace {

// The library at `path`, or null (an empty path would name the program itself).
void* load(const std::string& path)
{
    return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class Function>
void bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
}

} // namespace

PluginFunctions BindPluginLibrary(const std::string& path)
{
    void* library = load(path);
    if (!library) {
        const char* reason = path.empty() ? "empty path" : dlerror();
        throw std::runtime_error("can't load the plug-in library \"" + path +
                                 "\": " + (reason ? reason : ""));
    }
    PluginFunctions f;
    bind(library, "AddMaterial", f.AddMaterial);
    bind(library, "MaxAddTriangle", f.MaxAddTriangle);
    bind(library, "MaxAddTriangles", f.MaxAddTriangles);
    bind(library, "OrvaBeginNode", f.OrvaBeginNode);
    bind(library, "OrvaBeginNodeHint", f.OrvaBeginNodeHint);
    bind(library, "OrvaEndNode", f.OrvaEndNode);
    bind(library, "OrvaDuplicateNode", f.OrvaDuplicateNode);
    bind(library, "OrvaDeleteNode", f.OrvaDeleteNode);
    bind(library, "SetGenMatInstances", f.SetGenMatInstances);
    const std::pair<const char*, bool> needed[] = {
        {"SetGenMatInstances", f.SetGenMatInstances},
        {"OrvaBeginNode", f.OrvaBeginNode},
        {"OrvaEndNode", f.OrvaEndNode},
        {"OrvaDuplicateNode", f.OrvaDuplicateNode},
        {"OrvaDeleteNode", f.OrvaDeleteNode},
        {"MaxAddTriangles", f.MaxAddTriangles},
        {"AddMaterial", f.AddMaterial},
    };
    for (const auto& [name, bound] : needed)
        if (!bound)
            throw std::runtime_error("the plug-in library \"" + path + "\" lacks " + name);
    return f;
}

ProgressFunction BindProgressLibrary(const std::string& path)
{
    ProgressFunction progress = nullptr;
    if (void* library = load(path))
        bind(library, "updateProgress", progress);
    return progress;
}

} // namespace facewalk
