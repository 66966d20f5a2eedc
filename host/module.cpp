// Loading the filter module and looking up its entry points.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>

#include "emfhost/host.h"

namespace emfhost {

void *Module::Symbol(const char *name) const {
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

Module::~Module() {
    if (handle != nullptr) dlclose(handle);
}

namespace {

template <typename T> bool Bind(const Module &m, T &slot, const char *name, std::string *error) {
    slot = reinterpret_cast<T>(m.Symbol(name));
    if (slot != nullptr) return true;
    if (error != nullptr) *error = std::string("the module does not export ") + name;
    return false;
}

// The folder of the file that holds this code, and whether that file is a
// shared library (libemfhost) rather than the executable itself.
bool OwnFolder(std::string *folder, bool *isLibrary) {
    Dl_info info;
    struct link_map *map = nullptr;
    if (dladdr1(reinterpret_cast<void *>(&OwnFolder), &info, reinterpret_cast<void **>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return false;
    std::string path;
    *isLibrary = map->l_name != nullptr && map->l_name[0] != '\0';
    if (*isLibrary) {
        path = map->l_name;
    } else { // the main program's entry has no name
        char buffer[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0 || size_t(n) >= sizeof buffer) return false;
        path.assign(buffer, size_t(n));
    }
    const size_t slash = path.find_last_of('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash);
    return true;
}

// Which file to load: an explicit path, $EMFFILTER_MODULE, else the module
// of the tree this code was installed (or built) in.  The build tree lays
// out bin/ and lib/ as the install does, so one path relative to this
// file's own place serves both, and no folder of the build machine is
// compiled in: beside libemfhost, or EMF_BIN_TO_LIB from the executable.
// The loader's search, which could find another copy, is the last resort
// only where this file's place cannot be told.
std::string ChooseModulePath(const char *path) {
    if (path != nullptr) return path;
    if (const char *env = std::getenv("EMFFILTER_MODULE"); env != nullptr && *env != '\0')
        return env;
    std::string folder;
    bool isLibrary = false;
    if (!OwnFolder(&folder, &isLibrary)) return EMF_MODULE_FILE;
    if (!isLibrary) folder += "/" EMF_BIN_TO_LIB;
    return folder + "/" EMF_MODULE_FILE;
}

} // namespace

std::unique_ptr<Module> Module::Load(const char *path, std::string *error) {
    const std::string file = ChooseModulePath(path);
    auto m = std::make_unique<Module>();
    m->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->handle == nullptr) {
        if (error != nullptr) {
            const char *why = dlerror();
            *error = "cannot load " + file + ": " + (why != nullptr ? why : "unknown error");
        }
        return nullptr;
    }
    const bool ok =
        Bind(*m, m->getRtns, "VwGetRtns", error) && Bind(*m, m->getInfo, "VwGetInfo", error) &&
        Bind(*m, m->allocProc, "VwAllocProc", error) &&
        Bind(*m, m->freeProc, "VwFreeProc", error) && Bind(*m, m->localUp, "VwLocalUp", error) &&
        Bind(*m, m->localDown, "VwLocalDown", error) && Bind(*m, m->setUser, "VwSetUser", error) &&
        Bind(*m, m->setSoRtn, "VwSetSoRtn", error) && Bind(*m, m->getData, "VwGetData", error) &&
        Bind(*m, m->setData, "VwSetData", error) &&
        Bind(*m, m->streamOpen, "VwStreamOpen", error) &&
        Bind(*m, m->streamSection, "VwStreamSection", error) &&
        Bind(*m, m->streamRead, "VwStreamRead", error) &&
        Bind(*m, m->streamClose, "VwStreamClose", error) &&
        Bind(*m, m->doSpecial, "VwDoSpecial", error) &&
        Bind(*m, m->specialClose, "EmfSpecialClose", error) &&
        Bind(*m, m->specialRead, "EmfSpecialRead", error) &&
        Bind(*m, m->specialSeek, "EmfSpecialSeek", error) &&
        Bind(*m, m->specialTell, "EmfSpecialTell", error) &&
        Bind(*m, m->specialGetInfo, "EmfSpecialGetInfo", error);
    if (!ok) {
        if (error != nullptr) *error += " (" + file + ")";
        return nullptr;
    }
    return m;
}

} // namespace emfhost
