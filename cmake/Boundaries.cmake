# What the build refuses, whatever the spelling of an include:
# - a header of a layer not linked, or a layer's private header (each target's include path
#   holds only the public folders of itself and of what it links; src/ is on no path);
# - a system header where the layer may not use it (brisolt_refuse_headers);
# - an include that climbs with "..", names an absolute path or is computed by a macro
#   (brisolt_check_includes, run before anything of ours compiles).

# An app folder as a target of its own: an include root in the build tree that holds one link,
# <prefix> -> the folder (or file), so the target and those that link it reach that folder
# alone by that prefix.
function(brisolt_layer target prefix source_path)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(REMOVE ${root}/${prefix})
  file(CREATE_LINK ${source_path} ${root}/${prefix} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Stand-ins that fail the compile, searched before the system's folders (-I comes before
# -isystem and the compiler's own). Firebird's headers are all known by name; every header of
# Qt Widgets includes <QtWidgets/qtwidgetsglobal.h> whatever folder it was reached through.
set(BRISOLT_REFUSED_DIR ${CMAKE_BINARY_DIR}/refused)
function(brisolt_write_refusal kind header why)
  file(CONFIGURE OUTPUT ${BRISOLT_REFUSED_DIR}/${kind}/${header}
    CONTENT "#error \"${why}\"\n" @ONLY)
endfunction()
foreach(h firebird/Interface.h firebird/IdlFbInterfaces.h firebird/Message.h firebird/UdrCppEngine.h
    ibase.h iberror.h ib_util.h perf.h)
  brisolt_write_refusal(firebird ${h} "Firebird's API is for platform/sql alone")
endforeach()
brisolt_write_refusal(widgets QtWidgets/qtwidgetsglobal.h "Qt Widgets is for platform/ui and the app alone")

# brisolt_refuse_headers(target firebird|widgets...): the target's own sources cannot include them.
function(brisolt_refuse_headers target)
  foreach(kind ${ARGN})
    if(NOT IS_DIRECTORY ${BRISOLT_REFUSED_DIR}/${kind})
      message(FATAL_ERROR "brisolt_refuse_headers: no such kind ${kind}")
    endif()
    target_include_directories(${target} BEFORE PRIVATE ${BRISOLT_REFUSED_DIR}/${kind})
  endforeach()
endfunction()

# Each header a target lists, compiled on its own with that target's flags: a header only the
# layers above include (data's statement texts, a header-only part of core) meets the same
# include path and refusals as the target's sources, and must stand on its own.
function(brisolt_compile_headers target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(generated "")
  foreach(s ${sources})
    if(s MATCHES "\\.h$")
      get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${dir})
      string(MAKE_C_IDENTIFIER ${s} name)
      set(out ${CMAKE_BINARY_DIR}/header-check/${target}/${name}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT "#include \"${abs}\"\n" @ONLY)
      list(APPEND generated ${out})
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${generated})
endfunction()

# The targets of a folder and of those below it.
function(brisolt_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    brisolt_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every source and header of every target, checked by cmake/CheckIncludes.cmake before any of
# them compiles. A header that no target lists escapes the check: list each with its target.
function(brisolt_check_includes)
  brisolt_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(files "")
  set(checked_targets "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    foreach(s ${sources})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${dir})
      # Ours, not what the build generates (the header checks above include by absolute path).
      if(abs MATCHES "\\.(c|cc|cpp|h|hpp)$" AND abs MATCHES "^${CMAKE_SOURCE_DIR}/"
         AND NOT abs MATCHES "^${CMAKE_BINARY_DIR}/")
        list(APPEND files ${abs})
      endif()
    endforeach()
    list(APPEND checked_targets ${t})
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  brisolt_check_listed("${files}")
  string(REPLACE ";" "\n" listed "${files}")
  file(WRITE ${CMAKE_BINARY_DIR}/include-check/files.txt "${listed}\n")
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/include-check/passed
    COMMAND ${CMAKE_COMMAND} -DLIST=${CMAKE_BINARY_DIR}/include-check/files.txt
      -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/include-check/passed
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${CMAKE_PROJECT_NAME}'s sources"
    VERBATIM)
  add_custom_target(include_check ALL DEPENDS ${CMAKE_BINARY_DIR}/include-check/passed)
  foreach(t ${checked_targets})
    add_dependencies(${t} include_check)
  endforeach()
endfunction()

# The source lists are explicit, so a file dropped into a folder is built only once a target
# lists it: refuse one that no target lists rather than leave it out unseen (a test that never
# runs, a header the include check never reads). Only the full configuration builds every
# folder; the platform-only and benchmark-less builds leave some out on purpose.
function(brisolt_check_listed listed)
  if(BRISOLT_PLATFORM_ONLY OR NOT BRISOLT_BENCH)
    return()
  endif()
  set(unlisted "")
  foreach(top src host tools tests bench)
    # Reading the tree decides nothing here: it only finds what no list names.
    file(GLOB_RECURSE present ${CMAKE_SOURCE_DIR}/${top}/*.cpp ${CMAKE_SOURCE_DIR}/${top}/*.h)
    foreach(f ${present})
      # The fuzzer's folder is configured only for the fuzzing build, with clang.
      if(NOT f IN_LIST listed AND NOT f MATCHES "^${CMAKE_SOURCE_DIR}/tests/fuzz/")
        list(APPEND unlisted ${f})
      endif()
    endforeach()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " text)
    message(FATAL_ERROR "Sources no target lists (add each to its target's list):\n  ${text}")
  endif()
endfunction()
