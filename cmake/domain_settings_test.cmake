# Tests of domain_settings.cmake: cmake -P cmake/domain_settings_test.cmake
# Refusals end a configure run, so each refused case runs in a child cmake.

include(${CMAKE_CURRENT_LIST_DIR}/domain_settings.cmake)

if(DEFINED CHILD_PARSE)
  talvorin_parse_web_domains(domains "${CHILD_PARSE}")
  message(STATUS "parsed: ${domains}")
  return()
endif()
if(DEFINED CHILD_DOMAIN)
  talvorin_check_domain(TALVORIN_STRIPE_DOMAIN "${CHILD_DOMAIN}")
  return()
endif()

# Accepted lists: either separator, spaces, upper case.
foreach(case
    "talvorin.example|talvorin.example"
    "a.example;b.example|a.example;b.example"
    "a.example,b.example|a.example;b.example"
    " A.Example , b-cn.example |a.example;b-cn.example"
    "a.example;b.example,c.example|a.example;b.example;c.example")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} given)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${case}" ${after} -1 expected)
  talvorin_parse_web_domains(domains "${given}")
  if(NOT domains STREQUAL expected)
    message(SEND_ERROR "\"${given}\" parsed as \"${domains}\", expected \"${expected}\"")
  endif()
endforeach()

function(expect_refused variable value text)
  execute_process(COMMAND ${CMAKE_COMMAND} "-D${variable}=${value}" -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(code EQUAL 0)
    message(SEND_ERROR "${variable}=\"${value}\" was accepted: ${out}")
  elseif(NOT err MATCHES "${text}")
    message(SEND_ERROR "${variable}=\"${value}\" refused without \"${text}\": ${err}")
  endif()
endfunction()

foreach(bad "" ";" "a.example;" "a.example,,b.example" " , ")
  expect_refused(CHILD_PARSE "${bad}" "TALVORIN_WEB_DOMAINS")
endforeach()
expect_refused(CHILD_PARSE "a.example;*.b.example" "is not a domain name")
foreach(bad "" "com" ".stripe.com" "stripe.com." "stripe..com" "-x.com" "x-.com" "stripe.com/x" "a b.com")
  expect_refused(CHILD_DOMAIN "${bad}" "TALVORIN_STRIPE_DOMAIN: \"[^\"]*\" is not a domain name")
endforeach()

# The header carries the list and the fallback host derived from the first domain.
set(header ${CMAKE_CURRENT_BINARY_DIR}/domain_settings_test.h)
talvorin_write_domain_header(${header} "a.example;b.example")
file(READ ${header} text)
file(REMOVE ${header})
if(NOT text MATCHES "std::array<std::string_view, 2> kWebDomains { \"a.example\", \"b.example\" };")
  message(SEND_ERROR "header lacks the list: ${text}")
endif()
if(NOT text MATCHES "kWebHost\\[\\] = \"www.a.example\";")
  message(SEND_ERROR "header lacks the web host: ${text}")
endif()
