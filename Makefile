# make run  - install what the build needs (as root, when missing), build, start the application
# make test - the house format checked, the same set-up and build, then the developer suite and the
#             self-test mode
# make asan - the same under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
# make tsan - the same under ThreadSanitizer (build-tsan/); both are too slow for CI

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
APP := $(BUILD_DIR)/KeywiseDJ_artefacts/$(BUILD_TYPE)/Standalone/Velqo Keywise DJ
SELFTEST_TIMEOUT ?= 1800
SANITIZER_TIMEOUT ?= 5400

# A finding ends the program with an error; the reports name source lines. The suppression files
# hold system libraries' known findings only (tools/sanitizers/). Fatal signals stay with the
# program's own crash handler, as in a normal build: its tests raise them on purpose.
SANITIZER_SIGNALS := handle_segv=0:handle_abort=0
SANITIZER_ENV := ASAN_OPTIONS=abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:$(SANITIZER_SIGNALS) \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/sanitizers/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tools/sanitizers/ubsan.supp \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:$(SANITIZER_SIGNALS):suppressions=$(CURDIR)/tools/sanitizers/tsan.supp

DEBIAN_PACKAGES := cmake g++ make pkg-config ccache git python3 xvfb xauth clang-format \
	juce-modules-source libgtest-dev libgmock-dev \
	libsqlite3-dev libtag1-dev libboost-dev libsoxr-dev libfftw3-dev \
	libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev \
	libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev libsecret-1-dev \
	libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libgl-dev \
	libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev \
	python3-pyqt5 python3-gi gir1.2-gtk-3.0 openbox \
	woff-tools fonts-material-design-icons-iconfont ffmpeg sox \
	fonts-dejavu-core fonts-noto-core fonts-noto-cjk libharfbuzz-bin libfribidi-dev libharfbuzz-dev

.PHONY: all deps configure build run format-check test asan tsan clean

all: build

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		if [ "$$(id -u)" = 0 ]; then \
			echo "Installing: $$missing"; \
			apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
		else \
			echo "Missing Debian packages (run as root to install them): $$missing"; exit 1; \
		fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	"$(APP)"

# Every C++ file of the tree against .clang-format; names the files that differ and how to mend them.
format-check: deps
	@bash tools/check-format

test: format-check build
	@mkdir -p out
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS) --timeout 900
	@bash tools/capture-scenarios "$(APP)" out/scenarios library library.wide config config.setup key-guide key-guide.advanced key-guide.tracks-major-minor key-guide.tracks-advanced-fifths library.columns.reset library.loading library.finder-tags library.storage-unavailable library.search library.scripts library.playback-gain-cue update software-update about gems \
		mix.tracklist mix.loading mix.columns.reset settings settings.allowed-keys settings.bpm-limits mix-browser transition-presets transition-rule-builder \
		settings-presets.applied settings-presets.default mix.share mix.share.parallel-intervals mix.share.steady-harmony mix.mix-map mix.gem-finder \
		mix.playlist mix.bpm-limits mix.bpm-effective mix.bpm-keylock \
		library.minimum-size library.scale-150 mix.tracklist.scale-150 mix.share.scale-150
	@bash tools/capture-video "$(APP)" out/video
	@bash tools/run-selftest "$(APP)" out/selftest.xml $(SELFTEST_TIMEOUT)

asan tsan: deps
	@cmake --preset $@ > /dev/null
	@cmake --build --preset $@ -j$(JOBS)
	@mkdir -p out/$@
	$(SANITIZER_ENV) ctest --test-dir build-$@ --output-on-failure -j$(JOBS) --timeout $(SANITIZER_TIMEOUT)
	@$(SANITIZER_ENV) bash tools/run-selftest "build-$@/KeywiseDJ_artefacts/RelWithDebInfo/Standalone/Velqo Keywise DJ" \
		out/$@/selftest.xml $(SANITIZER_TIMEOUT)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan out
