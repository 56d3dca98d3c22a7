# JUCE is compiled once, here. Every subsystem library takes its headers and configuration from this
# target; the plug-in wrappers add only their own wrapper sources on top.
set(KEYWISE_PRODUCT_NAME "Velqo Keywise DJ")
set(KEYWISE_VERSION "1.3.4")

juce_add_plugin(KeywiseDJ
    PRODUCT_NAME "${KEYWISE_PRODUCT_NAME}"
    VERSION ${KEYWISE_VERSION}
    COMPANY_NAME "Velqo Software"
    BUNDLE_ID "com.VelqoSoftware.VelqoKeywiseDJ"
    PLUGIN_MANUFACTURER_CODE VLQX
    PLUGIN_CODE vlqK
    FORMATS VST3 Standalone
    VST3_CATEGORIES Fx Analyzer
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Configuration that every translation unit including JUCE must agree on.
set(KEYWISE_JUCE_CONFIG
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    # JACK beside ALSA. libjack is opened at run time, so a machine without it (or without a
    # running JACK server) simply offers no JACK devices.
    JUCE_JACK=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT=1
    JUCE_VST3_CAN_REPLACE_VST2=0)

# The modules are compiled as the plug-in's shared code would be: for both deliverables at once.
set(KEYWISE_JUCE_PLUGIN_DEFINITIONS
    JucePlugin_Build_Standalone=1
    JucePlugin_Build_VST3=1
    JucePlugin_Build_VST=0
    JucePlugin_Build_AU=0
    JucePlugin_Build_AUv3=0
    JucePlugin_Build_AAX=0
    JucePlugin_Build_Unity=0
    JucePlugin_Build_LV2=0
    JucePlugin_Enable_IAA=0
    JucePlugin_Enable_ARA=0
    JucePlugin_Name="${KEYWISE_PRODUCT_NAME}")

add_library(keywise_juce STATIC)
target_link_libraries(keywise_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::KW_SYSTEM
        Threads::Threads
        ${CMAKE_DL_LIBS})
target_compile_definitions(keywise_juce
    PUBLIC ${KEYWISE_JUCE_CONFIG} ${KEYWISE_JUCE_PLUGIN_DEFINITIONS}
    PRIVATE JUCE_STANDALONE_APPLICATION=1
    INTERFACE $<FILTER:$<TARGET_PROPERTY:keywise_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION>)
target_include_directories(keywise_juce
    INTERFACE $<TARGET_PROPERTY:keywise_juce,INCLUDE_DIRECTORIES>)
target_include_directories(keywise_juce SYSTEM PUBLIC ${Boost_INCLUDE_DIRS} ${KW_RUNTIME_LOADED_INCLUDE_DIRS})
# JUCE's own threads, locks and buffers are instrumented too: ThreadSanitizer cannot see the ordering
# that uninstrumented code provides, and AddressSanitizer checks only the accesses it compiled.
keywise_apply_sanitizer(keywise_juce)
# The plug-in's shared code and both deliverables: the VST3 module is linked with --no-undefined, so
# it needs the sanitizer's runtime named on its own link line, not only in the host that loads it.
keywise_apply_sanitizer(KeywiseDJ)
# Three findings inside JUCE are harmless and may be suppressed (tools/sanitizers/ubsan.supp), so their
# checks are made recoverable in those modules alone: the FLAC reader shifts negative samples left
# (arithmetic in C++20 and GCC), MemoryBlock copies zero bytes from a null pointer, and the GIF
# decoder's first block reads two bytes before its buffer that it then skips. Everything else still
# stops the run.
if(KEYWISE_SANITIZE MATCHES "undefined")
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
        PROPERTIES COMPILE_OPTIONS -fsanitize-recover=shift-base)
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
        PROPERTIES COMPILE_OPTIONS -fsanitize-recover=nonnull-attribute)
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp
        PROPERTIES COMPILE_OPTIONS -fsanitize-recover=bounds)
endif()

target_compile_definitions(KeywiseDJ PUBLIC ${KEYWISE_JUCE_CONFIG})
