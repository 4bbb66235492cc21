# Checks that includes run one way (see "Layout" in README.md):
#   cmake -DSOURCE_ROOT=<dir holding base/ core/ ls/ mem/> [-DINCLUDE_ROOT=<dir>] -P check_includes.cmake
# Fails, naming each file and include, when a file includes against the
# direction:
#   base <- core <- ls <- mem      a layer includes nothing of the layers above it;
#   mem root headers               include nothing of the MEM folders, so that
#                                  including the data object carries none of them down;
#   mem/engine                     nothing of input/, algorithms/, results/, nor the
#                                  exit prompt (only the root ends the process);
#   mem/algorithms                 nothing of input/, results/, nor the exit prompt;
#   mem/results                    nothing of input/, algorithms/, nor the exit prompt;
#   mem/input                      nothing of algorithms/, results/, nor the exit prompt.
if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "SOURCE_ROOT not given")
endif()
get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)

set(violations "")

function(check_dir dir pattern forbidden_regex)
  file(GLOB_RECURSE files ${dir}/${pattern})
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      if(inc MATCHES "${forbidden_regex}")
        file(RELATIVE_PATH rel ${SOURCE_ROOT} ${f})
        set(violations "${violations}  ${rel} includes \"${inc}\"\n" PARENT_SCOPE)
        set(violations "${violations}  ${rel} includes \"${inc}\"\n")
      endif()
    endforeach()
  endforeach()
endfunction()

set(roots ${SOURCE_ROOT})
if(INCLUDE_ROOT)
  get_filename_component(INCLUDE_ROOT "${INCLUDE_ROOT}" ABSOLUTE)
  list(APPEND roots ${INCLUDE_ROOT})
endif()
foreach(r ${roots})
  check_dir(${r}/base "*" "^(core|ls|mem)/")
  check_dir(${r}/core "*" "^(ls|mem)/")
  check_dir(${r}/ls "*" "^mem/")
endforeach()

set(exit "^mem/ExitPrompt\\.h$")
check_dir(${SOURCE_ROOT}/mem/engine "*" "^mem/(input|algorithms|results)/|${exit}")
check_dir(${SOURCE_ROOT}/mem/algorithms "*" "^mem/(input|results)/|${exit}")
check_dir(${SOURCE_ROOT}/mem/results "*" "^mem/(input|algorithms)/|${exit}")
check_dir(${SOURCE_ROOT}/mem/input "*" "^mem/(algorithms|results)/|${exit}")
# The root headers only (not recursive): the data object and what it is made of.
file(GLOB root_headers ${SOURCE_ROOT}/mem/*.h)
foreach(h ${root_headers})
  file(STRINGS ${h} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"mem/[^/\"]+/")
  foreach(line ${lines})
    file(RELATIVE_PATH rel ${SOURCE_ROOT} ${h})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
    set(violations "${violations}  ${rel} includes \"${inc}\"\n")
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${violations}")
endif()
message(STATUS "Includes run one way.")
