# The data files every deliverable carries, compiled in with JUCE's binary-data generator: one byte
# array per file in namespace BinaryData, and BinaryData::getNamedResource to reach them by name.
# Every file is committed under framework/resources (tools/fetch-fonts.sh, make-key-character-reference.py
# and make-about-picture.py made them), so the build needs no network.
# Included from framework/CMakeLists.txt after keywise_framework exists.

set(KEYWISE_RESOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../framework/resources")

# The look-and-feel's label and text fonts are the same file under two resource names; the second
# name is a copy made at configure time, since the generator names each resource after its file.
set(KEYWISE_TEXT_FONT "${CMAKE_CURRENT_BINARY_DIR}/keywise_resources/IBMPlexMonoSemiBoldText.ttf")
configure_file("${KEYWISE_RESOURCE_DIR}/fonts/IBMPlexMono-SemiBold.ttf" "${KEYWISE_TEXT_FONT}" COPYONLY)

set(KEYWISE_RESOURCE_FILES
    "${KEYWISE_RESOURCE_DIR}/splValues.json"
    "${KEYWISE_RESOURCE_DIR}/affectiveKeys.json"
    "${KEYWISE_RESOURCE_DIR}/fonts/Audiowide-Regular.ttf"
    "${KEYWISE_RESOURCE_DIR}/fonts/MaterialIcons-Regular.ttf"
    "${KEYWISE_RESOURCE_DIR}/fonts/IBMPlexMono-SemiBold.ttf"
    "${KEYWISE_TEXT_FONT}"
    "${KEYWISE_RESOURCE_DIR}/fonts/DejaVuSans-Bold-Symbols.ttf"
    "${KEYWISE_RESOURCE_DIR}/keywisePicture.png")

juce_add_binary_data(keywise_resources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${KEYWISE_RESOURCE_FILES})

# JUCE's rule regenerates only when the file list changes; an edited resource must regenerate too.
add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_keywise_resources/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${KEYWISE_RESOURCE_FILES})

target_link_libraries(keywise_framework PUBLIC keywise_resources)
