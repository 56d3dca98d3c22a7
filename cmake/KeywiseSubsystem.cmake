# keywise_add_subsystem(<target> <folder> [LINKS <targets...>])
# One static library per folder; its link list states which rooms it may include from, so a
# wrong-way include fails to build. Sub-folders group a room's files by concern: they belong to the
# same target and are on its include path, so includes stay bare file names.
function(keywise_add_subsystem target folder)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
    add_library(${target} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/keywise_empty.cpp)
    set(include_folders "${folder}")
    foreach(source ${sources})
        get_filename_component(source_folder "${source}" DIRECTORY)
        list(APPEND include_folders "${source_folder}")
    endforeach()
    list(REMOVE_DUPLICATES include_folders)
    target_include_directories(${target} PUBLIC ${include_folders})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS} keywise_juce)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    keywise_apply_sanitizer(${target})
    keywise_use_precompiled_headers(${target})
endfunction()

# keywise_add_room(<target> LINKS <targets...>)
# A room split into concerns, each its own keywise_add_subsystem target with its own link list: the
# room's target holds no sources and stands for its concerns, so that the other rooms link the room
# as a whole and include its headers by bare file name.
function(keywise_add_room target)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
endfunction()
