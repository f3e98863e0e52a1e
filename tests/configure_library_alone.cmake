# Configures the library alone, as on a machine with only a compiler and
# CMake: Python and GoogleTest are made unfindable. The configure must succeed
# and say in one line what it left out; the build and the install must give
# the library, its headers and both package descriptions.
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_DISABLE_FIND_PACKAGE_Python=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${out}\n${err}")
endif()
set(want "-- lumox: left out: Python module (no Python 3.12 or later with its development files found); native tests (GoogleTest not found)\n")
string(FIND "${out}" "${want}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "configure output lacks the line\n${want}it printed:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --parallel 2 OUTPUT_VARIABLE out ERROR_VARIABLE out
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build failed:\n${out}")
endif()
foreach(part python tests)
  if(EXISTS ${build}/${part})
    message(FATAL_ERROR "${part}/ was configured although it was left out")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${WORK_DIR}/prefix
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB_RECURSE installed RELATIVE ${WORK_DIR}/prefix ${WORK_DIR}/prefix/*)
foreach(want include/lumox/node.hpp include/lumox/values.hpp liblumox.a lumoxConfig.cmake lumox.pc)
  set(found OFF)
  foreach(f ${installed})
    if(f MATCHES "(^|/)${want}$")
      set(found ON)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "the install lacks ${want}; it holds:\n${installed}")
  endif()
endforeach()
