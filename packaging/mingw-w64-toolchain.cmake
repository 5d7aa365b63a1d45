# The Windows build on Linux: Debian's mingw-w64 (posix threads, as Qt's own
# MinGW kits) against Qt for Windows, whose tree QT5_MINGW_DIR names (the
# unpacked qt5-mingw/ folder; its moc, uic and rcc are Linux programs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QT5_MINGW_DIR AND DEFINED ENV{QT5_MINGW_DIR})
  set(QT5_MINGW_DIR $ENV{QT5_MINGW_DIR})
endif()
if(NOT EXISTS "${QT5_MINGW_DIR}/lib/cmake/Qt5/Qt5Config.cmake")
  message(FATAL_ERROR "No Qt for Windows in QT5_MINGW_DIR='${QT5_MINGW_DIR}': `make windows` unpacks it")
endif()
# try_compile() reads this file again, in a project of its own.
set(ENV{QT5_MINGW_DIR} ${QT5_MINGW_DIR})

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QT5_MINGW_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${QT5_MINGW_DIR})
