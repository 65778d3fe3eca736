# cmake -DLIST=FILE -P CheckIncludes.cmake: refuses, in each file LIST names (one a line), an
# include that climbs with "..", names an absolute path, or is computed by a macro (which could
# spell either). Such an include would reach past the include path that keeps a layer to itself.
file(STRINGS ${LIST} files)
set(refused "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*(include|include_next|import)([^A-Za-z0-9_]|$)")
  foreach(line IN LISTS lines)
    # file(STRINGS) cuts a line at a ";": only the pieces that start a directive count.
    if(NOT line MATCHES "^[ \t]*#[ \t]*(include|include_next|import)")
      continue()
    endif()
    string(REGEX REPLACE "^[ \t]*#[ \t]*(include_next|include|import)[ \t]*" "" operand "${line}")
    # if() evaluates both sides of an OR, and each MATCHES sets CMAKE_MATCH_1 anew.
    set(name "")
    if(operand MATCHES "^\"([^\"]*)\"")
      set(name "${CMAKE_MATCH_1}")
    elseif(operand MATCHES "^<([^>]*)>")
      set(name "${CMAKE_MATCH_1}")
    endif()
    if(name STREQUAL "" OR name MATCHES "\\.\\." OR name MATCHES "^/" OR name MATCHES "\\\\")
      list(APPEND refused "${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(refused)
  list(JOIN refused "\n  " text)
  message(FATAL_ERROR "An include by a relative, absolute or computed path:\n  ${text}")
endif()
