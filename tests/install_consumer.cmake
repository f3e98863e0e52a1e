# Installs the built library into a scratch prefix, moves the prefix (an
# installed tree must not depend on where it was installed), then configures,
# builds and runs the consumer project against it.
#
#   MODE=cmake        find_package(lumox)
#   MODE=pkg-config   lumox.pc, from CMake's FindPkgConfig and from a bare
#                     compiler command line
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staged
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
set(prefix ${WORK_DIR}/prefix)
file(RENAME ${WORK_DIR}/staged ${prefix})

set(expected "nx = 10
dt = 0.25
verbose = false
name = nursery
threads = 1
benches = [1 2] [3 4]
error at 5:3: 'nursery' is not a valid integer
")

function(run_consumer program how)
  execute_process(COMMAND ${program} OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "consumer built ${how} printed:\n${out}\ninstead of:\n${expected}")
  endif()
endfunction()

# consumer_with_cmake(NAME [options...]): configure and build in WORK_DIR/NAME, then run.
function(consumer_with_cmake name)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_SRC} -B ${WORK_DIR}/${name} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} ${ARGN}
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/${name} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  run_consumer(${WORK_DIR}/${name}/consumer "with CMake (${name})")
endfunction()

if(MODE STREQUAL "cmake")
  consumer_with_cmake(cmake-package)
elseif(MODE STREQUAL "pkg-config")
  file(GLOB_RECURSE pc_files ${prefix}/*/lumox.pc)
  list(LENGTH pc_files pc_count)
  if(NOT pc_count EQUAL 1)
    message(FATAL_ERROR "expected one installed lumox.pc, found: ${pc_files}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  # Nothing of the machine's own pkg-config directories may answer for lumox.
  set(ENV{PKG_CONFIG_LIBDIR} ${pc_dir})
  unset(ENV{PKG_CONFIG_PATH})
  consumer_with_cmake(pkg-config-cmake -DUSE_PKG_CONFIG=ON)

  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs lumox OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${CXX} -std=c++17 ${CONSUMER_SRC}/main.cpp ${flags} -o ${WORK_DIR}/consumer-cc
    COMMAND_ERROR_IS_FATAL ANY)
  run_consumer(${WORK_DIR}/consumer-cc "with ${CXX} and pkg-config")
else()
  message(FATAL_ERROR "MODE must be cmake or pkg-config, not '${MODE}'")
endif()
