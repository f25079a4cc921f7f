# The release configuration: the build settings of the published Debian
# package. scripts/package configures with it (cmake -C packaging/release.cmake);
# the package_settings test checks it as configure-time checks would.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(TALVORIN_SERVICE_HOST "api.talvorin.example" CACHE STRING "")
set(TALVORIN_WEB_DOMAINS "talvorin.example;talvorin-cn.example" CACHE STRING "")
set(TALVORIN_UPDATE_BASE "http://api.talvorin.example/update/viewer-cn" CACHE STRING "")
# A package-owned installation is updated by the system's package manager,
# never by the app itself: it carries no updater key.
set(TALVORIN_UPDATER_PUBKEY "" CACHE STRING "")
set(TALVORIN_PACKAGE_KIND "deb" CACHE STRING "")
set(TALVORIN_UPDATER_OVERRIDES OFF CACHE BOOL "")
set(TALVORIN_LOOPBACK_FEED OFF CACHE BOOL "")
set(TALVORIN_DEV_SERVER OFF CACHE BOOL "")
set(TALVORIN_BUILD_TESTS OFF CACHE BOOL "")
set(TALVORIN_HARDENING ON CACHE BOOL "")
