# keywise_use_precompiled_headers(<target> [PROGRAM | TEST])
# JUCE's module headers are most of every translation unit's compile time: parsed once into a
# precompiled header, they are then only loaded. The header is built for the libraries
# (position-independent code) and for programs (position-independent executables), because GCC
# refuses a precompiled header built with the other setting; the test programs' one holds
# GoogleTest's header too, and is built with its definitions, without which GCC refuses it.
# -DKEYWISE_PRECOMPILED_HEADERS=OFF compiles every file with its own includes only, which is how to
# check that a file includes everything it uses.
option(KEYWISE_PRECOMPILED_HEADERS "Compile JUCE's and the standard library's headers once" ON)

set(KEYWISE_PRECOMPILED_LIBRARY_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <limits> <map> <memory> <mutex> <optional> <random> <set> <string> <thread> <vector>
    <juce_audio_utils/juce_audio_utils.h>
    <juce_cryptography/juce_cryptography.h>)
set(KEYWISE_PRECOMPILED_TEST_HEADERS ${KEYWISE_PRECOMPILED_LIBRARY_HEADERS} <gtest/gtest.h>)

if(KEYWISE_PRECOMPILED_HEADERS)
    add_library(keywise_precompiled_library OBJECT ${CMAKE_SOURCE_DIR}/cmake/keywise_empty.cpp)
    target_link_libraries(keywise_precompiled_library PRIVATE keywise_juce)
    target_precompile_headers(keywise_precompiled_library PRIVATE ${KEYWISE_PRECOMPILED_LIBRARY_HEADERS})
    keywise_apply_sanitizer(keywise_precompiled_library)

    # An object library compiles with -fPIC; the programs' headers take the executables' -fPIE.
    foreach(kind program test)
        add_library(keywise_precompiled_${kind} OBJECT ${CMAKE_SOURCE_DIR}/cmake/keywise_empty.cpp)
        set_target_properties(keywise_precompiled_${kind} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(keywise_precompiled_${kind} PRIVATE -fPIE)
        target_link_libraries(keywise_precompiled_${kind} PRIVATE keywise_juce)
        keywise_apply_sanitizer(keywise_precompiled_${kind})
    endforeach()
    target_precompile_headers(keywise_precompiled_program PRIVATE ${KEYWISE_PRECOMPILED_LIBRARY_HEADERS})
    target_link_libraries(keywise_precompiled_test PRIVATE GTest::gtest)
    target_precompile_headers(keywise_precompiled_test PRIVATE ${KEYWISE_PRECOMPILED_TEST_HEADERS})
endif()

function(keywise_use_precompiled_headers target)
    cmake_parse_arguments(ARG "PROGRAM;TEST" "" "" ${ARGN})
    if(NOT KEYWISE_PRECOMPILED_HEADERS)
        return()
    endif()
    if(ARG_TEST)
        target_precompile_headers(${target} REUSE_FROM keywise_precompiled_test)
    elseif(ARG_PROGRAM)
        target_precompile_headers(${target} REUSE_FROM keywise_precompiled_program)
    else()
        target_precompile_headers(${target} REUSE_FROM keywise_precompiled_library)
    endif()
endfunction()
