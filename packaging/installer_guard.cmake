# The installer and the uninstaller refuse to run while one of our programs
# runs (packaging/program-running.nsh). CPack's template has no hook at the
# start of .onInit and un.onInit, where the check must come before anything
# else (the installer's first step may run the old uninstaller), so the
# template that CPack would use is copied with the check put there. Include
# this after anything that puts a template of its own on CMAKE_MODULE_PATH.

set(nsis_template "")
foreach(folder ${CMAKE_MODULE_PATH})
  if(NOT nsis_template AND EXISTS ${folder}/NSIS.template.in)
    set(nsis_template ${folder}/NSIS.template.in)
  endif()
endforeach()
if(NOT nsis_template)
  set(nsis_template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
endif()

# Puts `addition` after the line `line` of the template, which must be there.
function(add_after_line line addition)
  string(FIND "${template}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${nsis_template} has no line \"${line}\": the running-program check has no place")
  endif()
  string(REPLACE "\n${line}\n" "\n${line}\n${addition}\n" template "${template}")
  set(template "${template}" PARENT_SCOPE)
endfunction()

file(READ ${nsis_template} template)
add_after_line("@CPACK_NSIS_DEFINES@" "!include /CHARSET=UTF8 \"${CMAKE_CURRENT_LIST_DIR}/program-running.nsh\"")
add_after_line("Function .onInit" "  !insertmacro VELANDRIX_REFUSE_WHILE_RUNNING")
add_after_line("Function un.onInit" "  !insertmacro VELANDRIX_REFUSE_WHILE_RUNNING")
set(guarded_template_dir ${PROJECT_BINARY_DIR}/nsis-template)
file(WRITE ${guarded_template_dir}/NSIS.template.in "${template}")
list(INSERT CMAKE_MODULE_PATH 0 ${guarded_template_dir})
