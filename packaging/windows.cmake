# The Windows program as it ships: the two programs with Qt's DLLs and
# plugins and the MinGW runtime beside them, so that the build folder runs as
# it is (under Wine too), an NSIS installer with a Start-menu entry and an
# uninstaller, and a zip of the same files (make package-windows).

get_target_property(qt_core_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_bin_dir ${qt_core_dll} DIRECTORY)
get_filename_component(qt_plugin_dir ${qt_bin_dir}/../plugins ABSOLUTE)

set(windows_runtime_dlls
  ${qt_bin_dir}/Qt5Core.dll
  ${qt_bin_dir}/Qt5Gui.dll
  ${qt_bin_dir}/Qt5Widgets.dll
  ${qt_bin_dir}/libgcc_s_seh-1.dll
  ${qt_bin_dir}/libstdc++-6.dll
  ${qt_bin_dir}/libwinpthread-1.dll)
set(windows_plugins
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qico.dll)

# Qt's own texts in French: Debian's qtbase_fr.qm, the same file on every
# platform, which the programs load from translations/ beside them.
set(qt_french_translation /usr/share/qt5/translations/qtbase_fr.qm)
if(NOT EXISTS ${qt_french_translation})
  message(FATAL_ERROR "${qt_french_translation} is missing: install Debian's qttranslations5-l10n")
endif()

foreach(file ${windows_runtime_dlls} ${windows_plugins})
  if(NOT IS_ABSOLUTE ${file})
    set(file ${qt_plugin_dir}/${file})
  endif()
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Qt for Windows lacks ${file}")
  endif()
endforeach()

# Beside the programs in the build folder.
set(deployed)
foreach(dll ${windows_runtime_dlls})
  get_filename_component(name ${dll} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${PROJECT_BINARY_DIR}/${name}
    DEPENDS ${dll})
  list(APPEND deployed ${PROJECT_BINARY_DIR}/${name})
endforeach()
foreach(plugin ${windows_plugins})
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${plugin}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_plugin_dir}/${plugin} ${PROJECT_BINARY_DIR}/${plugin}
    DEPENDS ${qt_plugin_dir}/${plugin})
  list(APPEND deployed ${PROJECT_BINARY_DIR}/${plugin})
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/translations/qtbase_fr.qm
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_french_translation} ${PROJECT_BINARY_DIR}/translations/qtbase_fr.qm
  DEPENDS ${qt_french_translation})
list(APPEND deployed ${PROJECT_BINARY_DIR}/translations/qtbase_fr.qm)
add_custom_target(windows_runtime ALL DEPENDS ${deployed})

install(TARGETS velandrix-updater velandrix-cli RUNTIME DESTINATION .)
install(FILES ${windows_runtime_dlls} DESTINATION .)
foreach(plugin ${windows_plugins})
  get_filename_component(folder ${plugin} DIRECTORY)
  install(FILES ${qt_plugin_dir}/${plugin} DESTINATION ${folder})
endforeach()
install(FILES ${qt_french_translation} DESTINATION translations)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/velandrix-updater.ico DESTINATION .)
# The user's guide beside the programs, which their messages name, and in the Start menu.
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide-utilisateur.html DESTINATION .)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME velandrix-updater)
set(CPACK_PACKAGE_VENDOR Velandrix)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for the Velandrix Kest I")
# A demonstration build (the stand-in image) says so in the installer's name
# and title, and in the Add/Remove entry; it installs where a real build does,
# which replaces it.
set(package_title "Velandrix updater")
set(CPACK_PACKAGE_FILE_NAME velandrix-updater-${PROJECT_VERSION}-win64)
if(VELANDRIX_FIRMWARE_IS_STANDIN)
  string(APPEND CPACK_PACKAGE_DESCRIPTION_SUMMARY " (demonstration build)")
  string(APPEND package_title " (demonstration build)")
  set(CPACK_PACKAGE_FILE_NAME velandrix-updater-${PROJECT_VERSION}-demonstration-win64)
endif()
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velandrix updater")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Velandrix updater")
set(CPACK_PACKAGE_EXECUTABLES velandrix-updater "Velandrix updater")
set(CPACK_NSIS_MENU_LINKS guide-utilisateur.html "Guide de l'utilisateur")
set(CPACK_NSIS_MUI_ICON ${CMAKE_CURRENT_LIST_DIR}/velandrix-updater.ico)
set(CPACK_NSIS_MUI_UNIICON ${CMAKE_CURRENT_LIST_DIR}/velandrix-updater.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME velandrix-updater.exe)
# A 64-bit installer: Windows on 64 bits (and Wine without its 32-bit half)
# runs it as it is; a 32-bit Windows refuses to start it, with its own message.
# The same script signs the installer and its uninstaller when asked to.
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis-amd64.sh)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "${package_title}")
set(CPACK_NSIS_PACKAGE_NAME "${package_title}")
# An older version is uninstalled first (silently under /S): one entry, and
# none of its files left behind.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The installer's own version information, with the same title. (NSIS's
# back-quotes and ${U+22}: CPack passes no double quote through.)
string(CONFIGURE [=[
  !include FileFunc.nsh
  VIProductVersion @PROJECT_VERSION_MAJOR@.@PROJECT_VERSION_MINOR@.0.0
  VIAddVersionKey ProductName `@package_title@`
  VIAddVersionKey FileDescription `@package_title@ installer`
  VIAddVersionKey CompanyName Velandrix
  VIAddVersionKey LegalCopyright `Copyright (C) Velandrix`
  VIAddVersionKey FileVersion @PROJECT_VERSION@
  VIAddVersionKey ProductVersion @PROJECT_VERSION@]=] CPACK_NSIS_DEFINES @ONLY)
# What Add/Remove programs and deployment tools read besides the template's
# entries: the silent uninstall, and the size in KiB.
string(CONFIGURE [=[
  WriteRegStr SHCTX `Software\Microsoft\Windows\CurrentVersion\Uninstall\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@` QuietUninstallString `${U+22}$INSTDIR\Uninstall.exe${U+22} /S`
  ${GetSize} `$INSTDIR` `/S=0K` $0 $1 $2
  WriteRegDWORD SHCTX `Software\Microsoft\Windows\CurrentVersion\Uninstall\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@` EstimatedSize $0]=]
  CPACK_NSIS_EXTRA_INSTALL_COMMANDS @ONLY)
# Signing the programs (see package-windows.sh), before they are packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sign-windows-programs.cmake)
include(installer_guard.cmake)
include(CPack)
