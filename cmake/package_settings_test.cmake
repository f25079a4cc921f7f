# Tests of package_settings.cmake and of the release configuration itself:
#   cmake -P cmake/package_settings_test.cmake
# Refusals end a configure run, so each case runs in a child cmake.

include(${CMAKE_CURRENT_LIST_DIR}/package_settings.cmake)
set(good_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEyMzQ1Njc4OUFCQ0RFRgpSV1FCQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBCg==")

if(DEFINED CHILD)
  # CHILD: the settings file to check; CASE_* override single settings.
  include(${CHILD})
  foreach(name KIND SERVICE_HOST WEB_DOMAINS UPDATE_BASE UPDATER_PUBKEY UPDATER_OVERRIDES LOOPBACK_FEED HARDENING)
    if(DEFINED CASE_${name})
      set(TALVORIN_${name} "${CASE_${name}}")
    endif()
  endforeach()
  if(DEFINED CASE_KIND)
    set(TALVORIN_PACKAGE_KIND "${CASE_KIND}")
  endif()
  talvorin_check_package_settings("${TALVORIN_PACKAGE_KIND}" "${TALVORIN_SERVICE_HOST}" "${TALVORIN_WEB_DOMAINS}"
    "${TALVORIN_UPDATE_BASE}" "${TALVORIN_UPDATER_PUBKEY}" "${TALVORIN_UPDATER_OVERRIDES}" "${TALVORIN_LOOPBACK_FEED}"
    "${TALVORIN_DEV_SERVER}" "${TALVORIN_HARDENING}")
  message(STATUS "accepted")
  return()
endif()

set(release ${CMAKE_CURRENT_LIST_DIR}/../packaging/release.cmake)

function(check expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCHILD=${release} ${ARGN} -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "accepted")
    if(NOT code EQUAL 0)
      message(SEND_ERROR "refused (${ARGN}): ${err}")
    endif()
  elseif(code EQUAL 0)
    message(SEND_ERROR "accepted, expected \"${expect}\" (${ARGN})")
  elseif(NOT err MATCHES "${expect}")
    message(SEND_ERROR "refused (${ARGN}) without \"${expect}\": ${err}")
  endif()
endfunction()

# The release configuration as it is, and with the settings a packager may change.
check(accepted)
check(accepted -DCASE_SERVICE_HOST=api.talvorin.example:8080)
check(accepted -DCASE_KIND=tar "-DCASE_UPDATER_PUBKEY=${good_key}")
check(accepted "-DCASE_UPDATE_BASE=https://updates.talvorin.example/update/viewer-cn")

check("neither deb" -DCASE_KIND=rpm)
check("neither deb" -DCASE_KIND=)
check("without the test and development switches" -DCASE_UPDATER_OVERRIDES=ON)
check("without the test and development switches" -DCASE_LOOPBACK_FEED=ON)
check("with the hardening flags" -DCASE_HARDENING=OFF)
check("TALVORIN_SERVICE_HOST: .* is not" -DCASE_SERVICE_HOST=)
check("TALVORIN_SERVICE_HOST: .* is not" "-DCASE_SERVICE_HOST=http://api.talvorin.example")
check("port 70000 is out of range" -DCASE_SERVICE_HOST=api.talvorin.example:70000)
check("TALVORIN_WEB_DOMAINS" "-DCASE_WEB_DOMAINS=talvorin.example,,x.example")
check("TALVORIN_UPDATE_BASE: .* is not an http" -DCASE_UPDATE_BASE=ftp://api.talvorin.example/update)
check("TALVORIN_UPDATE_BASE: .* is not an http" -DCASE_UPDATE_BASE=http://api.talvorin.example)
check("a self-updating archive" -DCASE_KIND=tar)
check("152" -DCASE_KIND=tar -DCASE_UPDATER_PUBKEY=c2hvcnQ=)
check("not Base64" "-DCASE_UPDATER_PUBKEY=not base64!")
