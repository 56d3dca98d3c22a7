# Every third-party library comes from Debian's packages; nothing is downloaded at build time.
pkg_check_modules(KW_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib libcurl alsa freetype2 fontconfig gl
    sqlite3 taglib fftw3 soxr libavformat libavcodec libswresample libavutil)
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
