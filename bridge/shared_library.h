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
//     TALVORIN_BIND(library, table.start, example_start);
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

// Binds `slot` to the library's function `symbol`, which the library's header
// must declare with the slot's type: the name looked up and the type called
// come from one token, so a slot can never hold another function than its own.
// The assignment inside sizeof is never run (nor is the symbol linked); it only
// compiles when the types agree, since no function pointer converts to another.
#define TALVORIN_BIND(library, slot, symbol)                                                                           \
    do {                                                                                                               \
        (void)sizeof((slot) = static_cast<decltype(&::symbol)>(nullptr));                                              \
        (library).bind(slot, #symbol);                                                                                 \
    } while (false)
