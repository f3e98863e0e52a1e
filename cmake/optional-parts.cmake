# Decides which optional parts are built: the Python module (Python 3.12+ with
# its development files, and nanobind) and the native tests (GoogleTest).
#
# LUMOX_BUILD_PYTHON and LUMOX_BUILD_TESTS take AUTO, ON or OFF:
#   AUTO  build the part when what it needs is found, else leave it out and say why;
#   ON    build it, and stop with an error when what it needs is missing;
#   OFF   leave it out.
# Both default to AUTO when lumox is the top-level project and to OFF when it
# is added to another project with add_subdirectory or FetchContent.
# One status line names every part left out and the reason.

if(PROJECT_IS_TOP_LEVEL)
  set(lumox_optional_default AUTO)
else()
  set(lumox_optional_default OFF)
endif()
set(LUMOX_BUILD_PYTHON ${lumox_optional_default} CACHE STRING
  "Build the Python extension module _lumox: AUTO (when Python 3.12+ and nanobind are found), ON or OFF")
set(LUMOX_BUILD_TESTS ${lumox_optional_default} CACHE STRING
  "Build the native tests: AUTO (when GoogleTest is found), ON or OFF")
set_property(CACHE LUMOX_BUILD_PYTHON PROPERTY STRINGS AUTO ON OFF)
set_property(CACHE LUMOX_BUILD_TESTS PROPERTY STRINGS AUTO ON OFF)

# lumox_part_mode(VAR OUT): OUT becomes AUTO, ON or OFF for the value of VAR,
# which may be any of CMake's spellings of a boolean.
function(lumox_part_mode var out)
  string(TOUPPER "${${var}}" value)
  if(value STREQUAL "AUTO")
    set(${out} AUTO PARENT_SCOPE)
  elseif(value)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

set(lumox_left_out "")

# ---- Python module -------------------------------------------------------------
lumox_part_mode(LUMOX_BUILD_PYTHON lumox_python_mode)
set(lumox_with_python OFF)
if(lumox_python_mode STREQUAL "OFF")
  list(APPEND lumox_left_out "Python module (LUMOX_BUILD_PYTHON=OFF)")
else()
  find_package(Python 3.12 COMPONENTS Interpreter Development.Module)
  set(lumox_python_missing "")
  if(NOT Python_FOUND)
    set(lumox_python_missing "no Python 3.12 or later with its development files found")
  elseif(NOT nanobind_DIR)
    execute_process(COMMAND "${Python_EXECUTABLE}" -m nanobind --cmake_dir
      OUTPUT_VARIABLE lumox_nanobind_dir OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE lumox_nanobind_result ERROR_QUIET)
    if(lumox_nanobind_result EQUAL 0 AND IS_DIRECTORY "${lumox_nanobind_dir}")
      set(nanobind_DIR "${lumox_nanobind_dir}" CACHE PATH "Directory of nanobind's CMake package")
    else()
      set(lumox_python_missing "nanobind is not installed for ${Python_EXECUTABLE}")
    endif()
  endif()
  if(lumox_python_missing STREQUAL "")
    set(lumox_with_python ON)
  elseif(lumox_python_mode STREQUAL "ON")
    message(FATAL_ERROR "LUMOX_BUILD_PYTHON is ON but ${lumox_python_missing}")
  else()
    list(APPEND lumox_left_out "Python module (${lumox_python_missing})")
  endif()
endif()

# ---- native tests --------------------------------------------------------------
lumox_part_mode(LUMOX_BUILD_TESTS lumox_tests_mode)
set(lumox_with_tests OFF)
if(lumox_tests_mode STREQUAL "OFF")
  list(APPEND lumox_left_out "native tests (LUMOX_BUILD_TESTS=OFF)")
else()
  find_package(GTest)
  if(GTest_FOUND)
    set(lumox_with_tests ON)
  elseif(lumox_tests_mode STREQUAL "ON")
    message(FATAL_ERROR "LUMOX_BUILD_TESTS is ON but GoogleTest was not found (Debian: libgtest-dev)")
  else()
    list(APPEND lumox_left_out "native tests (GoogleTest not found)")
  endif()
endif()

if(lumox_left_out)
  list(JOIN lumox_left_out "; " lumox_left_out_text)
  message(STATUS "lumox: left out: ${lumox_left_out_text}")
endif()
