# Every third-party library comes from Debian's packages; nothing is downloaded at build time.
pkg_check_modules(KW_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib alsa freetype2 fontconfig gl
    sqlite3 taglib fftw3 soxr)
# Loaded at run time on first use (FFmpeg by the audio formats and the capture video, libcurl by
# JUCE's web streams), so only their headers take part in the build: linked, they and their
# dependencies would be over a hundred shared libraries loaded at every start of the program, most
# of a command-line call's time.
pkg_check_modules(KW_RUNTIME_LOADED REQUIRED libavformat libavcodec libswresample libswscale libavutil libcurl)
# The Secret Service client that keeps the Mix publishing credential protected for the user.
pkg_check_modules(KW_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
# A drag's selection owner has a connection to the X server of its own; tests and benchmarks that
# start the application ask the X server about its windows.
pkg_check_modules(KW_X11 REQUIRED IMPORTED_TARGET x11)
# Tests that drag out of a window move the pointer as a user would.
pkg_check_modules(KW_XTST REQUIRED IMPORTED_TARGET xtst)
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
# The bidirectional algorithm and the shaper that lay out text read right to left or drawn from
# joined glyphs. Only the text layout's sources include them, so they alone see their headers.
pkg_check_modules(KW_TEXT REQUIRED fribidi harfbuzz)
