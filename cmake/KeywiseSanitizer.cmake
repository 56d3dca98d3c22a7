# keywise_apply_sanitizer(<target>): compiles and links the target, and everything that links it, with
# the sanitizers named in KEYWISE_SANITIZE (a list for -fsanitize=, e.g. "address,undefined").
set(KEYWISE_SANITIZE "" CACHE STRING "Build with the given sanitizers (address,undefined or thread)")

function(keywise_apply_sanitizer target)
    if(KEYWISE_SANITIZE)
        # UndefinedBehaviorSanitizer stops at its first finding, as the other two do, so that a
        # test that meets undefined behaviour fails instead of printing and passing.
        set(no_recover "")
        if(KEYWISE_SANITIZE MATCHES "undefined")
            set(no_recover -fno-sanitize-recover=undefined)
        endif()
        target_compile_options(${target} PUBLIC -fsanitize=${KEYWISE_SANITIZE} ${no_recover} -fno-omit-frame-pointer)
        target_link_options(${target} PUBLIC -fsanitize=${KEYWISE_SANITIZE})
    endif()
endfunction()
