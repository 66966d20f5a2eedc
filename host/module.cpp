// Loading the filter module and looking up its entry points.
#include <dlfcn.h>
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

// Which file to load: an explicit path, $EMFFILTER_MODULE, the build tree's
// module when it is still there, the installed one.
std::string ChooseModulePath(const char *path) {
    if (path != nullptr) return path;
    if (const char *env = std::getenv("EMFFILTER_MODULE"); env != nullptr && *env != '\0')
        return env;
#ifdef EMF_BUILD_MODULE_PATH
    if (access(EMF_BUILD_MODULE_PATH, R_OK) == 0) return EMF_BUILD_MODULE_PATH;
#endif
#ifdef EMF_INSTALL_MODULE_PATH
    return EMF_INSTALL_MODULE_PATH;
#else
    return "libemffilter.so.0";
#endif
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
