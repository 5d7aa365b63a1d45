# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build and the tests need; qttranslations5-l10n holds Qt's
# French texts (qtbase_fr.qm), which the Windows build carries too; the
# updater's scaling test runs it on a virtual X display (xvfb, xauth).
PACKAGES = cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools libhidapi-dev libudev-dev umockdev libumockdev-dev libx11-dev \
  qttranslations5-l10n libminizip-dev xauth $(A11Y_PACKAGES)
# The window's accessibility test: a virtual display with a window manager,
# a D-Bus session, the accessibility bus and Debian's AT-SPI client for Python.
A11Y_PACKAGES = xvfb x11-utils matchbox-window-manager dbus-daemon at-spi2-core python3-pyatspi
WINDOWS_PACKAGES = g++-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev qttranslations5-l10n

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test test-orca soak demo bench fuzz fuzz-merge package windows check-windows test-windows package-windows clean

all: build

# Installs only what is missing, so a prepared machine never touches apt.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'soak|wine|orca'

# The window with a real screen reader: Orca, speaking through
# speech-dispatcher into files (no sound), on a display of its own.
ORCA_PACKAGES = orca speech-dispatcher python3-speechd

test-orca: build
	$(call install_missing,$(ORCA_PACKAGES))
	cd $(BUILD) && ctest --output-on-failure -L orca

# A thousand cycles of plugging, updating and unplugging in one process (about
# half a minute): nothing may pile up. CI runs it after `make test`.
soak: build
	cd $(BUILD) && ctest -V -L soak

# The updater against a simulated Kest I running firmware 1.3, with its flash
# kept between runs. With a display the user plays; without one, the tour does.
# Either way the debug lines go into the run's log, not on the terminal (unless
# QT_LOGGING_RULES says otherwise); without a session's XDG_RUNTIME_DIR (su,
# ssh), the window gets a runtime folder of its own rather than Qt's warning.
DEMO_ENV = VELANDRIX_SIMULATOR=app-1.3,usb=fs VELANDRIX_SIM_STATE=$(BUILD)/demo/kest1.state VELANDRIX_LOG_DIR=$(BUILD)/demo/logs
DEMO_WINDOW_ENV = QT_LOGGING_RULES="$${QT_LOGGING_RULES:-default.debug=false}" \
  XDG_RUNTIME_DIR="$${XDG_RUNTIME_DIR:-$(abspath $(BUILD))/demo/runtime}"

demo: build
	mkdir -p $(BUILD)/demo
	@if [ -z "$$CI" ] && [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  [ -n "$$XDG_RUNTIME_DIR" ] || mkdir -p -m 700 $(BUILD)/demo/runtime; \
	  echo "$(DEMO_ENV) $(BUILD)/velandrix-updater"; \
	  $(DEMO_ENV) $(DEMO_WINDOW_ENV) $(BUILD)/velandrix-updater; \
	else \
	  echo "$(DEMO_ENV) QT_QPA_PLATFORM=offscreen $(BUILD)/velandrix-demo-tour $(BUILD)/demo"; \
	  $(DEMO_ENV) QT_QPA_PLATFORM=offscreen $(BUILD)/velandrix-demo-tour $(BUILD)/demo; \
	fi

# The update against the simulated device's full-speed floor, and the host's
# own cost per exchange; not tests, just the numbers.
bench: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target run_benchmarks

# Coverage-guided fuzzing of every input from outside the program (tests/fuzz):
# libFuzzer programs built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in $(FUZZ_BUILD), each run for FUZZ_SECONDS from
# the corpus in the tree; prints each target's executions, coverage and
# crashes, and fails on a crash. libFuzzer's runtime is in libclang-rt-14-dev.
# `make fuzz-merge` minimises the tree's corpus with what the runs found.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES = clang libclang-rt-14-dev

$(FUZZ_BUILD)/CMakeCache.txt: | deps
	$(call install_missing,$(FUZZ_PACKAGES))
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DVELANDRIX_FUZZ=ON

fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	$(call install_missing,$(FUZZ_PACKAGES))
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-merge: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tests/fuzz/run_fuzz.sh --merge $(FUZZ_BUILD)

# The Debian package under $(BUILD)/, checked for the files it must install.
package: build
	$(call install_missing,dpkg-dev)
	cd $(BUILD) && cpack -G DEB
	packaging/check-deb.sh $(BUILD)

# The Windows program, cross-built with mingw-w64 against Qt for Windows
# (unpacked from QT5_MINGW_ARCHIVE into $(WINDOWS_BUILD)); warnings fail it.
WINDOWS_BUILD ?= build-windows

windows:
	$(call install_missing,cmake $(WINDOWS_PACKAGES))
	packaging/build-windows.sh $(WINDOWS_BUILD)

# The former compile-only check is the real build now.
check-windows: windows

# The Windows programs under Wine (Debian's wine64) on hidraw nodes faked by
# umockdev, and the installer: the tests labelled wine, driven from the Linux
# build. They read the programs' resources back (pefile), show the
# window in a Windows-like font (Liberation) and sign with a throwaway
# certificate of their own (openssl, osslsigncode).
WINE_PACKAGES = wine64 xvfb xauth twm xdotool imagemagick python3-pefile fonts-liberation openssl osslsigncode unzip

test-windows: package-windows build
	$(call install_missing,$(WINE_PACKAGES))
	cd $(BUILD) && ctest --output-on-failure -L wine

# The Windows installer (NSIS) and zip, built on Linux; a demonstration build
# (the stand-in image) says so in their names. Signed with
#   make package-windows SIGN_PKCS12=<file.pfx> SIGN_PASSWORD_FILE=<file> [SIGN_TIMESTAMP_URL=<url>]
# and unsigned without a certificate, which one line says.
SIGN_PKCS12 ?=
SIGN_PASSWORD_FILE ?=
SIGN_TIMESTAMP_URL ?=

package-windows: windows
	$(call install_missing,nsis zip osslsigncode)
	SIGN_PKCS12="$(SIGN_PKCS12)" SIGN_PASSWORD_FILE="$(SIGN_PASSWORD_FILE)" SIGN_TIMESTAMP_URL="$(SIGN_TIMESTAMP_URL)" \
	  packaging/package-windows.sh $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD)
