# The usual Debian hardening of a published build (dpkg-buildflags with
# hardening=+all): a stack protector, fortified libc calls, relocations made
# read-only and bound at start-up, and a position-independent executable.
# Included before the areas, so every target gets it.
option(TALVORIN_HARDENING "build with the Debian hardening flags (the release configuration turns it on)" OFF)
if(NOT TALVORIN_HARDENING)
  return()
endif()
if(TALVORIN_FUZZ OR TALVORIN_SANITIZE)
  message(FATAL_ERROR "TALVORIN_HARDENING is for published builds, not for sanitizer or fuzzing builds")
endif()

add_compile_options(-fstack-protector-strong -Wformat -Wformat-security)

# Fortified calls need the optimiser's object sizes: only an optimised
# configuration gets them (at -O0 the compiler warns, and the build fails).
# Level 3 checks sizes known only at run time too (GCC 12, Clang 16); an older
# compiler gets level 2. -U first: some toolchains predefine a level.
set(fortify_level 2)
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16))
  set(fortify_level 3)
endif()
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")

add_link_options("LINKER:-z,relro" "LINKER:-z,now")

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
