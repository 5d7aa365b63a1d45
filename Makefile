# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Debian packages the build and the tests need; qttranslations5-l10n holds Qt's
# French texts (qtbase_fr.qm), which the Windows build carries too.
PACKAGES = cmake g++ make pkg-config qtbase5-dev qtbase5-dev-tools libhidapi-dev libudev-dev umockdev libumockdev-dev \
  libx11-dev qttranslations5-l10n libminizip-dev
WINDOWS_PACKAGES = g++-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev qttranslations5-l10n

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test soak demo bench package windows check-windows test-windows package-windows clean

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
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE 'soak|wine'

# A thousand cycles of plugging, updating and unplugging in one process (about
# half a minute): nothing may pile up. CI runs it after `make test`.
soak: build
	cd $(BUILD) && ctest -V -L soak

# The updater against a simulated Kest I running firmware 1.3, with its flash
# kept between runs. With a display the user plays; without one, the tour does.
DEMO_ENV = VELANDRIX_SIMULATOR=app-1.3,usb=fs VELANDRIX_SIM_STATE=$(BUILD)/demo/kest1.state VELANDRIX_LOG_DIR=$(BUILD)/demo/logs

demo: build
	mkdir -p $(BUILD)/demo
	@if [ -z "$$CI" ] && [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "$(DEMO_ENV) $(BUILD)/velandrix-updater"; \
	  $(DEMO_ENV) $(BUILD)/velandrix-updater; \
	else \
	  echo "$(DEMO_ENV) QT_QPA_PLATFORM=offscreen $(BUILD)/velandrix-demo-tour $(BUILD)/demo"; \
	  $(DEMO_ENV) QT_QPA_PLATFORM=offscreen $(BUILD)/velandrix-demo-tour $(BUILD)/demo; \
	fi

# The update against the simulated device's full-speed floor, and the host's
# own cost per exchange; not tests, just the numbers.
bench: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target run_benchmarks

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
