# Tries the wall between the command layer and the window shell (apps/desktop/CMakeLists.txt). Run by
# CTest with -DBUILD_DIR=<the build tree> -DDESKTOP_DIR=<apps/desktop> -DSCRATCH_DIR=<a folder of its own>
# and -DPROGRAM=<the command tests' program>. It fails, naming what broke the wall, when
#   - a file of the command layer (its sources, headers and tests) includes a shell header or a header
#     of GTK, WebKit, GLib, libsecret or libnotify, however it spells the path;
#   - the command layer's own compile command (the one the build runs for its router) finds such a
#     header at all: each is tried in a file of its own, and each must fail as not found, while a file
#     that includes every command header must compile;
#   - the command tests' program, which links the command layer alone, needs one of those libraries.
foreach(required BUILD_DIR DESKTOP_DIR SCRATCH_DIR PROGRAM)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_command_wall: ${required} is not set")
  endif()
endforeach()

set(window_headers gtk/gtk.h gdk/gdk.h webkit2/webkit2.h glib.h gio/gio.h libsecret/secret.h libnotify/notify.h)
file(GLOB shell_headers RELATIVE ${DESKTOP_DIR}/shell/include ${DESKTOP_DIR}/shell/include/kestrune_desktop_lib/shell/*.hpp)
file(GLOB command_headers RELATIVE ${DESKTOP_DIR}/commands/include
     ${DESKTOP_DIR}/commands/include/kestrune_desktop_lib/commands/*.hpp)
if(NOT shell_headers OR NOT command_headers)
  message(FATAL_ERROR "check_command_wall: no headers found under ${DESKTOP_DIR}")
endif()
set(failures)

# 1. What the command layer's files name. A path through the shell's folders ("shell/", "../shell/src")
# or a window library's header is refused wherever it appears in an include line.
file(GLOB_RECURSE command_files ${DESKTOP_DIR}/commands/*.cpp ${DESKTOP_DIR}/commands/*.hpp)
set(forbidden_pattern "(^|[/\"<])shell/|(^|[\"<])(gtk|gdk|webkit2|gio|libsecret|libnotify)/|[\"<]glib(-object)?\\.h")
foreach(file ${command_files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "${forbidden_pattern}")
      file(RELATIVE_PATH name ${DESKTOP_DIR} ${file})
      list(APPEND failures "${name} includes what the command layer may not know: ${line}")
    endif()
  endforeach()
endforeach()

# 2. What the command layer's compile command can find.
file(READ ${BUILD_DIR}/compile_commands.json database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")
set(command)
foreach(index RANGE ${last})
  string(JSON file GET "${database}" ${index} file)
  if(file MATCHES "/commands/src/router\\.cpp$")
    string(JSON command GET "${database}" ${index} command)
    string(JSON directory GET "${database}" ${index} directory)
    break()
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "check_command_wall: the build's compile commands hold none for commands/src/router.cpp")
endif()
separate_arguments(arguments UNIX_COMMAND "${command}")
# The compiler and its flags, without the launcher, the source, the output and the dependency file.
set(flags)
set(skip_next FALSE)
foreach(argument ${arguments})
  if(skip_next)
    set(skip_next FALSE)
  elseif(argument MATCHES "^-(o|MF|MT|MQ)$")
    set(skip_next TRUE)
  elseif(argument MATCHES "^-(c|MD|MMD)$" OR argument MATCHES "router\\.cpp$" OR argument MATCHES "ccache$")
  else()
    list(APPEND flags ${argument})
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH_DIR})
file(MAKE_DIRECTORY ${SCRATCH_DIR})
function(try_probe name text outcome)
  set(probe ${SCRATCH_DIR}/${name}.cpp)
  file(WRITE ${probe} "${text}")
  # In the compiler's own words, which the check below reads, whatever the locale of the machine.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${flags} -fsyntax-only ${probe} WORKING_DIRECTORY ${directory}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${outcome} ${result} PARENT_SCOPE)
  set(${outcome}_output "${output}" PARENT_SCOPE)
endfunction()

set(every_command_header)
foreach(header ${command_headers})
  string(APPEND every_command_header "#include \"${header}\"\n")
endforeach()
try_probe(command_headers "${every_command_header}" compiled)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "check_command_wall: the command headers do not compile with the command layer's own "
    "command, so the probes below would prove nothing:\n${compiled_output}")
endif()

set(probe_index 0)
foreach(header ${shell_headers} ${window_headers})
  math(EXPR probe_index "${probe_index} + 1")
  try_probe(probe_${probe_index} "#include <${header}>\n" found)
  if(found EQUAL 0)
    list(APPEND failures "the command layer's compile command finds ${header}")
  elseif(NOT found_output MATCHES "No such file or directory")
    list(APPEND failures "including ${header} in the command layer failed, but not for want of the header:\n${found_output}")
  endif()
endforeach()

# 3. What the command tests' program needs.
execute_process(COMMAND readelf --dynamic ${PROGRAM} RESULT_VARIABLE read OUTPUT_VARIABLE dynamic ERROR_VARIABLE dynamic)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "check_command_wall: readelf could not read ${PROGRAM}:\n${dynamic}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(library ${needed})
  if(library MATCHES "lib(gtk|gdk|webkit2gtk|javascriptcore|secret|notify)-")
    list(APPEND failures "the command tests' program needs the window's ${library}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The command layer reaches past its wall:\n  ${text}")
endif()
list(LENGTH command_files file_count)
list(LENGTH shell_headers shell_count)
list(LENGTH window_headers window_count)
message(STATUS "the wall holds: ${file_count} command files include no shell or window header, the command "
  "layer's compile command finds none of ${shell_count} shell and ${window_count} window headers, and its "
  "tests' program needs none of the window's libraries")
