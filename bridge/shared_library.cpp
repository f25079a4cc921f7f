#include "shared_library.h"

#include <dlfcn.h>

namespace talvorin {

SharedLibrary::SharedLibrary(char const* soname)
    : m_soname(soname)
{
    // Bound at once, while still off the caller's critical path, and kept to
    // itself: nothing else in the process resolves symbols against it.
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_failure = dlerror();
}

void* SharedLibrary::address_of(char const* name)
{
    if (!m_handle)
        return nullptr;
    void* address = dlsym(m_handle, name);
    if (!address && m_failure.empty())
        m_failure = std::string(m_soname) + ": " + name + " is missing";
    return address;
}

Status SharedLibrary::status() const
{
    if (m_failure.empty())
        return ok_status();
    return make_error("cannot load", m_failure);
}

}
