# The version information and the manifest of a Windows program, from the
# project's version; a demonstration build (the stand-in image) names itself
# so in its description. `dpi_aware` declares per-monitor v2 DPI awareness,
# what Qt sets for itself: where the manifest and Qt's call disagree,
# Windows refuses the call.
set(velandrix_resource_templates ${CMAKE_CURRENT_LIST_DIR})
function(velandrix_windows_resources program description dpi_aware)
  set(VERSION_INFO_NAME ${program})
  set(VERSION_INFO_FILE ${program}.exe)
  set(VERSION_INFO_DESCRIPTION "${description}")
  if(VELANDRIX_FIRMWARE_IS_STANDIN)
    string(APPEND VERSION_INFO_DESCRIPTION " (demonstration build)")
  endif()
  set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN numbers "," VERSION_INFO_NUMBERS)
  list(JOIN numbers "." MANIFEST_VERSION)

  set(MANIFEST_WINDOWS_SETTINGS "")
  if(dpi_aware)
    set(MANIFEST_WINDOWS_SETTINGS [[

  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>
    </windowsSettings>
  </application>]])
  endif()
  set(MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${program}.manifest)
  configure_file(${velandrix_resource_templates}/windows_program.manifest.in ${MANIFEST_FILE} @ONLY)
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${program}.rc)
  configure_file(${velandrix_resource_templates}/windows_program.rc.in ${resources} @ONLY)
  # windres tells no dependencies: the manifest it embeds.
  set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${MANIFEST_FILE})
  target_sources(${program} PRIVATE ${resources})
endfunction()
