# The two commands of the README, and the builds CI and developers use.
BUILD    ?= build
SAN_BUILD ?= build-sanitize
CMAKE_FLAGS ?=

# Debian packages the program needs to build, and those the tests add.
BUILD_PACKAGES = cmake ninja-build g++ make
TEST_PACKAGES  = clang clang-format pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
                 libvterm-dev tmux socat picocom telnet dosbox g++-multilib \
                 faketime python3 strace nano qemu-system-x86 bochs bochs-term bochsbios vgabios \
                 lintian man-db groff-base dpkg-dev systemd openbsd-inetd
# The DOS build: the compiler's 16-bit mode with its freestanding headers.
DOS_PACKAGES   = g++-multilib

.PHONY: all check run bench bench-scale sanitize deps build-deps clean dos install deb

all: $(BUILD)/build.ninja
	cmake --build $(BUILD)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

# Installs what is missing, builds, and runs every test.
check: deps
	cmake -S . -B $(BUILD) -G Ninja -DORNAVEL_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

# Builds the editor and starts it on the bundled sample node, local console.
run: build-deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target ornavel
	cd examples/node && ORNAVEL_DRIVE_C=. $(CURDIR)/$(BUILD)/ornavel

# The same tests under the address and undefined-behaviour sanitizers.
sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DORNAVEL_TESTS=ON -DORNAVEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD)
	cd $(SAN_BUILD) && ctest --output-on-failure -j$$(nproc)

# ORNAVEL.EXE, the MS-DOS program (386 or later), in $(DOS_BUILD)/.
DOS_BUILD ?= build-dos
dos: build-deps
	@$(MAKE) --no-print-directory install-missing PACKAGES="$(DOS_PACKAGES)"
	cmake -S platform/dos -B $(DOS_BUILD) -G Ninja
	cmake --build $(DOS_BUILD) --target ORNAVEL

# The program and its manual page under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
install: build-deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target ornavel
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# ornavel_VERSION_ARCH.deb in $(DEB_BUILD)/, built with Debian's flags.
DEB_BUILD ?= build-deb
deb: build-deps
	@$(MAKE) --no-print-directory install-missing PACKAGES="dpkg-dev"
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORNAVEL_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_BUILD) --target ornavel
	tools/make-deb $(DEB_BUILD) $(DEB_BUILD)

# Prints every benchmark's figures and keeps them in bench/RESULTS.md.
bench: $(BUILD)/build.ninja
	cmake --build $(BUILD)
	tools/run-bench $(BUILD) | tee $(BUILD)/bench-table.txt
	tools/write-bench-results $(BUILD)/bench-table.txt bench/RESULTS.md $(BUILD)

# The same, with the many-doors benchmark at full length (10 to 250 doors,
# a minute idle and a minute typing each) and the program as it was at
# SCALE_BEFORE measured beside this build (empty: this build alone). The
# row "scale: the whole run" in bench/RESULTS.md says how long it took.
SCALE_BEFORE ?= 90bf563
bench-scale: $(BUILD)/build.ninja
	$(if $(SCALE_BEFORE),tools/build-revision $(SCALE_BEFORE) $(BUILD)/revision-$(SCALE_BEFORE))
	ORNAVEL_SCALE_NODES="10 50 100 250" ORNAVEL_SCALE_IDLE=60 ORNAVEL_SCALE_TYPING=60 \
	ORNAVEL_SCALE_BEFORE="$(if $(SCALE_BEFORE),$(CURDIR)/$(BUILD)/revision-$(SCALE_BEFORE)/ornavel)" \
	ORNAVEL_SCALE_BEFORE_LABEL="before ($(SCALE_BEFORE))" \
	$(MAKE) --no-print-directory bench

deps: build-deps
	@$(MAKE) --no-print-directory install-missing PACKAGES="$(TEST_PACKAGES)"

build-deps:
	@$(MAKE) --no-print-directory install-missing PACKAGES="$(BUILD_PACKAGES)"

install-missing:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing: $$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
