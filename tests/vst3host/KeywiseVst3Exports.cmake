# Fails when the plug-in library exports anything of JUCE or of the product besides the VST3 entry
# points: a host that puts two plug-ins in one symbol space could otherwise bind one's calls to the
# other's copy. Run as: cmake -DLIBRARY=<.so> -DNM=<nm> -P KeywiseVst3Exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${LIBRARY}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not list the symbols of ${LIBRARY}")
endif()
foreach(entry GetPluginFactory ModuleEntry ModuleExit)
    if(NOT symbols MATCHES "(^|\n)${entry} T ")
        message(FATAL_ERROR "${entry} is not exported")
    endif()
endforeach()
string(REGEX MATCHALL "(^|\n)[^ \n]*[0-9](juce|Keywise|Plugin[A-Z])[^ \n]* [TDBVW]" leaked "${symbols}")
list(LENGTH leaked count)
if(count GREATER 0)
    list(SUBLIST leaked 0 5 first)
    message(FATAL_ERROR "${count} symbols of JUCE or the product are exported, such as ${first}")
endif()
message(STATUS "only the VST3 entry points are exported")
