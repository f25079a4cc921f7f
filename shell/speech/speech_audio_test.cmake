# Synthesises the goal's text into WAV (speech_tests) and has sox check that
# the file holds audible speech, not silence.
#   cmake -DSPEECH_TESTS=... -DWAV=... -P speech_audio_test.cmake
file(REMOVE "${WAV}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TALVORIN_SPEECH_WAV=${WAV}
    ${SPEECH_TESTS} --gtest_filter=Speech.SynthesisesTheGoalTextInMandarin
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0 OR NOT EXISTS "${WAV}")
  message(FATAL_ERROR "synthesis failed: ${out}")
endif()
find_program(SOX sox REQUIRED)
execute_process(COMMAND ${SOX} ${WAV} -n stat RESULT_VARIABLE code ERROR_VARIABLE stat OUTPUT_QUIET)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "sox could not read ${WAV}: ${stat}")
endif()
string(REGEX MATCH "Length \\(seconds\\): +([0-9.]+)" _ "${stat}")
set(length "${CMAKE_MATCH_1}")
string(REGEX MATCH "RMS +amplitude: +([0-9.]+)" _ "${stat}")
set(rms "${CMAKE_MATCH_1}")
if(length STREQUAL "" OR rms STREQUAL "")
  message(FATAL_ERROR "unexpected sox output: ${stat}")
endif()
# cmake compares decimals as numbers: at least a second, RMS well above the
# noise floor of silence (0.000).
if(length LESS 1.0 OR rms LESS 0.01)
  message(FATAL_ERROR "the speech file is silent or too short: ${length} s, RMS ${rms}")
endif()
message(STATUS "goal speech: ${length} s, RMS amplitude ${rms}")
