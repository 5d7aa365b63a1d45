# Reads the programs' symbol tables and fails on any symbol of the tests'
# hooks, which only test programs may link. A table with no `main` in it was
# not read (a stripped or missing program), and fails too.
#   cmake -DNM=<nm> "-DPROGRAMS=<program>;<program>..." -P expect_no_test_hooks.cmake
set(hook_symbols "test_hooks|delay_cancellations|limit_endless_waits|endless_waits_given_up")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} -C ${program}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE symbols
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${program}: ${errors}")
  endif()
  if(NOT symbols MATCHES "[ \n]T main\n")
    message(FATAL_ERROR "no main among the symbols of ${program}: its table was not read")
  endif()
  string(REGEX MATCHALL "[^\n]*(${hook_symbols})[^\n]*" hooks "${symbols}")
  if(hooks)
    list(JOIN hooks "\n  " listed)
    message(FATAL_ERROR "${program} carries the tests' hooks:\n  ${listed}")
  endif()
  message(STATUS "${program}: no test hook")
endforeach()
