# Checks of the build settings a package is made with (TALVORIN_PACKAGE_KIND
# set): a published build must name real hosts, must not carry the test and
# development switches, must carry the hardening flags, and a self-updating one
# must carry its updater key.
include(${CMAKE_CURRENT_LIST_DIR}/domain_settings.cmake)

# host or host:port, the host a domain name.
function(talvorin_check_host setting value)
  if(NOT value MATCHES "^([^:/]+)(:([0-9]+))?$")
    message(FATAL_ERROR "${setting}: \"${value}\" is not host or host:port")
  endif()
  set(port "${CMAKE_MATCH_3}")
  talvorin_check_domain(${setting} "${CMAKE_MATCH_1}")
  if(NOT port STREQUAL "" AND (port LESS 1 OR port GREATER 65535))
    message(FATAL_ERROR "${setting}: port ${port} is out of range")
  endif()
endfunction()

# Base64 of a minisign public-key file: a comment line and the key line of
# 56 Base64 characters, 152 characters in all.
function(talvorin_check_updater_key value)
  if(NOT value MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "TALVORIN_UPDATER_PUBKEY: not Base64 text (nor a key file that exists)")
  endif()
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 152)
    message(FATAL_ERROR "TALVORIN_UPDATER_PUBKEY: ${length} characters, a minisign public-key file in Base64 has 152")
  endif()
endfunction()

function(talvorin_check_package_settings kind service_host web_domains update_base updater_key overrides loopback dev_server
    hardening)
  if(NOT kind MATCHES "^(deb|tar)$")
    message(FATAL_ERROR "TALVORIN_PACKAGE_KIND: \"${kind}\" is neither deb (system package) nor tar (self-updating archive)")
  endif()
  foreach(switch overrides loopback dev_server)
    if(${switch})
      message(FATAL_ERROR "a package is built without the test and development switches "
        "(TALVORIN_UPDATER_OVERRIDES, TALVORIN_LOOPBACK_FEED, TALVORIN_DEV_SERVER)")
    endif()
  endforeach()
  if(NOT hardening)
    message(FATAL_ERROR "a package is built with the hardening flags (TALVORIN_HARDENING)")
  endif()
  talvorin_check_host(TALVORIN_SERVICE_HOST "${service_host}")
  talvorin_parse_web_domains(domains "${web_domains}")
  if(NOT update_base MATCHES "^https?://([^/]+)/.+$")
    message(FATAL_ERROR "TALVORIN_UPDATE_BASE: \"${update_base}\" is not an http(s) address with a path")
  endif()
  talvorin_check_host(TALVORIN_UPDATE_BASE "${CMAKE_MATCH_1}")
  if(EXISTS "${updater_key}")
    file(READ "${updater_key}" key_file)
    if(NOT key_file MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+=*\n?$")
      message(FATAL_ERROR "TALVORIN_UPDATER_PUBKEY: ${updater_key} is not a minisign public-key file")
    endif()
  elseif(NOT updater_key STREQUAL "")
    talvorin_check_updater_key("${updater_key}")
  elseif(kind STREQUAL "tar")
    message(FATAL_ERROR "TALVORIN_UPDATER_PUBKEY: a self-updating archive (tar) needs the updater's public key")
  endif()
endfunction()
