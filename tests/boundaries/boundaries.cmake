# cmake -DCOMPILE_DB=... -DCHECKER=... -DWORK=... -DWITH_APP=ON|OFF -P boundaries.cmake
#
# Each case is "target|expect|include line". The line is compiled (syntax only) with the very
# command the build compiles one of the target's sources with, as if it stood beside that
# source (-iquote its folder), so "expect" says what the build would do:
#   compiles  an allowed include (shows the command works, so a refusal means something);
#   refused   the compile fails on that include: not found, or one of the build's refusals.
# Cases of target "check" go through the build's include check instead: a file holding the
# line must be refused (refused) or pass (compiles).
set(cases
  # core: QtCore and nothing above it.
  "platform_core|compiles|#include \"platform/core/Value.h\""
  "platform_core|compiles|#include <QtCore/QString>"
  "platform_core|refused|#include \"platform/sql/Connection.h\""
  "platform_core|refused|#include \"platform/core/../sql/DatabaseError.h\""
  "platform_core|refused|#include <firebird/Interface.h>"
  "platform_core|refused|#include <ibase.h>"
  "platform_core|refused|#include <QtWidgets/QWidget>"
  "platform_core|refused|#include <QtWidgets/qwidget.h>"
  "platform_core|refused|#include <QtWidgets>"
  "platform_core|refused|#include <QWidget>"
  "platform_core|refused|#include <qt6/QtWidgets/qwidget.h>"
  "platform_core|refused|#include <x86_64-linux-gnu/qt6/QtWidgets/QApplication>"
  # sql: core and Firebird, its own private headers.
  "platform_sql|compiles|#include <firebird/Interface.h>"
  "platform_sql|compiles|#include <ibase.h>"
  "platform_sql|compiles|#include \"ConnectionImpl.h\""
  "platform_sql|compiles|#include \"Connection.h\""
  "platform_sql|compiles|#include \"platform/sql/Connection.h\""
  "platform_sql|compiles|#include \"platform/core/Errors.h\""
  "platform_sql|refused|#include \"platform/recordset/Field.h\""
  "platform_sql|refused|#include \"platform/datapacket/DataPacket.h\""
  "platform_sql|refused|#include \"platform/ui/Guard.h\""
  "platform_sql|refused|#include <QtWidgets/QWidget>"
  # datapacket: core only.
  "platform_datapacket|compiles|#include \"platform/core/Value.h\""
  "platform_datapacket|compiles|#include \"platform/datapacket/DataPacket.h\""
  "platform_datapacket|refused|#include \"platform/sql/Connection.h\""
  "platform_datapacket|refused|#include \"platform/recordset/Field.h\""
  "platform_datapacket|refused|#include <firebird/Interface.h>"
  "platform_datapacket|refused|#include <QtWidgets/QWidget>"
  # recordset: the public headers of sql and datapacket, never their private ones.
  "platform_recordset|compiles|#include \"platform/sql/Connection.h\""
  "platform_recordset|compiles|#include \"platform/datapacket/DataPacket.h\""
  "platform_recordset|compiles|#include \"Field.h\""
  "platform_recordset|refused|#include \"platform/sql/ConnectionImpl.h\""
  "platform_recordset|refused|#include \"platform/sql/Statement.h\""
  "platform_recordset|refused|#include \"platform/sql/Firebird.h\""
  "platform_recordset|refused|#include \"ConnectionImpl.h\""
  "platform_recordset|refused|#include \"platform/datapacket/PacketFormat.h\""
  "platform_recordset|refused|#include \"platform/ui/DBGrid.h\""
  "platform_recordset|refused|#include \"data/PdItemFields.h\""
  "platform_recordset|refused|#include <firebird/Interface.h>"
  "platform_recordset|refused|#include <ibase.h>"
  "platform_recordset|refused|#include <QtWidgets/QApplication>"
  "platform_recordset|refused|#include <QApplication>"
  # ui: the record set and Qt Widgets, no Firebird.
  "platform_ui|compiles|#include <QtWidgets/QWidget>"
  "platform_ui|compiles|#include <QApplication>"
  "platform_ui|compiles|#include \"platform/recordset/ClientDataSet.h\""
  "platform_ui|compiles|#include \"platform/sql/Watchdog.h\""
  "platform_ui|refused|#include <firebird/Interface.h>"
  "platform_ui|refused|#include <firebird/Message.h>"
  "platform_ui|refused|#include <ibase.h>"
  "platform_ui|refused|#include \"platform/sql/ConnectionImpl.h\""
  "platform_ui|refused|#include \"data/PdItemFields.h\""
  "platform_ui|refused|#include \"SharedState.h\""
  # The include check, for what a compile alone would let through.
  "check|refused|#include \"platform/core/../sql/DatabaseError.h\""
  "check|refused|#include \"../sql/ConnectionImpl.h\""
  "check|refused|  #  include <firebird/../ibase.h>"
  "check|refused|#include_next <../QtWidgets/QWidget>"
  "check|refused|#include \"/usr/include/ibase.h\""
  "check|refused|#include \"itemtree\\\\..\\\\dialogs\\\\FrmTopItem.h\""
  "check|refused|#include PRIVATE_HEADER"
  "check|refused|#import \"../x.h\""
  "check|compiles|#include \"platform/sql/Connection.h\""
  "check|compiles|#include <QtCore/QString> // a comment"
  "check|compiles|#include\"platform/core/Value.h\""
)
if(WITH_APP)
  list(APPEND cases
    # data: the record set below, no window.
    "app_data|compiles|#include \"data/PdItemFields.h\""
    "app_data|compiles|#include \"platform/recordset/ClientDataSet.h\""
    "app_data|refused|#include \"itemtree/ItemTree.h\""
    "app_data|refused|#include \"dialogs/FrmTopItem.h\""
    "app_data|refused|#include \"SharedState.h\""
    "app_data|refused|#include \"platform/ui/Guard.h\""
    "app_data|refused|#include \"platform/sql/ConnectionImpl.h\""
    "app_data|refused|#include <QtWidgets/QWidget>"
    "app_data|refused|#include <firebird/Interface.h>"
    # shared: the library-wide names, no window.
    "app_shared|compiles|#include \"SharedState.h\""
    "app_shared|compiles|#include \"AppTexts.h\""
    "app_shared|refused|#include \"itemtree/ItemTree.h\""
    "app_shared|refused|#include \"dialogs/FrmTopItem.h\""
    "app_shared|refused|#include \"ItemTree.h\""
    "app_shared|refused|#include <QtWidgets/QWidget>"
    # dialogs: shared, data and the platform; never the main window.
    "app_dialogs|compiles|#include \"SharedState.h\""
    "app_dialogs|compiles|#include \"data/BindStatement.h\""
    "app_dialogs|compiles|#include \"dialogs/FrmTopItem.h\""
    "app_dialogs|compiles|#include \"platform/ui/Guard.h\""
    "app_dialogs|compiles|#include <QtWidgets/QDialog>"
    "app_dialogs|refused|#include \"itemtree/ItemTree.h\""
    "app_dialogs|refused|#include \"ItemTree.h\""
    "app_dialogs|refused|#include \"platform/sql/ConnectionImpl.h\""
    "app_dialogs|refused|#include \"platform/datapacket/PacketFormat.h\""
    "app_dialogs|refused|#include <firebird/Interface.h>"
    # itemtree: the dialogs below it; Firebird never.
    "app_itemtree|compiles|#include \"itemtree/ItemTree.h\""
    "app_itemtree|compiles|#include \"dialogs/FrmHiItem.h\""
    "app_itemtree|compiles|#include \"PdItemApply.h\""
    "app_itemtree|refused|#include \"ShowForm.h\""
    "app_itemtree|refused|#include \"platform/sql/ConnectionImpl.h\""
    "app_itemtree|refused|#include \"platform/sql/Firebird.h\""
    "app_itemtree|refused|#include <firebird/Interface.h>"
    "app_itemtree|refused|#include <ibase.h>"
    # The composition root sees every window.
    "brisolt_app|compiles|#include \"itemtree/ItemTree.h\""
    "brisolt_app|compiles|#include \"ShowForm.h\""
    "brisolt_app|refused|#include <firebird/Interface.h>"
  )
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${COMPILE_DB} db)
string(JSON entries LENGTH "${db}")
math(EXPR last "${entries} - 1")

# One source's command per target: the first entry whose object goes to <target>.dir/.
set(wanted "")
foreach(c ${cases})
  string(REGEX MATCH "^[^|]+" t "${c}")
  list(APPEND wanted ${t})
endforeach()
list(REMOVE_DUPLICATES wanted)
list(REMOVE_ITEM wanted check)
foreach(i RANGE ${last})
  string(JSON command GET "${db}" ${i} command)
  foreach(t ${wanted})
    # A source of ours, not one the build generated, so that -iquote gives its folder.
    string(JSON file GET "${db}" ${i} file)
    if(NOT DEFINED cmd_${t} AND command MATCHES " -o [^ ]*/${t}\\.dir/" AND NOT file MATCHES "_autogen/|/qrc_|/header-check/")
      set(cmd_${t} "${command}")
      string(JSON dir_${t} GET "${db}" ${i} directory)
      set(file_${t} "${file}")
    endif()
  endforeach()
endforeach()

set(failures "")
set(n 0)
foreach(c ${cases})
  string(REGEX MATCH "^([^|]+)\\|([^|]+)\\|(.*)$" _ "${c}")
  set(target "${CMAKE_MATCH_1}")
  set(expect "${CMAKE_MATCH_2}")
  set(line "${CMAKE_MATCH_3}")
  math(EXPR n "${n} + 1")
  set(case_file ${WORK}/case${n}.cpp)
  file(WRITE ${case_file} "${line}\nint boundaryCase${n}();\n")

  if(target STREQUAL "check")
    file(WRITE ${WORK}/case${n}.txt "${case_file}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DLIST=${WORK}/case${n}.txt -P ${CHECKER}
      RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(expect STREQUAL "refused" AND rc EQUAL 0)
      list(APPEND failures "the include check let through: ${line}")
    elseif(expect STREQUAL "compiles" AND NOT rc EQUAL 0)
      list(APPEND failures "the include check refused: ${line}\n${log}")
    endif()
    continue()
  endif()

  if(NOT DEFINED cmd_${target})
    list(APPEND failures "${target}: no compile command in ${COMPILE_DB}")
    continue()
  endif()
  # The build's command for one of the target's sources, made to check the case instead.
  separate_arguments(args UNIX_COMMAND "${cmd_${target}}")
  set(command "")
  set(skip OFF)
  foreach(a ${args})
    if(skip)
      set(skip OFF)
    elseif(a STREQUAL "-o" OR a STREQUAL "-c" OR a STREQUAL "-MT" OR a STREQUAL "-MF")
      set(skip ON)
    elseif(NOT a STREQUAL "-MD")
      list(APPEND command "${a}")
    endif()
  endforeach()
  get_filename_component(beside "${file_${target}}" DIRECTORY)
  execute_process(COMMAND ${command} -fsyntax-only -iquote ${beside} ${case_file}
    WORKING_DIRECTORY ${dir_${target}} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(expect STREQUAL "compiles")
    if(NOT rc EQUAL 0)
      list(APPEND failures "${target}: an allowed include does not compile: ${line}\n${log}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND failures "${target}: compiles, but must not: ${line}")
  elseif(NOT log MATCHES "No such file or directory" AND NOT log MATCHES "alone")
    # Refused for another reason than the include: the case shows nothing.
    list(APPEND failures "${target}: fails, but not on the include: ${line}\n${log}")
  endif()
endforeach()

list(LENGTH failures bad)
if(bad GREATER 0)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${bad} of ${n} boundary cases wrong:\n${text}")
endif()
message(STATUS "${n} boundary cases as expected")
