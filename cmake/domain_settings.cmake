# The one reading of the build settings that name domains. Every area takes the
# web-site domains from here (through the generated header), so the live-feed
# fallback host, the content policy and the opener allow-list always agree.

# A DNS name of at least two labels (letters, digits, inner hyphens): anything
# else, the empty text above all, would widen an allow-list that matches
# subdomains to hosts nobody meant.
function(talvorin_check_domain setting value)
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  if(NOT value MATCHES "^${label}(\\.${label})+$")
    message(FATAL_ERROR "${setting}: \"${value}\" is not a domain name such as example.com")
  endif()
endfunction()

# TALVORIN_WEB_DOMAINS lists the domains separated by ";" (a CMake list) or
# ",", whichever is easier to pass on a command line; spaces around an entry
# are ignored and names are lower-cased. The first domain is the one the
# live-feed fallback host is built from ("www." + it).
function(talvorin_parse_web_domains out value)
  string(REPLACE "," ";" entries "${value}")
  set(domains "")
  foreach(entry IN LISTS entries)
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "")
      message(FATAL_ERROR "TALVORIN_WEB_DOMAINS: \"${value}\" has an empty entry")
    endif()
    talvorin_check_domain(TALVORIN_WEB_DOMAINS "${entry}")
    string(TOLOWER "${entry}" entry)
    list(APPEND domains "${entry}")
  endforeach()
  if(domains STREQUAL "")
    message(FATAL_ERROR "TALVORIN_WEB_DOMAINS names no domain")
  endif()
  set(${out} "${domains}" PARENT_SCOPE)
endfunction()

# Writes the C++ header both the bridge and the shell include.
function(talvorin_write_domain_header path web_domains)
  list(GET web_domains 0 first)
  list(LENGTH web_domains count)
  list(JOIN web_domains "\", \"" quoted)
  file(CONFIGURE OUTPUT "${path}" CONTENT "// Generated from the build settings at configure time.
#pragma once

#include <array>
#include <string_view>

namespace talvorin::build {

inline constexpr std::array<std::string_view, ${count}> kWebDomains { \"${quoted}\" };
inline constexpr char kWebHost[] = \"www.${first}\";

}
")
endfunction()
