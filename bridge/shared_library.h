#pragma once

#include "result.h"

#include <string>

namespace talvorin {

// A system library opened when first needed instead of linked into the
// executable. Every library the executable links is loaded and relocated
// before `main`, together with everything it links in turn; those the first
// window does not need (HTTP with its TLS, LDAP and SSH stacks, speech, the
// updater's archive and signature code) would each delay it. The library
// stays loaded for the life of the process: its code may run until the end.
//
// Binding collects the first failure, so a table of functions is filled in
// one go and checked once:
//
//     SharedLibrary library("libexample.so.1");
//     library.bind(table.start, "example_start");
//     if (auto bound = library.status(); !bound) …
class SharedLibrary {
public:
    // `soname` names the library's ABI (its major version), as the
    // package that ships it does.
    explicit SharedLibrary(char const* soname);

    template<typename Function> void bind(Function*& slot, char const* name)
    {
        slot = reinterpret_cast<Function*>(address_of(name));
    }

    // Ok when the library opened and every bound name was found; otherwise
    // the first failure ("cannot load: libexample.so.1: …").
    Status status() const;

private:
    void* address_of(char const* name);

    char const* m_soname;
    void* m_handle { nullptr };
    std::string m_failure;
};

}
