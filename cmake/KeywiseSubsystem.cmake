# keywise_add_subsystem(<target> <folder> [LINKS <targets...>])
# One static library per folder; its link list states which rooms it may include from, so a
# wrong-way include fails to build.
function(keywise_add_subsystem target folder)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
    add_library(${target} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/keywise_empty.cpp)
    target_include_directories(${target} PUBLIC "${folder}")
    target_link_libraries(${target} PUBLIC ${ARG_LINKS} keywise_juce)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    keywise_apply_sanitizer(${target})
endfunction()

function(keywise_apply_sanitizer target)
    if(KEYWISE_SANITIZE)
        target_compile_options(${target} PUBLIC -fsanitize=${KEYWISE_SANITIZE} -fno-omit-frame-pointer)
        target_link_options(${target} PUBLIC -fsanitize=${KEYWISE_SANITIZE})
    endif()
endfunction()
